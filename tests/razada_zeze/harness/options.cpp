/*
 * Parses the command line into Options and produces the help text, both from the one table in
 * OptionTable. ParseCommandLine walks the arguments with an ArgumentReader, looks each option up
 * in that table and then among the suite's own options, and calls the entry's apply with its
 * value. Checks that involve several options wait until the whole line is read, except the clash
 * of the two ignored options. OptionDocs flattens both sets of options into one list, which
 * UsageText lays out in columns. Bad input leaves as a UsageError.
 */
#include "harness/options.h"

#include <algorithm>

#include "harness/number_option.h"

namespace harness {
namespace {

// One of `words` (listed in the message as "a, b or c"), or UsageError.
template <typename T, std::size_t N>
T ParseWord(std::string_view option, std::string_view text,
            const std::pair<std::string_view, T> (&words)[N]) {
  // The list for the message grows during the search and is dropped on a match. With three words
  // the separators are ", " and then " or ", giving "pass, warn or fail". The comparison is exact,
  // so "Pass" is refused.
  std::string expected;
  for (std::size_t index = 0; index < N; ++index) {
    if (words[index].first == text) return words[index].second;
    if (index > 0) expected += index + 1 == N ? " or " : ", ";
    expected += words[index].first;
  }
  throw UsageError("invalid value for " + std::string(option) + ": \"" + std::string(text) +
                   "\" (expected " + expected + ")");
}

void SetIgnored(Options& options, IgnoredCases ignored) {
  // kReport counts as neither option given yet. Repeating the same option passes, since the stored
  // choice equals the new one.
  if (options.ignored != IgnoredCases::kReport && options.ignored != ignored) {
    throw UsageError("--ignored and --include-ignored cannot be given together");
  }
  options.ignored = ignored;
}

// An option as the user writes it and the help shows it. `value_name` is
// empty for an option that takes no value; `help` may span several lines.
struct OptionEntry {
  std::string_view name;
  std::string_view short_name;  // empty: none
  // Besides being shown in the help, this steers parsing and completion: when it is not empty a
  // value is required, and ValueCompletion in option_docs.cpp gives "FILE", "DIR" and words joined
  // by '|' their own treatment.
  std::string_view value_name;
  // Owned text rather than a view, because some entries are put together at run time from default
  // values.
  std::string help;
  // A plain function pointer, so the lambdas in the table cannot capture; all they change is
  // reached through `options`. For an option without a value, `value` is empty.
  void (*apply)(Options& options, std::string_view value);
};

// Built on the first call and kept until the program ends, so the pointers FindOption hands out
// stay valid.
const std::vector<OptionEntry>& OptionTable() {
  // The order here is the order in the help. Line breaks in a help text are set by hand to suit
  // the column of HelpEntry. The "256 MiB" of --max-output is typed beside the number taken from
  // its constant, so the two must be changed together.
  static const std::vector<OptionEntry> table = {
      {"--exact", "", "", "a FILTER or --skip PATTERN must equal the whole name",
       [](Options& o, std::string_view) { o.exact = true; }},
      {"--skip", "", "PATTERN", "leave out cases whose name contains PATTERN (repeatable)",
       [](Options& o, std::string_view value) { o.skips.emplace_back(value); }},
      {"--list", "", "",
       "print the selected cases as \"NAME: test\" (with\n--format json as JSON objects) and run "
       "nothing",
       [](Options& o, std::string_view) { o.list = true; }},
      {"--ignored", "", "", "run only the ignored cases",
       [](Options& o, std::string_view) { SetIgnored(o, IgnoredCases::kRunOnly); }},
      {"--include-ignored", "", "", "run the ignored cases too",
       [](Options& o, std::string_view) { SetIgnored(o, IgnoredCases::kRunToo); }},
      {"--no-tests", "", "pass|warn|fail",
       "what a run with no case to run does: passes, passes\nwith a warning, or fails "
       "(default: pass)",
       [](Options& o, std::string_view value) {
         // These words must match the value name above, which the help and the completion show;
         // ParseWord does not read it.
         o.no_tests = ParseWord<NoTests>(
             "--no-tests", value,
             {{"pass", NoTests::kPass}, {"warn", NoTests::kWarn}, {"fail", NoTests::kFail}});
       }},
      {"--test-threads", "", "N",
       "how many cases run at once (default: every selected\ncase at once, at most 64)",
       [](Options& o, std::string_view value) {
         // The 1 is the lower bound and also makes the type int, so 0 is refused here although
         // --timeout accepts it.
         o.test_threads = ParseNumber("--test-threads", value, 1);
       }},
      {"--timeout", "", "SECONDS",
       "bound on each child process a case runs; 0 for none\n(default: " +
           std::to_string(kDefaultTimeoutSeconds) + ")",
       [](Options& o, std::string_view value) {
         // The lower bound defaults to 0, the value that stands for no limit; "-5" parses as an
         // int and then fails the range check.
         o.timeout_seconds = ParseNumber<int>("--timeout", value);
       }},
      {"--slow-after", "", "SECONDS",
       "note a case run that goes on longer than this, on a\nterminal and in JSON; 0 for "
       "never (default: " +
           std::to_string(kDefaultSlowAfterSeconds) + ")",
       [](Options& o, std::string_view value) {
         o.slow_after_seconds = ParseNumber<int>("--slow-after", value);
       }},
      {"--max-output", "", "BYTES",
       "how much of each output stream of a child is kept; past\nit the child is ended and the "
       "case fails; 0 for no\nlimit (default: " +
           std::to_string(kDefaultMaxOutputBytes) + ", 256 MiB)",
       [](Options& o, std::string_view value) {
         // Being unsigned, the type makes std::from_chars stop at a minus sign, so "-1" is an
         // error and does not wrap round to a huge limit.
         o.max_output_bytes = ParseNumber<std::size_t>("--max-output", value);
       }},
      {"--format", "", "pretty|terse|json", "report format (default: pretty)",
       [](Options& o, std::string_view value) {
         o.format = ParseWord<OutputFormat>("--format", value,
                                            {{"pretty", OutputFormat::kPretty},
                                             {"terse", OutputFormat::kTerse},
                                             {"json", OutputFormat::kJson}});
       }},
      {"--color", "", "auto|always|never",
       "colour in the pretty and terse reports (default: auto,\nwhich colours only a terminal)",
       [](Options& o, std::string_view value) {
         o.color = ParseWord<ColorChoice>("--color", value,
                                          {{"auto", ColorChoice::kAuto},
                                           {"always", ColorChoice::kAlways},
                                           {"never", ColorChoice::kNever}});
       }},
      {"--nocapture", "", "", "show every case's log, passed or not",
       [](Options& o, std::string_view) { o.nocapture = true; }},
      {"--report-time", "", "",
       "show each case's duration beside its result, and\nthe five slowest cases at the end",
       [](Options& o, std::string_view) { o.report_time = true; }},
      {"--junit", "", "FILE",
       "write a JUnit XML report to FILE (created, with its\ndirectories, before any case runs)",
       [](Options& o, std::string_view value) { o.junit_file = std::string(value); }},
      {"--shard", "", "INDEX/TOTAL",
       "run only shard INDEX (from 0) of TOTAL: the selected\ncases at positions INDEX, "
       "INDEX+TOTAL, ...",
       [](Options& o, std::string_view value) { o.shard = ParseShardOption(value); }},
      {"--repeat", "", "N", "run the selection N times, each case afresh every time",
       [](Options& o, std::string_view value) { o.repeat = ParseNumber("--repeat", value, 1); }},
      {"--retries", "", "N",
       "run a failed case again, afresh, up to N more times;\na pass after a failure is reported "
       "as flaky\n(default: 0)",
       [](Options& o, std::string_view value) {
         o.retries = ParseNumber<int>("--retries", value);
       }},
      {"--until-fail", "", "", "with --repeat: start no new case after the first failure",
       [](Options& o, std::string_view) { o.until_fail = true; }},
      {"--shuffle", "", "", "start the cases of each iteration in an order drawn from\nthe seed",
       [](Options& o, std::string_view) { o.shuffle = true; }},
      {"--seed", "", "S", "the seed of --shuffle (default: drawn at random and\nprinted)",
       [](Options& o, std::string_view value) {
         o.seed = ParseNumber<std::uint64_t>("--seed", value);
       }},
      {"--fail-fast", "", "", "start no new case after the first failure",
       [](Options& o, std::string_view) { o.fail_fast = true; }},
      {"--help", "-h", "", "print this text", [](Options& o, std::string_view) { o.help = true; }},
  };
  return table;
}

const OptionEntry* FindOption(std::string_view name) {
  const std::vector<OptionEntry>& table = OptionTable();
  auto found = std::find_if(table.begin(), table.end(), [name](const OptionEntry& option) {
    // The test for an empty short name keeps an empty `name` from matching the first option that
    // has none.
    return option.name == name || (!option.short_name.empty() && option.short_name == name);
  });
  return found == table.end() ? nullptr : &*found;
}

// Options that cannot go together, checked once the whole line is read.
void CheckCombinations(const Options& options) {
  if (options.seed && !options.shuffle) throw UsageError("--seed is used only with --shuffle");
  // Only the value is looked at, so an explicit --repeat 1 is refused as well. Because the check
  // runs after parsing, --until-fail may stand before or after --repeat.
  if (options.until_fail && options.repeat == 1) {
    throw UsageError("--until-fail is used with --repeat N (for a single run, --fail-fast)");
  }
  // A partial or dry run must not do what is meant for a whole run.
  for (std::string_view name : options.whole_run_options) {
    // The name comes from the suite's own option, so the message shows what the user typed; the
    // first clash found is the one reported.
    const std::string given = std::string(name) + " cannot be given together with ";
    if (options.shard) throw UsageError(given + "--shard");
    if (options.ignored == IgnoredCases::kRunOnly) throw UsageError(given + "--ignored");
    if (options.list) throw UsageError(given + "--list");
  }
}

// Walks the arguments; an option's value is the next argument or follows '='.
class ArgumentReader {
 public:
  explicit ArgumentReader(std::span<const std::string_view> args) : args_(args) {}

  bool Done() const { return next_ >= args_.size(); }
  // Call only when Done() is false; there is no bounds check.
  std::string_view Next() { return args_[next_++]; }

  std::string_view ValueFor(std::string_view option, std::optional<std::string_view> inline_value) {
    // An inline value counts even when empty: "--skip=" passes an empty pattern, while "--skip" at
    // the end of the line is an error.
    if (inline_value) return *inline_value;
    if (Done()) throw UsageError("missing value for " + std::string(option));
    // The next argument is taken whatever it looks like, so "--skip --list" skips names containing
    // "--list" and lists nothing. Taking it here also moves the reader on, so the main loop does
    // not see it again.
    return Next();
  }

 private:
  std::span<const std::string_view> args_;
  std::size_t next_ = 0;
};

// "  --name VALUE" and its help, the help starting in one column for all.
std::string HelpEntry(std::string_view short_name, std::string_view name,
                      std::string_view value_name, std::string_view help) {
  // Counted in characters from the start of the line. HarnessEnvironmentHelp is aligned to the
  // same column by hand, so both have to move together.
  constexpr std::size_t kHelpColumn = 27;
  std::string left = "  ";
  if (!short_name.empty()) left += std::string(short_name) + ", ";
  left += name;
  if (!value_name.empty()) left += " " + std::string(value_name);
  // At least two spaces separate the sides. "  --test-threads N" has 18 characters and gets 9
  // spaces; "  --no-tests pass|warn|fail" has 27, so its help starts on the next line.
  left += left.size() < kHelpColumn - 1 ? std::string(kHelpColumn - left.size(), ' ')
                                        : "\n" + std::string(kHelpColumn, ' ');
  std::string entry = left;
  for (char c : help) {
    entry += c;
    // Further lines of the help are indented to the same column, so a help text should not end in
    // a newline, or a line of spaces would follow.
    if (c == '\n') entry += std::string(kHelpColumn, ' ');
  }
  return entry + "\n";
}

}  // namespace

Options ParseCommandLine(std::span<const std::string_view> args,
                         std::span<const SuiteOption> suite_options) {
  Options options;
  bool only_filters_follow = false;
  ArgumentReader reader(args);
  while (!reader.Done()) {
    std::string_view arg = reader.Next();
    // A lone "-" is a filter, not an option. After "--" even "--list" is one, which is how a name
    // starting with a dash can be selected.
    if (only_filters_follow || arg == "-" || !arg.starts_with("-")) {
      options.filters.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      only_filters_follow = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    // Only long options split at '=', and at the first one: "--skip=a=b" gives the value "a=b".
    // "-h=x" stays whole and ends as an unknown option.
    if (std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      name = arg.substr(0, equals);
      inline_value = arg.substr(equals + 1);
    }
    // The harness's table is searched first, so a suite option with the same name as one of its
    // entries is not reached.
    if (const OptionEntry* option = FindOption(name)) {
      if (option->value_name.empty()) {
        if (inline_value) throw UsageError("option " + std::string(name) + " takes no value");
        // --help is merely noted like other flags: parsing goes on, and a later bad argument still
        // throws.
        option->apply(options, {});
      } else {
        option->apply(options, reader.ValueFor(name, inline_value));
      }
      continue;
    }
    const auto suite_option =
        std::find_if(suite_options.begin(), suite_options.end(),
                     [name](const SuiteOption& option) { return option.name == name; });
    if (suite_option == suite_options.end()) {
      throw UsageError("unknown option: " + std::string(arg));
    }
    std::string_view value;
    if (suite_option->value_name.empty()) {
      if (inline_value) throw UsageError("option " + std::string(name) + " takes no value");
    } else {
      value = reader.ValueFor(name, inline_value);
    }
    // A flag passes the empty value on. The suite's callback runs as soon as its option is read,
    // before the combinations are checked, so it may have run even when this function then throws.
    suite_option->apply(value);
    if (suite_option->kept_in_rerun) {
      // Given twice, the last value holds, as for the option itself.
      std::erase_if(options.rerun_options, [name](const auto& kept) { return kept.first == name; });
      // After "--x=1 --x=2" one entry with 2 is left, placed where the second one came.
      options.rerun_options.emplace_back(suite_option->name, value);
    }
    // Listed once however often it is given; CheckCombinations goes through this list.
    if (suite_option->whole_runs_only &&
        std::find(options.whole_run_options.begin(), options.whole_run_options.end(), name) ==
            options.whole_run_options.end()) {
      options.whole_run_options.push_back(suite_option->name);
    }
  }
  CheckCombinations(options);
  return options;
}

std::vector<OptionDoc> OptionDocs(std::span<const SuiteOption> suite_options) {
  std::vector<OptionDoc> docs;
  for (const OptionEntry& option : OptionTable()) {
    // Held back here and added last, so that --help closes the list after the suite's options as
    // well.
    if (option.name == "--help") continue;
    docs.push_back({option.name, option.short_name, option.value_name, option.help});
  }
  for (const SuiteOption& option : suite_options) {
    docs.push_back({option.name, {}, option.value_name, option.help});
  }
  // Dereferenced without a null check, which holds as long as the table has an entry named
  // "--help".
  const OptionEntry& help = *FindOption("--help");
  docs.push_back({help.name, help.short_name, help.value_name, help.help});
  return docs;
}

std::string UsageText(std::string_view program, std::string_view environment_help,
                      std::span<const SuiteOption> suite_options) {
  std::string text = "Usage: ";
  text += program;
  text += R"( [OPTIONS] [FILTER...]

Runs the cases whose name contains any FILTER; all cases when none is given.

Options:
)";
  for (const OptionDoc& option : OptionDocs(suite_options)) {
    text += HelpEntry(option.short_name, option.name, option.value_name, option.help);
  }
  text += "\nEnvironment:\n";
  // Must end in a newline when not empty, or its last line would run into the first of the
  // harness's own variables.
  text += environment_help;
  text += HarnessEnvironmentHelp();
  text += "\n";
  text += ExitStatusHelp();
  return text;
}

// The returned view refers to a string literal, so it stays valid for the whole run; the same goes
// for ExitStatusHelp.
std::string_view HarnessEnvironmentHelp() {
  return R"(  TEST_TOTAL_SHARDS, TEST_SHARD_INDEX
                           shard as --shard does (--shard wins)
  GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX
                           the same, when the two above are not set
  TEST_SHARD_STATUS_FILE, GTEST_SHARD_STATUS_FILE
                           created to show that the suite shards
  TESTBRIDGE_TEST_ONLY     a filter a case's name must match as well
  XML_OUTPUT_FILE          also write the JUnit XML report there
  TEST_PREMATURE_EXIT_FILE created at the start, removed at a normal end
  NO_COLOR                 set and not empty: no colour with --color auto
  CLICOLOR_FORCE           set and not 0: colour with --color auto, also
                           when the report does not go to a terminal
  GITHUB_ACTIONS           true: also an annotation per failed case on
                           standard error, as GitHub Actions reads them
)";
}

// Shared by the help and the manual page, so both give the same statuses. Those for signals follow
// the shell's custom of 128 plus the signal number: 130 for SIGINT (2), 143 for SIGTERM (15) and
// 129 for SIGHUP (1).
std::string_view ExitStatusHelp() {
  return R"(Exit status: 0 when every selected case passed, 101 when a case failed,
the report could not be written or, with --no-tests fail, no case was to
run, 2 for a bad command line or environment, 130, 143 or 129 when
interrupted by SIGINT, SIGTERM or SIGHUP.
)";
}

}  // namespace harness
