// The command line the suite builds for a Windows child: split again by the
// C runtime's rules (written here apart from the code under test), it gives
// back exactly the program and arguments given. Input: 16-bit units, split
// into arguments at zero.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/command_line_windows.h"

namespace {

// The C runtime's argument splitting after the program name: white space
// separates outside quotes; 2n backslashes and a quote give n backslashes
// and toggle quoting; 2n+1 backslashes and a quote give n backslashes and a
// quote; other backslashes are literal; inside quotes, "" is a quote.
std::vector<std::wstring> SplitArguments(std::wstring_view line) {
  std::vector<std::wstring> args;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i == line.size()) return args;
    std::wstring arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == L'"') {
        arg.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          arg += L'"';
          ++i;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg += L'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(backslashes, L'\\');
        if (i < line.size() && backslashes == 0) arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::wstring> args(1);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const wchar_t unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) {
      args.emplace_back();
    } else {
      args.back() += unit;
    }
  }
  const std::wstring program = L"C:\\tools\\deze.exe";
  const std::optional<std::wstring> line = platform::CommandLine(program, args);
  FUZZ_CHECK(line.has_value(), "a program without quotes always gets a command line");
  const std::wstring quoted_program = L"\"" + program + L"\"";
  FUZZ_CHECK(line->starts_with(quoted_program), "the program comes first, quoted");
  FUZZ_CHECK(SplitArguments(std::wstring_view(*line).substr(quoted_program.size())) == args,
             "the runtime splits the line back into the arguments");
  return 0;
}
