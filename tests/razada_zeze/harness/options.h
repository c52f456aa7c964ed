// The harness's command line:
//   razada_zeze [OPTIONS] [FILTER...]
// Parsing only; what the options do is up to RunMain. Each option is
// described once, in a table from which both the parser and the help text
// are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

struct Options {
  std::vector<std::string> filters;
  std::vector<std::string> skips;
  bool exact = false;
  bool list = false;
  bool help = false;
  bool nocapture = false;
  bool report_time = false;
  bool bless = false;
  IgnoredCases ignored = IgnoredCases::kReport;
  OutputFormat format = OutputFormat::kPretty;
  ColorChoice color = ColorChoice::kAuto;
  std::optional<int> test_threads;  // unset: the harness's default
  int timeout_seconds = kDefaultTimeoutSeconds;
  std::size_t max_output_bytes = kDefaultMaxOutputBytes;
  std::optional<std::string> junit_file;
  std::optional<std::string> save_sandboxes;  // DIR of --save-sandboxes
  std::optional<Shard> shard;                 // overrides the runner's shard variables
  int repeat = 1;                             // how many times the selection runs
  bool until_fail = false;                    // with repeat: no new case starts after a failure
  bool fail_fast = false;                     // no new case starts after a failure
  bool shuffle = false;  // each iteration starts its cases in an order drawn from the seed
  std::optional<std::uint64_t> seed;  // unset with shuffle: drawn at random
};

// `args` without the program name. Throws UsageError.
Options ParseCommandLine(std::span<const std::string_view> args);

// `environment_help` (lines, each ending in a line feed) joins the
// harness's own variables.
std::string UsageText(std::string_view program, std::string_view environment_help = {});

}  // namespace harness
