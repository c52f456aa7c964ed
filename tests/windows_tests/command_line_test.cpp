// Arguments reach a child unchanged and one by one: the command line that the
// runner builds splits back into them under the C runtime's rules and under
// CommandLineToArgvW alike.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/process.h"
#include "platform/command_line_windows.h"
#include "probe_support.h"

namespace {

namespace fs = std::filesystem;

using windows_tests::ProbeCommand;
using windows_tests::ProbePath;
using windows_tests::Records;

constexpr std::chrono::seconds kNoBound{0};

TEST(QuoteArgument, QuotesOnlyWhatNeedsItAndEscapesBackslashesOnlyBeforeQuotes) {
  struct Row {
    std::wstring argument;
    std::wstring token;
  };
  // In the row for a\"b the backslash before the quote becomes two and a third escapes the quote
  // itself, so three stand before it in the token.
  const Row rows[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"two words", L"\"two words\""},
      {L"tab\there", L"\"tab\there\""},
      {L"line\nfeed", L"\"line\nfeed\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"\"", L"\"\\\"\""},
      {L"C:\\dir\\", L"C:\\dir\\"},
      {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"\\\\server\\share", L"\\\\server\\share"},
      {L"na\u00efve", L"na\u00efve"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(platform::QuoteArgument(row.argument), row.token);
  }
}

TEST(CommandLine, ProgramInQuotesThenEachArgument) {
  // The empty argument has to show up as a pair of quotes, or it would vanish from the child's
  // list and shift those after it.
  EXPECT_EQ(platform::CommandLine(L"C:\\Program Files\\deze.exe", {L"live", L"", L"a b"}),
            L"\"C:\\Program Files\\deze.exe\" live \"\" \"a b\"");
  // The parsers do not treat a backslash as an escape in the program's token, so a path that holds
  // a quote cannot be expressed and no command line is returned.
  EXPECT_EQ(platform::CommandLine(L"C:\\say\"hi\".exe", {}), std::nullopt);
}

// What the probe reports under both parsers, after --argv.
std::vector<std::string> ArgumentsAsSplit(const frame::RunResult& result, const char* parser) {
  // A list of fewer than two records is returned whole: erasing two would run past its end, and
  // the caller's comparison shows what came back.
  std::vector<std::string> split = Records(result.stdout_bytes, parser);
  if (split.size() >= 2) split.erase(split.begin(), split.begin() + 2);  // program and --argv
  return split;
}

TEST(Run, ArgumentsRoundTripThroughTheChildsCommandLine) {
  // The rows hold what splitting could damage: nothing at all, blanks at the ends, runs of
  // backslashes before a quote or at the end, text outside ASCII and characters special to
  // cmd.exe. The row --exit=3 looks like an option but must arrive as plain text.
  const std::vector<std::string> arguments = {
      "",
      "plain",
      "two words",
      "  leading and trailing  ",
      "tab\there",
      "line\nfeed",
      "say \"hi\"",
      "\"",
      "\"\"",
      "\\",
      "\\\\",
      "trailing\\",
      "trailing space \\",
      "\\\"",
      "a\\\\\"b",
      "\\\\server\\share\\",
      "C:\\Program Files\\deze\\",
      "na\xC3\xAFve caf\xC3\xA9",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
      "\xF0\x9F\x98\x80 outside the basic plane",
      "--exit=3",
      "'single' %PATH% ^&|<>",
  };
  frame::Command command = ProbeCommand({"--argv"});
  command.args.insert(command.args.end(), arguments.begin(), arguments.end());
  const frame::RunResult result = frame::Run(command, kNoBound);
  EXPECT_EQ(result.exit_code, 0) << result.stderr_bytes;
  EXPECT_EQ(ArgumentsAsSplit(result, "crt"), arguments);
  EXPECT_EQ(ArgumentsAsSplit(result, "shell"), arguments);
  // ArgumentsAsSplit drops the program from the list, so it is checked here by itself.
  EXPECT_EQ(Records(result.stdout_bytes, "crt").front(), ProbePath());
}

TEST(Run, ProgramPathWithSpacesAndNonAsciiText) {
  // The process id keeps runs at the same time from sharing a directory, and the rest of the name
  // puts spaces and non-ASCII letters into the program's path.
  const fs::path directory = fs::temp_directory_path() /
                             windows_tests::PathFromUtf8("windows tests \xC3\xBC\xE6\x97\xA5 " +
                                                         std::to_string(GetCurrentProcessId()));
  fs::create_directories(directory);
  const fs::path program = directory / "probe copy.exe";
  fs::copy_file(windows_tests::PathFromUtf8(ProbePath()), program,
                fs::copy_options::overwrite_existing);

  frame::Command command = ProbeCommand({"--argv", "x y"});
  command.program = windows_tests::Utf8Of(program);
  const frame::RunResult result = frame::Run(command, kNoBound);
  // The copy is removed before the checks, which need only the captured result and the path's
  // text.
  fs::remove_all(directory);

  EXPECT_EQ(result.exit_code, 0) << result.stderr_bytes;
  // The first record must be the path of the copy, which shows that the spaces in it did not split
  // the program's name.
  EXPECT_EQ(Records(result.stdout_bytes, "crt"),
            (std::vector<std::string>{command.program, "--argv", "x y"}));
}

}  // namespace
