// What this suite adds to its harness (harness/extension.h): --bless, which
// writes what the tool did into the golden files of the cases that fail
// only on them, and --save-sandboxes, which copies the sandbox of each
// failed case before it is removed. The frame does the work (CaseFrame);
// this is where the harness hands it the run.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/golden_writer.h"
#include "harness/extension.h"

namespace suite {

class SuiteExtension final : public harness::Extension {
 public:
  // The lines of --help about the variable it reads.
  static std::string_view EnvironmentHelp();

  std::vector<harness::SuiteOption> Options() override;
  void Configure(const harness::EnvironmentLookup& environment) override;
  std::unique_ptr<harness::CaseState> StartCase(const harness::CaseRun& run) override;
  // Writes the golden files of a case that passed while blessing, on the
  // harness's thread, so that no two cases write at once; a file that
  // cannot be written fails the case.
  void CaseEnded(harness::CaseResult& result) override;
  // The golden files written, with their old and new bytes.
  std::vector<harness::ReportSection> RunEnded() override;

 private:
  bool bless_ = false;
  std::optional<std::string> save_sandboxes_;     // DIR of --save-sandboxes
  std::optional<std::filesystem::path> save_to_;  // absolute: the option's, or the runner's
  std::vector<frame::GoldenUpdate> written_;      // in the order written
};

}  // namespace suite
