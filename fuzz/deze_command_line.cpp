// deze's command line: words separated by NUL bytes. Every command line is
// either a request the tool serves or a usage error whose text is safe for
// a terminal; every subcommand accepted to run becomes the command of its
// name, and pulse-wait runs only with a period its rule accepts, as its
// decimal value.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "fuzz_check.h"
#include "printable_text.h"

namespace {

// The documented rule, written apart from the parser: decimal digits only,
// leading zeros allowed, at most 86400.
bool IsPulsePeriod(std::string_view word) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const std::size_t first = word.find_first_not_of('0');
  if (first == std::string_view::npos) return true;
  const std::string_view digits = word.substr(first);
  return digits.size() < 5 || (digits.size() == 5 && digits <= "86400");
}

long long DecimalValue(std::string_view digits) {
  long long value = 0;
  for (const char digit : digits) value = value * 10 + (digit - '0');
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words = {"deze"};
  const std::string_view input = fuzz::Bytes(data, size);
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    words.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);

  using deze::cli::ParsedCommandLine;
  const ParsedCommandLine parsed = deze::cli::ParseCommandTree(
      deze::cli::DezeCommandTree(), static_cast<int>(words.size()), argv.data());
  FUZZ_CHECK(!parsed.path.empty() && parsed.path.front() == &deze::cli::DezeCommandTree(),
             "every answer names a path from the root");
  if (parsed.request == ParsedCommandLine::Request::kUsageError) {
    FUZZ_CHECK(!parsed.error.empty(), "a usage error says what is wrong");
    FUZZ_CHECK(fuzz::IsSafeForTerminal(deze::cli::UsageErrorText(parsed)),
               "a usage error is safe for a terminal");
  }
  if (parsed.request != ParsedCommandLine::Request::kRun) return 0;
  const std::string_view name = parsed.path.back()->name;
  const deze::live::LiveCommand command = deze::cli::MakeCommand(parsed);
  FUZZ_CHECK(std::visit([](const auto& alternative) { return alternative.kName; }, command) == name,
             "a subcommand becomes the command of its name");
  if (name == "pulse-wait") {
    FUZZ_CHECK(parsed.positionals.size() == 1 && IsPulsePeriod(parsed.positionals[0]),
               "pulse-wait runs only with a period of its rule");
    FUZZ_CHECK(std::get<deze::live::PulseWaitCommand>(command).seconds ==
                   DecimalValue(parsed.positionals[0]),
               "the period is the decimal value of its digits");
  }
  return 0;
}
