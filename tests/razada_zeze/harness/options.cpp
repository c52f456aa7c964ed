#include "harness/options.h"

#include <charconv>
#include <limits>

namespace harness {
namespace {

// A whole decimal number in [min, max], or UsageError naming the option.
int ParseNumber(std::string_view option, std::string_view text, int min, int max) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < min || value > max) {
    throw UsageError("invalid value for " + std::string(option) + ": \"" + std::string(text) +
                     "\" (expected a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ")");
  }
  return value;
}

OutputFormat ParseFormat(std::string_view text) {
  if (text == "pretty") return OutputFormat::kPretty;
  if (text == "terse") return OutputFormat::kTerse;
  if (text == "json") return OutputFormat::kJson;
  throw UsageError("invalid value for --format: \"" + std::string(text) +
                   "\" (expected pretty, terse or json)");
}

// Walks the arguments; an option's value is the next argument or follows '='.
class ArgumentReader {
 public:
  explicit ArgumentReader(std::span<const std::string_view> args) : args_(args) {}

  bool Done() const { return next_ >= args_.size(); }
  std::string_view Next() { return args_[next_++]; }

  std::string_view ValueFor(std::string_view option, std::optional<std::string_view> inline_value) {
    if (inline_value) return *inline_value;
    if (Done()) throw UsageError("missing value for " + std::string(option));
    return Next();
  }

 private:
  std::span<const std::string_view> args_;
  std::size_t next_ = 0;
};

}  // namespace

Options ParseCommandLine(std::span<const std::string_view> args) {
  Options options;
  bool ignored = false;
  bool include_ignored = false;
  bool only_filters_follow = false;
  ArgumentReader reader(args);
  while (!reader.Done()) {
    std::string_view arg = reader.Next();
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
    if (std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      name = arg.substr(0, equals);
      inline_value = arg.substr(equals + 1);
    }
    auto takes_no_value = [&] {
      if (inline_value) throw UsageError("option " + std::string(name) + " takes no value");
    };
    if (name == "--exact") {
      takes_no_value();
      options.exact = true;
    } else if (name == "--list") {
      takes_no_value();
      options.list = true;
    } else if (name == "--help" || name == "-h") {
      takes_no_value();
      options.help = true;
    } else if (name == "--nocapture") {
      takes_no_value();
      options.nocapture = true;
    } else if (name == "--report-time") {
      takes_no_value();
      options.report_time = true;
    } else if (name == "--ignored") {
      takes_no_value();
      ignored = true;
    } else if (name == "--include-ignored") {
      takes_no_value();
      include_ignored = true;
    } else if (name == "--skip") {
      options.skips.emplace_back(reader.ValueFor(name, inline_value));
    } else if (name == "--format") {
      options.format = ParseFormat(reader.ValueFor(name, inline_value));
    } else if (name == "--test-threads") {
      options.test_threads = ParseNumber(name, reader.ValueFor(name, inline_value), 1,
                                         std::numeric_limits<int>::max());
    } else if (name == "--timeout") {
      options.timeout_seconds = ParseNumber(name, reader.ValueFor(name, inline_value), 0,
                                            std::numeric_limits<int>::max());
    } else if (name == "--junit") {
      options.junit_file = std::string(reader.ValueFor(name, inline_value));
    } else if (name == "--shard") {
      options.shard = ParseShardOption(reader.ValueFor(name, inline_value));
    } else {
      throw UsageError("unknown option: " + std::string(arg));
    }
  }
  if (ignored && include_ignored) {
    throw UsageError("--ignored and --include-ignored cannot be given together");
  }
  if (ignored) options.ignored = IgnoredCases::kRunOnly;
  if (include_ignored) options.ignored = IgnoredCases::kRunToo;
  return options;
}

std::string UsageText(std::string_view program) {
  std::string text = "Usage: ";
  text += program;
  text += R"( [OPTIONS] [FILTER...]

Runs the cases whose name contains any FILTER; all cases when none is given.

Options:
  --exact                  a FILTER or --skip PATTERN must equal the whole name
  --skip PATTERN           leave out cases whose name contains PATTERN (repeatable)
  --list                   print the selected cases as "NAME: test" and run nothing
  --ignored                run only the ignored cases
  --include-ignored        run the ignored cases too
  --test-threads N         how many cases run at once (default: every selected
                           case at once, at most 64)
  --timeout SECONDS        bound on each child process a case runs; 0 for none
                           (default: 60)
  --format pretty|terse|json
                           report format (default: pretty)
  --nocapture              show every case's log, passed or not
  --report-time            show each case's duration beside its result
  --junit FILE             write a JUnit XML report to FILE after the run
  --shard INDEX/TOTAL      run only shard INDEX (from 0) of TOTAL: the selected
                           cases at positions INDEX, INDEX+TOTAL, ...
  -h, --help               print this text

Environment:
  TEST_TOTAL_SHARDS, TEST_SHARD_INDEX
                           shard as --shard does (--shard wins)
  GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX
                           the same, when the two above are not set
  TEST_SHARD_STATUS_FILE, GTEST_SHARD_STATUS_FILE
                           created to show that the suite shards
  TESTBRIDGE_TEST_ONLY     one more FILTER
  XML_OUTPUT_FILE          also write the JUnit XML report there
  TEST_PREMATURE_EXIT_FILE created at the start, removed at a normal end

Exit status: 0 when every selected case passed, 101 when a case failed or
the report could not be written, 2 for a bad command line or environment,
130 or 143 when interrupted by SIGINT or SIGTERM.
)";
  return text;
}

}  // namespace harness
