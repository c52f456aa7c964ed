// The suite's command line: words separated by NUL bytes give options or a
// usage error, never another exception.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "harness/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::Bytes(data, size);
  std::vector<std::string_view> args;
  if (!input.empty()) {
    // The bound includes the input's size, so a trailing NUL yields a last empty word: "a\0" gives
    // "a" and "". Empty input gives no words at all.
    for (std::size_t start = 0; start <= input.size();) {
      const std::size_t end = std::min(input.find('\0', start), input.size());
      // The words are views into the fuzzer's buffer, which outlives the parse.
      args.push_back(input.substr(start, end - start));
      start = end + 1;
    }
  }
  try {
    const harness::Options options = harness::ParseCommandLine(args);
    FUZZ_CHECK(options.timeout_seconds >= 0, "a time bound is none (0) or positive");
    // An unset thread count passes; only a given one must be positive.
    FUZZ_CHECK(!options.test_threads || *options.test_threads > 0, "a thread count is positive");
  } catch (const harness::UsageError& error) {
    FUZZ_CHECK(std::string_view(error.what()).size() > 0, "a usage error says what is wrong");
  }
  return 0;
}
