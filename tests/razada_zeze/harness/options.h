// The harness's command line:
//   razada_zeze [OPTIONS] [FILTER...]
// Parsing only; what the options do is up to RunMain. Each option is
// described once, in a table from which both the parser and the help text
// are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/run_context.h"
#include "harness/shard.h"
#include "harness/usage_error.h"

namespace harness {

enum class OutputFormat { kPretty, kTerse, kJson };

enum class IgnoredCases {
  kReport,   // reported as ignored, not run (the default)
  kRunOnly,  // --ignored: only the ignored cases run
  kRunToo,   // --include-ignored
};

enum class ColorChoice {
  kAuto,  // colour when the report goes to a terminal, unless the environment says otherwise
  kAlways,
  kNever,
};

// What a run that has no case to run means (--no-tests).
enum class NoTests {
  kPass,  // it passes, as a run whose cases all passed (the default)
  kWarn,  // it passes, with a warning on standard error
  kFail,  // it fails
};

// When a case run that goes on gets a note of its own, when --slow-after
// does not say: well before the default time bound, so the note can appear.
inline constexpr int kDefaultSlowAfterSeconds = 20;

struct Options {
  std::vector<std::string> filters;
  std::vector<std::string> skips;
  bool exact = false;
  bool list = false;
  bool help = false;
  bool nocapture = false;
  bool report_time = false;
  IgnoredCases ignored = IgnoredCases::kReport;
  OutputFormat format = OutputFormat::kPretty;
  ColorChoice color = ColorChoice::kAuto;
  std::optional<int> test_threads;  // unset: the harness's default
  int timeout_seconds = kDefaultTimeoutSeconds;
  int slow_after_seconds = kDefaultSlowAfterSeconds;
  std::size_t max_output_bytes = kDefaultMaxOutputBytes;
  std::optional<std::string> junit_file;
  std::optional<Shard> shard;  // overrides the runner's shard variables
  int repeat = 1;              // how many times the selection runs
  int retries = 0;             // how many more tries a failed case run gets
  bool until_fail = false;     // with repeat: no new case starts after a failure
  bool fail_fast = false;      // no new case starts after a failure
  bool shuffle = false;        // each iteration starts its cases in an order drawn from the seed
  std::optional<std::uint64_t> seed;  // unset with shuffle: drawn at random
  NoTests no_tests = NoTests::kPass;
  // The suite's options that were given and are meant for whole runs only.
  std::vector<std::string_view> whole_run_options;
  // The suite's options that were given and that a rerun keeps, with their
  // values, in the order given.
  std::vector<std::pair<std::string_view, std::string>> rerun_options;
};

// An option that the suite adds to the harness's own (Extension::Options).
struct SuiteOption {
  std::string_view name = {};        // "--name"
  std::string_view value_name = {};  // empty: it takes no value
  std::string help = {};             // may span several lines
  // Takes the option's value (empty when it takes none); throws UsageError.
  std::function<void(std::string_view value)> apply = {};
  // What it does is meant for a whole run (it rewrites shared files from
  // what the run saw): it cannot be given with --shard, --ignored or --list,
  // nor while the runner's variables shard the suite.
  bool whole_runs_only = false;
  // The rerun line of the failed cases gives it again, with its value.
  bool kept_in_rerun = false;
};

// `args` without the program name; the suite's options are applied as they
// come. Throws UsageError.
Options ParseCommandLine(std::span<const std::string_view> args,
                         std::span<const SuiteOption> suite_options = {});

// An option as --help, the manual page and the completion describe it.
struct OptionDoc {
  std::string_view name;        // "--name"
  std::string_view short_name;  // empty: none
  std::string_view value_name;  // empty: it takes no value
  std::string help;             // may span several lines
};

// Every option, in the order --help lists them: the harness's own, then the
// suite's, then --help.
std::vector<OptionDoc> OptionDocs(std::span<const SuiteOption> suite_options = {});

// The harness's own variables and the exit statuses, as --help ends.
std::string_view HarnessEnvironmentHelp();
std::string_view ExitStatusHelp();

// `environment_help` (lines, each ending in a line feed) joins the
// harness's own variables; the suite's options follow the harness's.
std::string UsageText(std::string_view program, std::string_view environment_help = {},
                      std::span<const SuiteOption> suite_options = {});

}  // namespace harness
