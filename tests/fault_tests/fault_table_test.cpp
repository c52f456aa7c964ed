// The suite catches what a regression of the tool would do: with one fault of
// the fake tool switched on, the named case fails with its own message and
// values; with a harmless variation, it passes; with no tool at all, every
// case fails with its run-failure message.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/line_diff.h"
#include "base/shell_word.h"
#include "frame/golden.h"
#include "frame/process.h"
#include "scratch_directory.h"
#include "suite_report.h"

namespace fault_tests {
namespace {

// The exit code each failing run of the suite is expected to end with. The passing runs expect 0,
// and the fake tool's own exit codes appear only inside messages, so a row such as fork_exit_2
// still expects 101 from the suite.
constexpr int kSuiteFailed = 101;

// A tool path where nothing exists.
constexpr std::string_view kMissingTool = "/nonexistent";

// A path beneath the sandbox home as the suite writes it, with "{*}" for the
// home itself: the suite joins the parts with the platform's own separator.
std::string InSandboxHome(std::filesystem::path relative) {
  // make_preferred changes the by-value parameter in place, so callers can write forward slashes
  // throughout. ".ziv/psyches/tracked/testid.md" becomes "{*}/.ziv/psyches/tracked/testid.md" on
  // POSIX, and the same with backslashes on Windows. The argument must stay relative: joining an
  // absolute path would drop the "{*}".
  return (std::filesystem::path("{*}") / relative.make_preferred()).string();
}

// The harness's equality report, written out here to check its values.
std::string Report(std::string_view message, std::string_view left, std::string_view right) {
  // Report("", 2, 1) gives "assertion `left == right` failed", then "  left: 2" and " right: 1" on
  // lines of their own. The text has no line feed at its end, so whatever is appended to it has to
  // bring one.
  std::string report = "assertion `left == right` failed";
  // The colon belongs to the message: without a message, the first line ends at "failed".
  if (!message.empty()) report += ": " + std::string(message);
  return report + "\n  left: " + std::string(left) + "\n right: " + std::string(right);
}

// Exit codes and counts go through this overload and appear as bare digits. Strings must be passed
// through Quoted first, because the text overload adds no quotes.
std::string Report(std::string_view message, long long left, long long right) {
  return Report(message, std::to_string(left), std::to_string(right));
}

// A quoted text as reports show it, for texts whose only special characters
// are quotes, backslashes, line feeds and carriage returns.
std::string Quoted(std::string_view text) {
  // One pass over the input, so that a backslash added as an escape is not itself escaped again.
  // Bytes with no branch of their own, such as tabs or parts of multi-byte characters, are copied
  // as they are.
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      // A line feed becomes two characters, a backslash and an n, so the quoted text stays on one
      // line of the report.
      quoted += "\\n";
    } else if (c == '\r') {
      quoted += "\\r";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Writes the bytes as a list of decimal numbers: "a" followed by a line feed gives "[97, 10]", and
// empty input gives "[]".
std::string Bytes(std::string_view bytes) {
  std::string list = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) list += ", ";
    // Where char is signed, the byte 0xFF would read as -1 without the cast; with it, the list
    // shows 255.
    list += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return list + "]";
}

// What follows the report of a golden comparison: the file, which side is
// which, and the command that blesses the case, as the suite was run.
std::string GoldenHelp(std::string_view file, std::string_view sides, std::string_view diff,
                       std::string_view test_name, std::string_view tool = FAKE_DEZE_PATH) {
  // The diff is followed directly by "to accept", so it must be empty or end with a line feed. The
  // leading line feed closes the last line of the report this is appended to. Both paths go
  // through ShellWord so that the printed command can be pasted into a shell even when they hold
  // special characters.
  return "\ngolden file: tests/golden/live/" + std::string(file) + "\n" + std::string(sides) +
         "\n" + std::string(diff) +
         "to accept what deze did: DEZE_BINARY=" + base::ShellWord(tool) + " " +
         base::ShellWord(SuiteUnderTest()) + " --bless --exact " + std::string(test_name);
}

// The report of a `list` output that differs from the golden one: the byte
// lists, then their text and where they part, then the file and a line diff.
std::string ListStdoutReport(std::string_view run_stdout) {
  // The golden text is fetched here rather than passed in, so a row gives only what the fake is
  // expected to print, for example the golden output plus one line feed.
  const std::string golden = frame::GoldenStdout("list_empty");
  std::size_t offset = 0;
  // Stops at the first differing byte or at the end of the shorter text. If the run only adds a
  // line feed to a golden output of 20 bytes, the offset is 20, one past the last golden byte.
  // Both size checks must come before the comparison, which would otherwise read beyond an end.
  while (offset < run_stdout.size() && offset < golden.size() &&
         run_stdout[offset] == golden[offset]) {
    ++offset;
  }
  // The sides swap between the two halves: the report has the run on the left and the golden text
  // on the right, while the diff takes the golden text first, as the old side, and the run second.
  return Report("", Bytes(run_stdout), Bytes(golden)) + "\n  left as text: " + Quoted(run_stdout) +
         "\n right as text: " + Quoted(golden) + "\n first difference at byte offset " +
         std::to_string(offset) +
         GoldenHelp("list_empty.stdout",
                    "left is what deze wrote to standard output, right what the golden file holds",
                    base::UnifiedLineDiff(golden, run_stdout,
                                          "tests/golden/live/list_empty.stdout (golden file)",
                                          "standard output of deze"),
                    "golden_list_empty");
}

// Puts a carriage return before each line feed, including one that already has a carriage return
// before it. Text without line feeds comes back unchanged, which is why FaultRows checks for one
// before it uses the result.
std::string WithCrlf(std::string_view text) {
  std::string converted;
  // Both branches build a std::string because the conditional operator needs a common type for a
  // two-character text and a single character.
  for (char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return converted;
}

// Takes the golden name without the test's prefix and derives the rest from it: "list_empty" leads
// to the file list_empty.exitcode and the test golden_list_empty. A case whose two names do not
// follow this pattern cannot use it.
std::string ExitMismatch(std::string_view case_name, int run_exit_code,
                         std::string_view tool = FAKE_DEZE_PATH) {
  // The right side is looked up, not written out, and callers pass the looked-up value plus one as
  // the left side. With a golden exit code of 0, the report says left 1 and right 0, and the rows
  // stay correct when a golden exit code is changed.
  return Report("exit code mismatch for " + std::string(case_name), run_exit_code,
                frame::GoldenExitCode(case_name)) +
         GoldenHelp(std::string(case_name) + ".exitcode",
                    "left is the exit code of deze, right the one the golden file holds", "",
                    "golden_" + std::string(case_name), tool);
}

// One fault of the fake and one case that must notice it. The same fault may be listed with
// several cases, as kind_capitalised is, but each pair may occur only once because the test's name
// is made from it.
struct FaultRow {
  std::string fault;
  std::string case_name;
  std::string expected_message;  // "{*}" stands for any text
};

// GoogleTest finds this through the namespace of FaultRow when it prints a parameter. Without it,
// the test output would show the raw bytes of the struct.
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.fault; }

// Runs while GoogleTest registers the parameterised tests, before any test body, so the golden
// values it asks for must be available by then.
std::vector<FaultRow> FaultRows() {
  const std::string list_stdout = frame::GoldenStdout("list_empty");
  // A raw string, because the report shows the tool's output quoted: the \n here is a backslash
  // and an n, not a line feed, just as the quotes after it appear as \" in the row that continues
  // this text.
  const std::string stdout_quote_start = R"( — stdout: "Picking an agent\n{)";
  // In messages built with Report, left is what the fake gave and right what the case wants. A
  // message that stops after "got: " belongs to a fault that leaves the checked stream empty, as
  // when the text goes to the other stream. "None" stands unquoted because a document that is an
  // array has no kind to quote.
  std::vector<FaultRow> rows = {
      // list: output byte for byte, exit code, the fragment on standard error.
      {"list_stdout_extra_newline", "golden_list_empty", ListStdoutReport(list_stdout + "\n")},
      {"list_exit_code_off_by_one", "golden_list_empty",
       ExitMismatch("list_empty", frame::GoldenExitCode("list_empty") + 1)},
      {"list_fragment_lower_case", "golden_list_empty",
       "list_empty stderr should contain 'No live agents.', got: no live agents.\n"},
      {"list_fragment_without_full_stop", "golden_list_empty",
       "list_empty stderr should contain 'No live agents.', got: No live agents\n"},
      {"list_psyches_fragment_on_stdout", "golden_list_psyches_empty",
       "list_psyches_empty stderr should contain 'No psyche agents.', got: "},
      {"clear_psyche_exit_code_off_by_one", "golden_clear_psyche_none",
       ExitMismatch("clear_psyche_none", frame::GoldenExitCode("clear_psyche_none") + 1)},
      {"download_marker_underscore", "golden_psyche_download_none",
       "psyche_download_none stderr should contain 'NO-CONTEXT:testid', got: NO_CONTEXT:testid\n"},
      // Tracked contexts.
      {"download_to_stderr", "golden_psyche_download_exists",
       "psyche_download_exists stdout should contain 'test context', got: "},
      {"context_saved_in_home", "golden_context_save",
       "context-save should create ziv/psyches/tracked/testid.md"},
      {"context_saved_without_md", "golden_context_save",
       "context-save should create ziv/psyches/tracked/testid.md"},
      {"context_saved_upper_case", "golden_context_save",
       "context file should contain 'inline-summary', got: INLINE-SUMMARY\n"},
      {"context_saved_not_utf8", "golden_context_save",
       "cannot read " + InSandboxHome(".ziv/psyches/tracked/testid.md") +
           ": stream did not contain valid UTF-8"},
      {"context_save_exit_code_off_by_one", "golden_context_save",
       ExitMismatch("context_save", frame::GoldenExitCode("context_save") + 1)},
      // Refused command lines.
      {"pulse_minimum_in_minutes", "golden_pulse_wait_too_short",
       "pulse_wait_too_short stderr should contain minimum period message, got: "
       "Minimum pulse period is 1 minute\n"},
      {"pulse_exit_code_off_by_one", "golden_pulse_wait_too_short",
       ExitMismatch("pulse_wait_too_short", frame::GoldenExitCode("pulse_wait_too_short") + 1)},
      {"unknown_exit_1", "golden_unknown_cmd",
       Report(
           "unknown subcommand should exit 2 (the argument parser's exit code for a usage error)",
           1, 2)},
      {"unknown_without_name", "golden_unknown_cmd",
       "unknown_cmd stderr should mention 'foobar', got: error: unrecognized subcommand\n\n"
       "Usage: deze live <COMMAND>\n"},
      {"unknown_usage_in_small_letters", "golden_unknown_cmd",
       "unknown_cmd stderr should contain usage info, got: error: 'foobar' is no live "
       "subcommand\n\n"
       "usage: deze live <COMMAND>\n"},
      {"unknown_refusal_on_stdout", "golden_unknown_cmd",
       "unknown_cmd stderr should mention 'foobar', got: "},
      // Refused forks.
      {"fork_marker_hyphen", "fork_no_context_exits_1",
       "fork_no_context stderr should contain 'NO_CONTEXT:ghost-src', got: NO-CONTEXT:ghost-src\n"},
      {"fork_marker_new_id", "fork_no_context_exits_1",
       "fork_no_context stderr should contain 'NO_CONTEXT:ghost-src', got: NO_CONTEXT:ghost-new\n"},
      {"fork_exit_2", "fork_no_context_exits_1", Report("", 2, 1)},
      {"fork_invalid_as_no_context", "fork_invalid_src_id_rejected",
       "fork_invalid_src stderr should contain 'INVALID_SRC:', got: NO_CONTEXT:../etc/passwd\n"},
      // The pick-spec document.
      {"pick_spec_exit_1", "pick_spec_zero_agents_emits_prompt_new",
       Report("pick-spec should exit 0; stderr=cannot read the agent registry\n", 1, 0)},
      {"prompt_new_four_options", "pick_spec_zero_agents_emits_prompt_new",
       Report("prompt-new surfaces top-3 starters", 4, 3)},
      {"prompt_new_first_starter_skipped", "pick_spec_zero_agents_emits_prompt_new",
       Report("", Quoted("test-writer"), Quoted("repo-bug-handler"))},
      {"options_missing", "pick_spec_zero_agents_emits_prompt_new", "options array"},
      {"options_object", "pick_spec_three_offline_agents_emits_pick_sorted_by_recency",
       "options array"},
      {"text_before_document", "pick_spec_zero_agents_emits_prompt_new",
       "invalid JSON: [json.exception.parse_error.101] parse error at line 1, column {*}" +
           stdout_quote_start + R"(\"kind\":\"prompt-new\",\"options\":[{*}]}\n")"},
      {"kind_capitalised", "pick_spec_one_offline_agent_emits_auto",
       Report("", Quoted("Auto"), Quoted("auto"))},
      {"auto_id_truncated", "pick_spec_one_offline_agent_emits_auto",
       Report("", Quoted("doyl"), Quoted("doyle"))},
      {"document_array", "pick_spec_one_offline_agent_emits_auto",
       Report("", "None", Quoted("auto"))},
      {"text_before_document", "pick_spec_one_offline_agent_emits_auto",
       "valid JSON on auto: [json.exception.parse_error.101] parse error at line 1, column {*}"},
      {"stdout_not_utf8_outside_string", "pick_spec_one_offline_agent_emits_auto",
       "valid JSON on auto: [json.exception.parse_error.101] parse error at line 1, column {*}"},
      // U+FEFF is no white space, and a number the reader cannot hold is no
      // document either.
      {"document_with_bom", "pick_spec_one_offline_agent_emits_auto",
       "valid JSON on auto: [json.exception.parse_error.101] parse error at line 1, column 1: "
       "syntax error while parsing value - unexpected byte-order mark U+FEFF"},
      {"number_out_of_range", "pick_spec_one_offline_agent_emits_auto",
       "valid JSON on auto: [json.exception.out_of_range.406] number overflow parsing '1e999'"},
      {"number_out_of_range", "pick_spec_zero_agents_emits_prompt_new",
       "invalid JSON: [json.exception.out_of_range.406] number overflow parsing '1e999'"
       R"( — stdout: "{\"kind\":\"prompt-new\",\"options\":[{*}],\"size\":1e999}\n")"},
      {"document_with_bom", "pick_spec_resolve_invalid_id_returns_error",
       "valid JSON on resolve: [json.exception.parse_error.101] parse error at line 1, column 1: "
       "syntax error while parsing value - unexpected byte-order mark U+FEFF"},
      {"pick_file_order", "pick_spec_three_offline_agents_emits_pick_sorted_by_recency",
       Report("", Quoted("deployah"), Quoted("doyle"))},
      {"pick_oldest_first", "pick_spec_three_offline_agents_emits_pick_sorted_by_recency",
       Report("", Quoted("deployah"), Quoted("doyle"))},
      {"kind_capitalised", "pick_spec_three_offline_agents_emits_pick_sorted_by_recency",
       Report("", Quoted("Pick"), Quoted("pick"))},
      {"pick_two_options", "pick_spec_three_offline_agents_emits_pick_sorted_by_recency",
       Report("", 2, 3)},
      {"pick_oldest_label_truncated", "pick_spec_three_offline_agents_emits_pick_sorted_by_recency",
       Report("", Quoted("deploya"), Quoted("deployah"))},
      {"pick_description_full_stop", "pick_spec_three_offline_agents_emits_pick_sorted_by_recency",
       "description should end with ' ago': last active 3 hours ago."},
      {"pick_description_missing", "pick_spec_three_offline_agents_emits_pick_sorted_by_recency",
       "the first option's description is missing or not a string"},
      {"kind_capitalised", "pick_spec_resolve_invalid_id_returns_error",
       Report("", Quoted("Resolve"), Quoted("resolve"))},
      {"resolve_error_null", "pick_spec_resolve_invalid_id_returns_error",
       "invalid id should set error field; got {\n  \"error\": null,\n  \"id\": "
       "\"../etc/passwd\",\n"
       "  \"kind\": \"resolve\"\n}"},
      {"resolve_error_missing", "pick_spec_resolve_invalid_id_returns_error",
       "invalid id should set error field; got {\n  \"id\": \"../etc/passwd\",\n"
       "  \"kind\": \"resolve\"\n}"},
      {"resolve_exit_1", "pick_spec_resolve_invalid_id_returns_error", Report("", 1, 0)},
  };
  // A document followed by a NUL byte and more is no document.
  for (const auto& [case_name, message] : {
           // Only the first element spells out its type: the element type of the list is deduced
           // from it, and the plain braces after it are converted to that. The second member is
           // the start of the message, which differs from case to case.
           std::pair<std::string, std::string>{"pick_spec_zero_agents_emits_prompt_new",
                                               "invalid JSON"},
           {"pick_spec_one_offline_agent_emits_auto", "valid JSON on auto"},
           {"pick_spec_three_offline_agents_emits_pick_sorted_by_recency", "valid JSON on pick"},
           {"pick_spec_resolve_invalid_id_returns_error", "valid JSON on resolve"},
       }) {
    rows.push_back({"document_then_nul", case_name,
                    message + ": [json.exception.parse_error.101] parse error at line 2, column 1: "
                              "syntax error while parsing value - unexpected NUL byte U+0000; "
                              "expected end of input{*}"});
  }
  // A document nested far deeper than a recursion could go is shown to a
  // bounded depth.
  rows.push_back({"resolve_error_deep", "pick_spec_resolve_invalid_id_returns_error",
                  "invalid id should set error field; got {\n  \"deep\": [\n    [\n{*}"
                  "[\n{*}\"[...]\"\n{*}]\n  ],\n  \"error\": null,\n  \"kind\": \"resolve\"\n}"});
#ifndef _WIN32
  // What stands where the context was saved is refused by what it is, and
  // never read: no hang on a FIFO, no endless read, nothing quoted from
  // outside the sandbox.
  const std::string cannot_read = "cannot read " + InSandboxHome(".ziv/psyches/tracked/testid.md");
  // The path's own "{*}" covers the sandbox home, which is not known here, while the kind of file
  // must match word for word.
  rows.push_back({"context_saved_as_fifo", "golden_context_save",
                  cannot_read + ": it is a FIFO, not a regular file"});
  rows.push_back({"context_linked_outside", "golden_context_save",
                  cannot_read + ": it is a symbolic link, not a regular file"});
  // The message is the same as for the link above: it names what stands at the path, not what the
  // link points to. Following this one would lead to /dev/zero, which never reaches an end.
  rows.push_back({"context_linked_to_dev_zero", "golden_context_save",
                  cannot_read + ": it is a symbolic link, not a regular file"});
  // Here the link is a parent directory and not the file itself, so the message names two paths:
  // first the file that could not be read, then the directory that is the reason. Each has a "{*}"
  // of its own.
  rows.push_back({"tracked_directory_linked", "golden_context_save",
                  cannot_read + ": " + InSandboxHome(".ziv/psyches/tracked") +
                      " is a symbolic link, not a directory"});
#endif
  // A carriage return before each line feed differs only where the golden
  // output has line feeds.
  if (list_stdout.find('\n') != std::string::npos) {
    // Without a line feed in the golden output, this fault would change nothing, the case would
    // pass, and a row expecting a failure would be wrong. With one, the first difference lies at
    // the first golden line feed, where the run has 13 and the golden list 10.
    rows.push_back(
        {"list_stdout_crlf", "golden_list_empty", ListStdoutReport(WithCrlf(list_stdout))});
  }
  return rows;
}

// Holds no state: each row becomes a test of its own, so one fault that goes unnoticed does not
// hide the results of the others.
class FaultIsCaught : public testing::TestWithParam<FaultRow> {};

// Runs the suite as a separate program on a single case with the fault switched on, then checks
// from the outside in: the exit code, the verdict on the case, and finally the message taken from
// the case's failure block.
TEST_P(FaultIsCaught, CaseFailsWithItsMessage) {
  const FaultRow& row = GetParam();
  const frame::RunResult run = RunSuite({"--exact", row.case_name}, row.fault);
  EXPECT_EQ(run.exit_code, kSuiteFailed) << run.stdout_bytes << run.stderr_bytes;
  // The exit code only tells that the run failed; the verdict ties the failure to the case the row
  // names.
  EXPECT_EQ(Verdicts(run.stdout_bytes)[row.case_name], "FAILED") << run.stdout_bytes;
  const FailureParts failure = SplitBlock(FailureBlock(run.stdout_bytes, row.case_name));
  // The report ends every message with a line feed of its own, so a message
  // that ends with one reads the same as one that does not.
  std::string_view expected = row.expected_message;
  // Removes one line feed at most, and only from the view, so the row itself stays unchanged.
  // "got: no live agents." with its line feed is compared without it.
  if (expected.ends_with('\n')) expected.remove_suffix(1);
  // A pattern and not an equality, since sandbox paths and some parser columns are not fixed in
  // the table. Rows without "{*}" still have to match in full.
  EXPECT_TRUE(MatchesPattern(failure.message, expected)) << "message:\n"
                                                         << failure.message << "\nexpected:\n"
                                                         << expected;
  // Nothing the suite reads outside the sandbox reaches the report.
  EXPECT_EQ(run.stdout_bytes.find("outside-secret"), std::string::npos) << run.stdout_bytes;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultIsCaught, testing::ValuesIn(FaultRows()),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and requires them to be unique. The fault alone would repeat,
                           // as text_before_document does, so the case is added. New fault names
                           // must keep to those characters.
                           return info.param.fault + "_in_" + info.param.case_name;
                         });

// Has no message, because a case that passes prints no failure to compare.
struct VariationRow {
  std::string variation;
  std::string case_name;
};

void PrintTo(const VariationRow& row, std::ostream* out) { *out << row.variation; }

// These rows guard against checks that are too strict, and several mark the border of a fault
// above: an empty resolve error passes where a null or absent one fails, and bytes that are not
// UTF-8 pass inside a JSON string but fail outside it.
const VariationRow kHarmlessVariations[] = {
    {"list_stderr_among_lines", "golden_list_empty"},
    {"list_stderr_not_utf8", "golden_list_empty"},
    {"list_stderr_escape_sequences", "golden_list_empty"},
    {"download_with_heading", "golden_psyche_download_exists"},
    {"context_with_heading", "golden_context_save"},
    {"pulse_sentence_in_context", "golden_pulse_wait_too_short"},
    {"unknown_usage_only", "golden_unknown_cmd"},
    {"fork_invalid_with_reason", "fork_invalid_src_id_rejected"},
    {"document_surrounded_by_spaces", "pick_spec_zero_agents_emits_prompt_new"},
    {"document_surrounded_by_spaces", "pick_spec_resolve_invalid_id_returns_error"},
    {"stdout_not_utf8_inside_string", "pick_spec_one_offline_agent_emits_auto"},
    {"pick_description_bare_ago", "pick_spec_three_offline_agents_emits_pick_sorted_by_recency"},
    {"pick_later_descriptions_missing",
     "pick_spec_three_offline_agents_emits_pick_sorted_by_recency"},
    {"resolve_error_empty", "pick_spec_resolve_invalid_id_returns_error"},
};

class VariationPasses : public testing::TestWithParam<VariationRow> {};

// The counterpart of FaultIsCaught: the variation is switched on in the same way, but the run must
// end with 0 and the verdict must be "ok".
TEST_P(VariationPasses, CasePasses) {
  const VariationRow& row = GetParam();
  const frame::RunResult run = RunSuite({"--exact", row.case_name}, row.variation);
  EXPECT_EQ(run.exit_code, 0) << run.stdout_bytes << run.stderr_bytes;
  EXPECT_EQ(Verdicts(run.stdout_bytes)[row.case_name], "ok") << run.stdout_bytes;
}

INSTANTIATE_TEST_SUITE_P(Variations, VariationPasses, testing::ValuesIn(kHarmlessVariations),
                         [](const auto& info) {
                           // The case name is needed here too: document_surrounded_by_spaces is
                           // listed for two cases.
                           return info.param.variation + "_in_" + info.param.case_name;
                         });

// The message holds only the case's own words. The test adds a colon, a space and the runner's
// text for a missing program.
struct RunFailureRow {
  std::string case_name;
  std::string run_failure_message;
};

void PrintTo(const RunFailureRow& row, std::ostream* out) { *out << row.case_name; }

// Has one row for each case, so a case added to the suite needs a row here to be covered. The
// wording differs on purpose of the match: some cases name the whole command line, others only the
// operation, and the comparison is exact.
const RunFailureRow kRunFailures[] = {
    {"fork_invalid_src_id_rejected", "fork"},
    {"fork_no_context_exits_1", "fork"},
    {"golden_clear_psyche_none", "failed to run zivo.zo clear-psyche testid"},
    {"golden_context_save", "context-save failed"},
    {"golden_list_empty", "failed to run zivo.zo list"},
    {"golden_list_psyches_empty", "failed to run zivo.zo list-psyches"},
    {"golden_psyche_download_exists", "psyche-download failed"},
    {"golden_psyche_download_none", "failed to run zivo.zo psyche-download testid"},
    {"golden_pulse_wait_too_short", "failed to run zivo.zo pulse-wait 10"},
    {"golden_unknown_cmd", "failed to run deze live foobar"},
    {"pick_spec_one_offline_agent_emits_auto", "pick-spec failed"},
    {"pick_spec_resolve_invalid_id_returns_error", "pick-spec --resolve failed"},
    {"pick_spec_three_offline_agents_emits_pick_sorted_by_recency", "pick-spec failed"},
    {"pick_spec_zero_agents_emits_prompt_new", "pick-spec failed"},
};

// The runner's own description of a program that does not exist: the
// system's text, which differs between platforms.
std::string MissingProgramText() {
  // Starts the missing program through the runner directly, so that the system's wording is taken
  // from the platform the test runs on instead of being written into the table.
  frame::Command command;
  command.program = kMissingTool;
  try {
    // The result is dropped, because a normal return already means that something was started. Any
    // exception other than RunError leaves this function and fails the calling test.
    frame::Run(command, std::chrono::seconds(10));
  } catch (const frame::RunError& error) {
    return error.what();
  }
  // ADD_FAILURE records the failure but does not return, so the empty string after it is what
  // tells the caller to stop.
  ADD_FAILURE() << "the runner started " << kMissingTool;
  return {};
}

class MissingTool : public testing::TestWithParam<RunFailureRow> {};

TEST_P(MissingTool, CaseFailsWithItsRunFailureMessage) {
  const RunFailureRow& row = GetParam();
  const std::string missing_program = MissingProgramText();
  // An ASSERT, unlike the checks below: with no text to compare against, running the suite would
  // only add a second, misleading failure.
  ASSERT_FALSE(missing_program.empty());
  // The fault is left empty, as there is no fake to switch one on in; it is passed only because
  // the tool's path comes after it.
  const frame::RunResult run = RunSuite({"--exact", row.case_name}, "", kMissingTool);
  EXPECT_EQ(run.exit_code, kSuiteFailed) << run.stdout_bytes << run.stderr_bytes;
  const FailureParts failure = SplitBlock(FailureBlock(run.stdout_bytes, row.case_name));
  // An exact match. For golden_list_empty, the message must be "failed to run zivo.zo list: "
  // followed by the system's text.
  EXPECT_EQ(failure.message, row.run_failure_message + ": " + missing_program);
}

// The case name alone is enough for a unique test name, since each case has a single row.
INSTANTIATE_TEST_SUITE_P(RunFailures, MissingTool, testing::ValuesIn(kRunFailures),
                         [](const auto& info) { return info.param.case_name; });

#ifndef _WIN32
// A DEZE_BINARY that is not UTF-8 still names the tool: the fake behind such
// a name runs, and its fault is caught.
TEST(DezeBinary, PathThatIsNotUtf8IsTheToolThatRuns) {
  // Kept in a variable for the whole test because the link the suite runs lies inside this
  // directory.
  const test_support::ScratchDirectory directory("fault_tests_deze_binary");
  // The bytes 0xFF and 0xFE never occur in valid UTF-8. POSIX paths are plain byte strings and can
  // hold them.
  const std::string link = (directory.path() / "fake\xff\xfe").string();
  // The link gives the fake a second name without copying it, so only the name differs from the
  // other tests.
  std::filesystem::create_symlink(FAKE_DEZE_PATH, link);
  const frame::RunResult run =
      RunSuite({"--exact", "golden_list_empty"}, "list_exit_code_off_by_one", link);
  EXPECT_EQ(run.exit_code, kSuiteFailed) << run.stdout_bytes << run.stderr_bytes;
  const FailureParts failure = SplitBlock(FailureBlock(run.stdout_bytes, "golden_list_empty"));
  // The link is passed on as the tool because the command for blessing the case names the tool as
  // it was given, not the file the link leads to. The comparison is exact, so the unusual bytes
  // have to come through unchanged.
  EXPECT_EQ(failure.message,
            ExitMismatch("list_empty", frame::GoldenExitCode("list_empty") + 1, link));
  // The log must show the link in single quotes, which keep the two bytes part of one shell word
  // when the line is pasted.
  EXPECT_NE(failure.log.find("'" + link + "' live list"), std::string::npos) << failure.log;
}
#endif

// Any failing case would print a log; this one is used because its command is short and its fault
// changes only the exit code.
TEST(FailureReport, CaseLogShowsHowToRerunTheTool) {
  const frame::RunResult run =
      RunSuite({"--exact", "golden_list_empty"}, "list_exit_code_off_by_one");
  const FailureParts failure = SplitBlock(FailureBlock(run.stdout_bytes, "golden_list_empty"));
  // The "{*}" at both ends lets other log lines stand around this one. The directories differ from
  // run to run and are left open, as is the text after ".ziv", where a closing quote may stand;
  // the variables, their order and the tool's command are fixed.
  EXPECT_TRUE(MatchesPattern(failure.log,
                             "{*}run: cd {*} && HOME={*} USERPROFILE={*} ZIV_HOME={*}.ziv{*} " +
                                 base::ShellWord(FAKE_DEZE_PATH) + " live list\n{*}"))
      << failure.log;
  EXPECT_NE(failure.log.find("sandbox home: "), std::string::npos) << failure.log;
  // Nothing was saved: the line after it says where the sandbox went, and
  // how to keep it.
  EXPECT_NE(failure.log.find(" live list\n(that sandbox is gone: the case removed it when it "
                             "ended; rerun with --save-sandboxes DIR to keep a copy of it that "
                             "this line runs in)\n"),
            std::string::npos)
      << failure.log;
}

}  // namespace
}  // namespace fault_tests
