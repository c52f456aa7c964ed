// Golden exit-code parsing and the golden check, against a golden directory
// made for each test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "frame/case_frame.h"
#include "frame/golden.h"
#include "frame/golden_failure.h"
#include "harness/assert.h"
#include "harness/run_context.h"
#include "scratch_directory.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using frame_tests::FailureMessage;

// The four texts are compared whole with the message of the exception ParseExitCode throws.
// Trimming comes before the check for emptiness, so text of white space alone gives this one too.
constexpr std::string_view kEmpty = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

// Each row is parsed on its own. White space is dropped at the two ends alone, so " 0 " gives 0
// while "2 3" is an invalid digit.
TEST(ParseExitCode, AcceptsTrimmedDecimalsAndNamesTheKindOfError) {
  // A row holds either a value or an error: when value is set the loop leaves error unread, so
  // rows that parse give it as {}.
  struct Row {
    std::string_view text;
    std::optional<std::int32_t> value;
    std::string_view error;
  };
  // Literals are split after a hex escape because the escape takes in every hex digit that
  // follows: "\xA0" joined to "3" would be read as the single escape \xA03. The least value is
  // written as -2147483647 - 1 because 2147483648 by itself does not fit a 32-bit int.
  const Row rows[] = {
      {"0\n", 0, {}},
      {"0\r\n", 0, {}},
      {" 0 ", 0, {}},
      {"\t\v\f1\r\n", 1, {}},
      {"+2", 2, {}},
      {"007", 7, {}},
      {"-1", -1, {}},
      {"-0", 0, {}},
      {"2147483647", 2147483647, {}},
      {"-2147483648", -2147483647 - 1, {}},
      {"\xC2\xA0"
       "3\xE3\x80\x80",
       3,
       {}},  // U+00A0, U+3000
      {"\xC2\x85\xE1\x9A\x80"
       "4\xE2\x80\xA8\xE2\x81\x9F",
       4,
       {}},  // U+0085 U+1680 / U+2028 U+205F
      {"\xE2\x80\x80\xE2\x80\x8A"
       "5\xE2\x80\xAF\xE2\x80\xA9",
       5,
       {}},  // U+2000 U+200A / U+202F U+2029
      {"", std::nullopt, kEmpty},
      {"  ", std::nullopt, kEmpty},
      {"\n\xE3\x80\x80", std::nullopt, kEmpty},
      {"2 3", std::nullopt, kInvalidDigit},
      {"0x1", std::nullopt, kInvalidDigit},
      {"1.0", std::nullopt, kInvalidDigit},
      {"two", std::nullopt, kInvalidDigit},
      {"+", std::nullopt, kInvalidDigit},
      {"-", std::nullopt, kInvalidDigit},
      {"--1", std::nullopt, kInvalidDigit},
      {"+-1", std::nullopt, kInvalidDigit},
      {"1_000", std::nullopt, kInvalidDigit},
      {"\xEF\xBB\xBF"
       "0",
       std::nullopt, kInvalidDigit},  // byte-order mark
      {"\xE2\x80\x8B"
       "0",
       std::nullopt, kInvalidDigit},              // U+200B is no white space
      {"\xD9\xA3", std::nullopt, kInvalidDigit},  // ARABIC-INDIC DIGIT THREE
      {"2147483648", std::nullopt, kTooLarge},
      {"99999999999999999999", std::nullopt, kTooLarge},
      {"-2147483649", std::nullopt, kTooSmall},
  };
  for (const Row& row : rows) {
    if (row.value) {
      EXPECT_EQ(frame::ParseExitCode(row.text), *row.value) << '"' << row.text << '"';
      continue;
    }
    // The call has to throw. ADD_FAILURE right after it catches a text that parses after all,
    // which would otherwise go by unnoticed, and another exception type is not caught here and so
    // fails the test.
    try {
      frame::ParseExitCode(row.text);
      ADD_FAILURE() << '"' << row.text << "\" parsed";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), row.error) << '"' << row.text << '"';
    }
  }
}

// Sets up golden files in a scratch directory and runs the golden check on them. A test writes the
// files it needs with WriteGolden, calls Check with what the tool is to have done, and compares
// the returned text with the whole expected message; a file it does not write is missing, which
// several tests rely on.
class GoldenCheckTest : public ::testing::Test {
 protected:
  GoldenCheckTest() : directory_(scratch_.path()) {}

  void WriteGolden(const std::string& file_name, std::string_view bytes) {
    base::WriteFileBytes(directory_ / file_name, bytes);
  }
  std::string PathOf(const std::string& file_name) const {
    return (directory_ / file_name).string();
  }
  // Fills in just the exit code and standard output of a result and runs the check for
  // "list_empty". The outcome comes back as text, "<no failure>" when the check passes. The caller
  // owns the context, so it can look afterwards at what a blessing check recorded there.
  std::string Check(int exit_code, std::string stdout_bytes, bool compare_stdout,
                    harness::RunContext& context) {
    frame::RunResult result;
    result.exit_code = exit_code;
    result.stdout_bytes = frame::ByteBuffer(stdout_bytes);
    return FailureMessage(
        [&] { frame::GoldenCheck(context, directory_, "list_empty", result, compare_stdout); });
  }
  std::string Check(int exit_code, std::string stdout_bytes, bool compare_stdout) {
    // This context has no suite command, so the expected advice starts with the bare name
    // razada_zeze. It ends with the call, which is enough for tests that need only the message.
    harness::RunContext context({}, {.name = "golden_list_empty"});
    return Check(exit_code, std::move(stdout_bytes), compare_stdout, context);
  }
  // What follows the report of a golden file that differs, or is missing.
  std::string Help(const std::string& file_name, std::string_view sides) const {
    // The leading line feed joins this to the last line of the report. `sides` may run over
    // several lines: the test for a differing standard output passes the line diff in it, since
    // the diff stands before the command that blesses.
    return "\ngolden file: " + PathOf(file_name) + "\n" + std::string(sides) + "\n" +
           std::string(kBless);
  }
  static constexpr std::string_view kExitCodeSides =
      "left is the exit code of deze, right the one the golden file holds";
  static constexpr std::string_view kStdoutSides =
      "left is what deze wrote to standard output, right what the golden file holds";
  // Unlike the two texts above, this one has its own leading line feed and the blessing command,
  // so tests add it straight after the error and do not pass it through Help.
  static constexpr std::string_view kMissing =
      "\nthe golden file does not exist yet; --bless writes it from what deze does\n"
      "to accept what deze did: razada_zeze --bless --exact golden_list_empty";
  // For an exit code file that is there but holds no number or no valid UTF-8. It is complete in
  // itself, like kMissing.
  static constexpr std::string_view kInvalid =
      "\n--bless replaces it with the exit code of deze\n"
      "to accept what deze did: razada_zeze --bless --exact golden_list_empty";
  static constexpr std::string_view kBless =
      "to accept what deze did: razada_zeze --bless --exact golden_list_empty";

  // Must stay declared before directory_: members are initialised in the order of their
  // declaration, and the constructor takes directory_ from this one's path.
  test_support::ScratchDirectory scratch_{"frame_tests_golden"};
  fs::path directory_;
};

TEST_F(GoldenCheckTest, PassesWhenExitCodeAndStdoutMatch) {
  WriteGolden("list_empty.exitcode", "0\n");
  WriteGolden("list_empty.stdout", "No live agents.\n");
  EXPECT_EQ(Check(0, "No live agents.\n", true), "<no failure>");
  EXPECT_EQ(frame::GoldenStdout(directory_, "list_empty"), "No live agents.\n");
}

TEST_F(GoldenCheckTest, ExitCodeMismatchNamesTheCaseWithRunLeftAndGoldenRight) {
  WriteGolden("list_empty.exitcode", "0\n");
  WriteGolden("list_empty.stdout", "");
  // The right side is the parsed number, 0, not the file's text "0\n".
  EXPECT_EQ(Check(-1, "", true),
            "assertion `left == right` failed: exit code mismatch for list_empty\n"
            "  left: -1\n"
            " right: 0" +
                Help("list_empty.exitcode", kExitCodeSides));
}

TEST_F(GoldenCheckTest, StdoutIsNotReadWhenTheExitCodeAlreadyDiffers) {
  // No stdout file is written on purpose: had the check gone on to read it, the message would be
  // about a file that is missing.
  WriteGolden("list_empty.exitcode", "1");
  EXPECT_EQ(Check(2, "x", true),
            "assertion `left == right` failed: exit code mismatch for list_empty\n"
            "  left: 2\n"
            " right: 1" +
                Help("list_empty.exitcode", kExitCodeSides));
}

TEST_F(GoldenCheckTest, StdoutIgnoredUnlessAsked) {
  // The stdout file is missing here as well, so this also shows that the check does not need it
  // when standard output is not compared.
  WriteGolden("list_empty.exitcode", "1");
  EXPECT_EQ(Check(1, "anything", false), "<no failure>");
}

TEST_F(GoldenCheckTest, StdoutMismatchIsTheBareReportWithAReadableView) {
  WriteGolden("list_empty.exitcode", "0");
  WriteGolden("list_empty.stdout", "no\n");
  EXPECT_EQ(Check(0, "no\r\n", true),
            "assertion `left == right` failed\n"
            "  left: [110, 111, 13, 10]\n"
            " right: [110, 111, 10]\n"
            "  left as text: \"no\\r\\n\"\n"
            " right as text: \"no\\n\"\n"
            " first difference at byte offset 2" +
                Help("list_empty.stdout", std::string(kStdoutSides) + "\n--- " +
                                              PathOf("list_empty.stdout") +
                                              " (golden file)\n"
                                              "+++ standard output of deze\n"
                                              "@@ -1,1 +1,1 @@\n"
                                              "-no\n"
                                              "+no\\u{d}"));
}

TEST_F(GoldenCheckTest, StdoutMustMatchExactly) {
  WriteGolden("list_empty.exitcode", "0");
  WriteGolden("list_empty.stdout", "no\n");
  EXPECT_NE(Check(0, "no", true), "<no failure>");  // missing final line feed
  EXPECT_NE(Check(0, "no\nx", true), "<no failure>");
  // Replaces the earlier golden file. An empty one is a valid expectation: it matches empty output
  // and not even a lone line feed.
  WriteGolden("list_empty.stdout", "");
  EXPECT_EQ(Check(0, "", true), "<no failure>");
  EXPECT_NE(Check(0, "\n", true), "<no failure>");
}

TEST_F(GoldenCheckTest, FileThatCannotBeReadGivesPathAndTheSystemsDescription) {
  // The exit code file is read first, so with both files missing it is the one named. Once it is
  // written, the next check gets as far as the stdout file.
  EXPECT_EQ(Check(0, "", false), "Failed to read " + PathOf("list_empty.exitcode") +
                                     ": No such file or directory" + std::string(kMissing));
  WriteGolden("list_empty.exitcode", "0");
  EXPECT_EQ(Check(0, "", true), "Failed to read " + PathOf("list_empty.stdout") +
                                    ": No such file or directory" + std::string(kMissing));
  // A directory under the file's name exists but cannot be read as a file. This message ends
  // without the advice to bless.
  fs::create_directory(directory_ / "list_empty.stdout");
  EXPECT_EQ(Check(0, "", true),
            "Failed to read " + PathOf("list_empty.stdout") + ": Is a directory");
}

TEST_F(GoldenCheckTest, ExitCodeFileThatIsNotUtf8OrNoNumber) {
  // The byte 0xFF occurs nowhere in valid UTF-8, so the check fails on the encoding before it
  // tries to parse the number.
  WriteGolden("list_empty.exitcode", "0\xFF");
  EXPECT_EQ(Check(0, "", false), "Failed to read " + PathOf("list_empty.exitcode") +
                                     ": stream did not contain valid UTF-8" +
                                     std::string(kInvalid));
  WriteGolden("list_empty.exitcode", "two\n");
  EXPECT_EQ(Check(0, "", false), "invalid exit code in " + PathOf("list_empty.exitcode") +
                                     ": invalid digit found in string" + std::string(kInvalid));
  // Read on their own, outside a golden check, the files fail with the bare
  // message.
  EXPECT_EQ(
      FailureMessage([&] { frame::GoldenExitCode(directory_, "list_empty"); }),
      "invalid exit code in " + PathOf("list_empty.exitcode") + ": invalid digit found in string");
}

// What a blessing check records: the file, its old bytes (none when it was
// missing) and the new ones, as text for comparing.
std::vector<std::string> Recorded(harness::RunContext& context) {
  std::vector<std::string> updates;
  // The result of Of is used without a check, so the context must carry a CaseFrameExtension, as
  // the one in the blessing test does. An old file that was empty shows as "" and one that was
  // missing as (none).
  for (const frame::GoldenUpdate& update : frame::CaseFrame::Of(context)->TakeGoldenUpdates()) {
    updates.push_back(update.file.filename().string() + ": " +
                      (update.old_bytes ? "\"" + *update.old_bytes + "\"" : "(none)") + " -> \"" +
                      update.new_bytes + "\"");
  }
  return updates;
}

TEST_F(GoldenCheckTest, BlessingRecordsWhatDiffersAndGoesOn) {
  struct Row {
    std::optional<std::string> exitcode_file;  // nullopt: missing
    std::optional<std::string> stdout_file;
    int exit_code;
    std::string stdout_bytes;
    std::vector<std::string> recorded;
  };
  // A differing exit code does not end a blessing check: the row with -3 records both files. Text
  // that is no number is replaced, "two\n" by "2\n", and a missing stdout file is recorded even
  // when the output is empty.
  const Row rows[] = {
      {"0\n", "", 0, "", {}},
      {" 0 ", "", 0, "", {}},  // same value in another spelling: left alone
      {"0\n", "", 1, "", {"list_empty.exitcode: \"0\n\" -> \"1\n\""}},
      {"0\n",
       "",
       -3,
       "x\n",
       {"list_empty.exitcode: \"0\n\" -> \"-3\n\"", "list_empty.stdout: \"\" -> \"x\n\""}},
      {"two\n", "", 2, "", {"list_empty.exitcode: \"two\n\" -> \"2\n\""}},
      {std::nullopt,
       std::nullopt,
       0,
       "",
       {"list_empty.exitcode: (none) -> \"0\n\"", "list_empty.stdout: (none) -> \"\""}},
  };
  for (const Row& row : rows) {
    // Clears what the row before left, or a row with nullopt would find old files. Removing a file
    // that is not there is no error.
    fs::remove(directory_ / "list_empty.exitcode");
    fs::remove(directory_ / "list_empty.stdout");
    if (row.exitcode_file) WriteGolden("list_empty.exitcode", *row.exitcode_file);
    if (row.stdout_file) WriteGolden("list_empty.stdout", *row.stdout_file);
    // Made anew for each row, so that no updates carry over, and before the context, which keeps a
    // pointer to it.
    frame_tests::CaseFrameExtension blessing({.blessing = true});
    harness::RunContext context({.extension = &blessing});
    EXPECT_EQ(Check(row.exit_code, row.stdout_bytes, true, context), "<no failure>");
    EXPECT_EQ(Recorded(context), row.recorded) << row.exit_code;
  }
  // The check only records: the files are written once the case has passed.
  EXPECT_FALSE(fs::exists(directory_ / "list_empty.exitcode"));
  // These two checks rest on the last row being the one with both files missing. After any other
  // row the files would exist because the test wrote them.
  EXPECT_FALSE(fs::exists(directory_ / "list_empty.stdout"));
}

TEST_F(GoldenCheckTest, BlessingStillFailsOnAFileItCannotRead) {
  // The exit code matches, so the check goes on to the stdout file, where blessing does not get
  // past a directory.
  WriteGolden("list_empty.exitcode", "0\n");
  fs::create_directory(directory_ / "list_empty.stdout");
  frame_tests::CaseFrameExtension blessing({.blessing = true});
  harness::RunContext context({.extension = &blessing});
  EXPECT_EQ(Check(0, "", true, context),
            "Failed to read " + PathOf("list_empty.stdout") + ": Is a directory");
}

// A line diff from the golden file to what deze wrote, with context, a
// missing final line feed marked, and the command that accepts the run as it
// was invoked (the tool it chose included).
TEST_F(GoldenCheckTest, StdoutMismatchShowsALineDiffAndTheCommandThatBlessesTheCase) {
  WriteGolden("list_empty.exitcode", "0");
  WriteGolden("list_empty.stdout", "a\nb\nc\nd\ne\nf\ng\nh\n");
  harness::RunContext context(
      {.suite_command = std::make_shared<const std::string>(
           "DEZE_BINARY=/opt/deze build/tests/razada_zeze/razada_zeze --timeout 5")},
      {.name = "golden_list_empty"});
  const std::string message = Check(0, "a\nb\nc\nd\nE\nf\ng\nh", true, context);
  const std::string expected_end = "\n--- " + PathOf("list_empty.stdout") +
                                   " (golden file)\n"
                                   "+++ standard output of deze\n"
                                   "@@ -2,7 +2,7 @@\n"
                                   " b\n"
                                   " c\n"
                                   " d\n"
                                   "-e\n"
                                   "+E\n"
                                   " f\n"
                                   " g\n"
                                   "-h\n"
                                   "+h\n"
                                   "\\ No newline at end of file\n"
                                   "to accept what deze did: DEZE_BINARY=/opt/deze "
                                   "build/tests/razada_zeze/razada_zeze --timeout 5 --bless "
                                   "--exact golden_list_empty";
  // Only the end is compared, as the lists of bytes and the text views come before it.
  EXPECT_TRUE(message.ends_with(expected_end)) << message;
  // Bytes that are no text get no line diff, and say so.
  EXPECT_NE(Check(0, std::string("a\0b\n", 4), true, context).find("no line diff: "),
            std::string::npos);
}

TEST(ShownGoldenPath, IsThePathFromTheProjectRootWhenTheFileLiesBeneathIt) {
  EXPECT_EQ(frame::ShownGoldenPath(frame::GoldenDirectory() / "list_empty.exitcode"),
            "tests/golden/live/list_empty.exitcode");
  // Neither path has to exist, as nothing is created here. The test does need the temporary
  // directory to lie outside the project root.
  const fs::path elsewhere = fs::temp_directory_path() / "golden" / "list_empty.exitcode";
  EXPECT_EQ(frame::ShownGoldenPath(elsewhere), elsewhere.string());
}

// The expected folder is built from the project root set at build time. The missing case at the
// end is read directly and not through a golden check, so its message carries no advice to bless.
TEST(GoldenDirectory, IsTheProjectsGoldenFolder) {
  EXPECT_EQ(frame::GoldenDirectory(), fs::path(FRAME_TESTS_PROJECT_ROOT) / "tests/golden/live");
  EXPECT_TRUE(frame::GoldenDirectory().is_absolute());
  // The readers that take no directory read this one.
  EXPECT_EQ(FailureMessage([] { frame::GoldenStdout("no_such_case"); }),
            "Failed to read " + (frame::GoldenDirectory() / "no_such_case.stdout").string() + ": " +
                std::error_code(ENOENT, std::generic_category()).message());
}

}  // namespace
