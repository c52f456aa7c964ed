/*
 * Checks how a command line turns into an Options value, how a bad one is refused, and what the
 * help text says. Plain command lines go through Parse; those that mix in a suite's own options
 * hand ParseCommandLine a table, whose callbacks write into the object that holds it. Refused
 * lines must end in a UsageError whose text equals the expected message in full, so rewording a
 * message means changing its row here. The help text is searched for fragments instead, which pins
 * their wording, column layout and order but leaves the rest free.
 */
#include "harness/options.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace harness {
namespace {

// The views point into string literals, which outlive the vector. That matters because Options
// keeps some arguments as views, in whole_run_options, and is read after the vector is gone.
Options Parse(std::vector<std::string_view> args) { return ParseCommandLine(args); }

TEST(OptionsTest, DefaultsWithNoArguments) {
  const Options options = Parse({});
  EXPECT_TRUE(options.filters.empty());
  EXPECT_TRUE(options.skips.empty());
  EXPECT_FALSE(options.exact);
  EXPECT_FALSE(options.list);
  EXPECT_FALSE(options.nocapture);
  EXPECT_FALSE(options.report_time);
  EXPECT_EQ(options.ignored, IgnoredCases::kReport);
  EXPECT_EQ(options.format, OutputFormat::kPretty);
  // Unset rather than some number, so a caller can tell that no thread count was asked for.
  EXPECT_FALSE(options.test_threads.has_value());
  EXPECT_EQ(options.timeout_seconds, 60);
  // 256 * 1024 * 1024 is 268435456, the default the help text must also print; the two change
  // together.
  EXPECT_EQ(options.max_output_bytes, 256u * 1024 * 1024);
  EXPECT_EQ(options.color, ColorChoice::kAuto);
  EXPECT_TRUE(options.whole_run_options.empty());
  EXPECT_EQ(options.repeat, 1);
  EXPECT_FALSE(options.until_fail);
  EXPECT_FALSE(options.fail_fast);
  EXPECT_FALSE(options.shuffle);
  EXPECT_FALSE(options.seed.has_value());
}

TEST(OptionsTest, FlakeHunting) {
  const Options options =
      Parse({"--repeat", "200", "--until-fail", "--shuffle", "--seed=18446744073709551615"});
  EXPECT_EQ(options.repeat, 200);
  EXPECT_TRUE(options.until_fail);
  EXPECT_TRUE(options.shuffle);
  // 18446744073709551615 is 2^64 - 1, so the full range of the seed has to survive parsing. The
  // row seed_too_large refuses the number one above it.
  EXPECT_EQ(options.seed, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(options.fail_fast);
  EXPECT_TRUE(Parse({"--fail-fast"}).fail_fast);
  // Zero is a seed like another: the optional holds 0, which differs from the empty optional of
  // the next check.
  EXPECT_EQ(Parse({"--shuffle", "--seed", "0"}).seed, 0u);
  // Parsing does not draw a seed itself; it leaves the field empty when --seed is not given.
  EXPECT_FALSE(Parse({"--shuffle"}).seed.has_value());
}

TEST(OptionsTest, Colour) {
  EXPECT_EQ(Parse({"--color", "always"}).color, ColorChoice::kAlways);
  EXPECT_EQ(Parse({"--color=never"}).color, ColorChoice::kNever);
  EXPECT_EQ(Parse({"--color=auto"}).color, ColorChoice::kAuto);
}

// Two options a suite might add: one meant for whole runs, one with a value.
struct SuiteOptions {
  // Counts calls of the callback, so a repeated option shows up as more than one.
  int rewrites = 0;
  std::vector<std::string> kept;
  // The callbacks capture this, so an object has to be used where it was built: the table of a
  // copy would still write to the rewrites and kept of the original.
  std::vector<SuiteOption> table = {
      {.name = "--rewrite",
       .help = "rewrite the shared files",
       .apply = [this](std::string_view) { ++rewrites; },
       .whole_runs_only = true},
      {.name = "--keep",
       .value_name = "DIR",
       .help = "keep what a failed case made in\nDIR",
       .apply =
           [this](std::string_view value) {
             // An empty value does reach the callback, as with "--keep=", and the callback's own
             // UsageError must leave ParseCommandLine with its text unchanged. A bare "--keep"
             // fails earlier, with "missing value".
             if (value.empty()) throw UsageError("invalid value for --keep: a directory is needed");
             kept.emplace_back(value);
           }},
  };
};

// Suite options may stand anywhere among filters and harness options. Here "a" follows --keep and
// is taken as its value, so "golden" remains the sole filter.
TEST(SuiteOptionsTest, AreTakenAmongTheHarnessesOwnAsTheyCome) {
  SuiteOptions suite;
  const std::vector<std::string_view> args = {
      "golden", "--keep", "a", "--rewrite", "--keep=b", "--include-ignored", "--rewrite"};
  const Options options = ParseCommandLine(args, suite.table);
  // The callback runs once per occurrence, so two --rewrite give 2, while whole_run_options below
  // holds the name a single time.
  EXPECT_EQ(suite.rewrites, 2);
  EXPECT_EQ(suite.kept, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(options.filters, std::vector<std::string>{"golden"});
  EXPECT_EQ(options.ignored, IgnoredCases::kRunToo);
  EXPECT_EQ(options.whole_run_options, std::vector<std::string_view>{"--rewrite"});
}

// The first three rows pair an option marked whole_runs_only with something that narrows or
// replaces the run. The message starts with the suite's option even when it comes second, as in
// "--ignored --rewrite". The "--kept" row shows that a name close to a known one is not accepted
// for it.
TEST(SuiteOptionsTest, AreRefusedWithTheirOwnCauseAndWithPartialOrDryRuns) {
  const std::pair<std::vector<std::string_view>, std::string> rows[] = {
      {{"--rewrite", "--shard", "0/2"}, "--rewrite cannot be given together with --shard"},
      {{"--ignored", "--rewrite"}, "--rewrite cannot be given together with --ignored"},
      {{"--rewrite", "--list"}, "--rewrite cannot be given together with --list"},
      {{"--rewrite=yes"}, "option --rewrite takes no value"},
      {{"--keep"}, "missing value for --keep"},
      {{"--keep="}, "invalid value for --keep: a directory is needed"},
      {{"--kept", "a"}, "unknown option: --kept"},
  };
  for (const auto& [args, message] : rows) {
    // A fresh object per row keeps the callbacks of one row from leaving values behind for the
    // next.
    SuiteOptions suite;
    try {
      ParseCommandLine(args, suite.table);
      // ADD_FAILURE does not return, so the remaining rows are still checked after one is wrongly
      // accepted.
      ADD_FAILURE() << message << ": accepted";
    } catch (const UsageError& error) {
      // One side is a C string and the other a std::string, so the texts are compared, not their
      // addresses.
      EXPECT_EQ(error.what(), message);
    }
  }
}

// The expected text is one unbroken block, so an entry slipping in between or a changed order
// fails. Help starts after 27 characters: "  --keep DIR" is 12 long and gets 15 spaces, and the
// second line of its help is indented by 27.
TEST(SuiteOptionsTest, HelpShowsThemAfterTheHarnessesOwnAndBeforeHelp) {
  SuiteOptions suite;
  const std::string help = UsageText("razada_zeze", {}, suite.table);
  EXPECT_NE(help.find("\n  --fail-fast              start no new case after the first failure\n"
                      "  --rewrite                rewrite the shared files\n"
                      "  --keep DIR               keep what a failed case made in\n"
                      "                           DIR\n"
                      "  -h, --help               print this text\n"),
            std::string::npos)
      << help;
}

// Entries that begin with a line feed must start a line of the help. "  --color auto|always|never"
// already fills the 27 characters before the help column, so its description begins on the next
// line.
TEST(OptionsTest, HelpDescribesEveryOptionWithItsDefault) {
  const std::string help = UsageText("razada_zeze");
  for (std::string_view entry :
       {"\n  --exact                  a FILTER", "\n  --skip PATTERN           leave out",
        "\n  --timeout SECONDS        bound on each child process a case runs; 0 for none\n"
        "                           (default: 60)\n",
        "\n  --max-output BYTES       how much of each output stream of a child is kept;",
        "0 for no\n                           limit (default: 268435456, 256 MiB)\n",
        "\n  --color auto|always|never\n                           colour in the",
        "\n  --repeat N               run the selection N times",
        "\n  --seed S                 the seed of --shuffle (default: drawn at random and\n"
        "                           printed)\n",
        "\n  -h, --help               print this text\n"}) {
    EXPECT_NE(help.find(entry), std::string::npos) << entry << "\n" << help;
  }
}

// The suite's text comes with its own line feed, and the harness's first variable must follow with
// no empty line between them.
TEST(OptionsTest, HelpNamesTheSuitesOwnVariablesFirst) {
  const std::string help = UsageText("razada_zeze", "  DEZE_BINARY              the tool\n");
  EXPECT_NE(help.find("\nEnvironment:\n  DEZE_BINARY              the tool\n  TEST_TOTAL_SHARDS"),
            std::string::npos)
      << help;
}

// Both spellings of a value, "--skip list" and "--skip=unknown", are mixed on purpose. An option
// takes just one argument as its value: "list" belongs to --skip, and "fork" after it is a filter
// again. The word "list" as a value is also not confused with the flag --list.
TEST(OptionsTest, FiltersAndOptionsInAnyOrder) {
  const Options options = Parse({"golden", "--exact", "--skip", "list", "fork", "--skip=unknown",
                                 "--test-threads", "3", "--timeout=0", "--list", "--format",
                                 "terse", "--nocapture", "--report-time", "--include-ignored"});
  EXPECT_EQ(options.filters, (std::vector<std::string>{"golden", "fork"}));
  EXPECT_EQ(options.skips, (std::vector<std::string>{"list", "unknown"}));
  EXPECT_TRUE(options.exact);
  EXPECT_TRUE(options.list);
  EXPECT_TRUE(options.nocapture);
  EXPECT_TRUE(options.report_time);
  EXPECT_EQ(options.ignored, IgnoredCases::kRunToo);
  EXPECT_EQ(options.format, OutputFormat::kTerse);
  EXPECT_EQ(options.test_threads, 3);
  EXPECT_EQ(options.timeout_seconds, 0);
}

TEST(OptionsTest, MaxOutputTakesAnyByteCountAndZeroForNone) {
  EXPECT_EQ(Parse({"--max-output", "0"}).max_output_bytes, 0u);
  EXPECT_EQ(Parse({"--max-output=1000"}).max_output_bytes, 1000u);
  // The value equals the maximum of std::size_t where that type has 64 bits, so this check assumes
  // such a platform.
  EXPECT_EQ(Parse({"--max-output", "18446744073709551615"}).max_output_bytes,
            std::numeric_limits<std::size_t>::max());
}

// The "--" itself is dropped and not kept as a filter. After it "--list" leaves the flag unset,
// and "-x", an unknown option elsewhere, is accepted; --ignored before it still counts as an
// option.
TEST(OptionsTest, EverythingAfterDoubleDashIsAFilter) {
  const Options options = Parse({"--ignored", "--", "--list", "-x"});
  EXPECT_EQ(options.filters, (std::vector<std::string>{"--list", "-x"}));
  EXPECT_FALSE(options.list);
  EXPECT_EQ(options.ignored, IgnoredCases::kRunOnly);
}

TEST(OptionsTest, FormatsAndHelp) {
  EXPECT_EQ(Parse({"--format=json"}).format, OutputFormat::kJson);
  EXPECT_EQ(Parse({"--format", "pretty"}).format, OutputFormat::kPretty);
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"-h"}).help);
}

// One refused command line with the whole message expected for it. The name has to be unique in
// the table and made of letters, digits and underscores, since GoogleTest builds the test's name
// from it.
struct BadCommandLine {
  std::string_view name;  // the row's test name
  std::vector<std::string_view> args;
  std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing row would be shown as a dump of the object's bytes.
void PrintTo(const BadCommandLine& bad, std::ostream* out) { *out << bad.message; }

// Holds no state; it exists to make each row a test that can be run and reported alone.
class BadCommandLineTest : public testing::TestWithParam<BadCommandLine> {};

TEST_P(BadCommandLineTest, IsRejectedWithItsCause) {
  try {
    Parse(GetParam().args);
    // Reached when parsing did not throw. FAIL returns from the test at once, and an exception of
    // another type is not caught here, so it fails the test as well.
    FAIL() << "accepted";
  } catch (const UsageError& error) {
    EXPECT_EQ(error.what(), GetParam().message);
  }
}

// Number rows sit at the edges of their ranges: 0 is refused for --test-threads and --repeat,
// which start at 1, and 18446744073709551616 is one above the 64-bit maximum. "-1" after --timeout
// is read as its value, not as an unknown option, and "4x" shows that the whole text must be a
// number. Options that exclude each other are tried in both orders with the same message.
// --until-fail is refused without --repeat and also with an explicit "--repeat 1", as one run
// leaves nothing to stop early.
INSTANTIATE_TEST_SUITE_P(
    Options, BadCommandLineTest,
    testing::Values(
        BadCommandLine{"unknown_long_option", {"--bogus"}, "unknown option: --bogus"},
        BadCommandLine{"unknown_short_option", {"-x"}, "unknown option: -x"},
        BadCommandLine{"skip_without_value", {"--skip"}, "missing value for --skip"},
        BadCommandLine{
            "test_threads_without_value", {"--test-threads"}, "missing value for --test-threads"},
        BadCommandLine{"test_threads_zero",
                       {"--test-threads", "0"},
                       "invalid value for --test-threads: \"0\" (expected a whole number from 1 "
                       "to 2147483647)"},
        BadCommandLine{"test_threads_not_a_number",
                       {"--test-threads=two"},
                       "invalid value for --test-threads: \"two\" (expected a whole number from "
                       "1 to 2147483647)"},
        BadCommandLine{"test_threads_trailing_letter",
                       {"--test-threads", "4x"},
                       "invalid value for --test-threads: \"4x\" (expected a whole number from "
                       "1 to 2147483647)"},
        BadCommandLine{"timeout_negative",
                       {"--timeout", "-1"},
                       "invalid value for --timeout: \"-1\" (expected a whole number from 0 to "
                       "2147483647)"},
        BadCommandLine{"timeout_too_large",
                       {"--timeout", "99999999999"},
                       "invalid value for --timeout: \"99999999999\" (expected a whole number "
                       "from 0 to 2147483647)"},
        BadCommandLine{"max_output_negative",
                       {"--max-output", "-1"},
                       "invalid value for --max-output: \"-1\" (expected a whole number from 0 "
                       "to 18446744073709551615)"},
        BadCommandLine{"max_output_with_unit",
                       {"--max-output", "1MiB"},
                       "invalid value for --max-output: \"1MiB\" (expected a whole number from "
                       "0 to 18446744073709551615)"},
        BadCommandLine{"max_output_too_large",
                       {"--max-output", "18446744073709551616"},
                       "invalid value for --max-output: \"18446744073709551616\" (expected a "
                       "whole number from 0 to 18446744073709551615)"},
        BadCommandLine{"format_unknown",
                       {"--format", "xml"},
                       "invalid value for --format: \"xml\" (expected pretty, terse or json)"},
        BadCommandLine{"exact_with_value", {"--exact=yes"}, "option --exact takes no value"},
        BadCommandLine{"ignored_and_include_ignored",
                       {"--ignored", "--include-ignored"},
                       "--ignored and --include-ignored cannot be given together"},
        BadCommandLine{"include_ignored_and_ignored",
                       {"--include-ignored", "--ignored"},
                       "--ignored and --include-ignored cannot be given together"},
        BadCommandLine{"color_unknown",
                       {"--color", "yes"},
                       "invalid value for --color: \"yes\" (expected auto, always or never)"},
        BadCommandLine{"repeat_zero",
                       {"--repeat", "0"},
                       "invalid value for --repeat: \"0\" (expected a whole number from 1 to "
                       "2147483647)"},
        BadCommandLine{"seed_negative",
                       {"--shuffle", "--seed", "-3"},
                       "invalid value for --seed: \"-3\" (expected a whole number from 0 to "
                       "18446744073709551615)"},
        BadCommandLine{"seed_too_large",
                       {"--shuffle", "--seed", "18446744073709551616"},
                       "invalid value for --seed: \"18446744073709551616\" (expected a whole "
                       "number from 0 to 18446744073709551615)"},
        BadCommandLine{"retries_negative",
                       {"--retries", "-1"},
                       "invalid value for --retries: \"-1\" (expected a whole number from 0 to "
                       "2147483647)"},
        BadCommandLine{
            "seed_without_shuffle", {"--seed", "5"}, "--seed is used only with --shuffle"},
        BadCommandLine{"until_fail_without_repeat",
                       {"--until-fail"},
                       "--until-fail is used with --repeat N (for a single run, --fail-fast)"},
        BadCommandLine{"until_fail_with_repeat_one",
                       {"--until-fail", "--repeat", "1"},
                       "--until-fail is used with --repeat N (for a single run, --fail-fast)"},
        BadCommandLine{"shuffle_with_value", {"--shuffle=yes"}, "option --shuffle takes no value"}),
    test_support::RowName{});

}  // namespace
}  // namespace harness
