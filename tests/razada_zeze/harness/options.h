// The harness's command line:
//   razada_zeze [OPTIONS] [FILTER...]
// Parsing only; what the options do is up to RunMain.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

enum class OutputFormat { kPretty, kTerse, kJson };

enum class IgnoredCases {
  kReport,   // reported as ignored, not run (the default)
  kRunOnly,  // --ignored: only the ignored cases run
  kRunToo,   // --include-ignored
};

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
  std::optional<int> test_threads;  // unset: the harness's default
  int timeout_seconds = 60;
};

// A command line the harness cannot accept; what() says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `args` without the program name. Throws UsageError.
Options ParseCommandLine(std::span<const std::string_view> args);

std::string UsageText(std::string_view program);

}  // namespace harness
