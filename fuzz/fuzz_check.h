// What every fuzz target shares: the entry point that libFuzzer and the
// replay call with one input, and the check of an oracle, which stops at
// once with what was violated, so that the input becomes a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline void Check(bool holds, const char* what, const char* file, int line) {
  if (holds) return;
  std::fprintf(stderr, "oracle violated: %s (%s:%d)\n", what, file, line);
  std::abort();
}

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz

// Stops with `what` and the place of the check unless `holds`.
#define FUZZ_CHECK(holds, what) ::fuzz::Check((holds), (what), __FILE__, __LINE__)
