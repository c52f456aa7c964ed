// What this suite adds to its harness (harness/extension.h): --bless, which
// writes what the tool did into the golden files of the cases that fail
// only on them, and --save-sandboxes, which copies the sandbox of each
// failed case before it is removed, into a folder of the run's own, within
// a bound for the whole run (--save-sandboxes-limit). The frame does the work (CaseFrame);
// this is where the harness hands it the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/golden_writer.h"
#include "frame/sandbox_saving.h"
#include "harness/extension.h"

namespace suite {

class SuiteExtension final : public harness::Extension {
 public:
  // The lines of --help about the variable it reads.
  static std::string_view EnvironmentHelp();

  std::vector<harness::SuiteOption> Options() override;
  void Configure(const harness::EnvironmentLookup& environment) override;
  // A tool path that names nothing the cases could run.
  std::vector<std::string> Warnings() override;
  std::unique_ptr<harness::CaseState> StartCase(const harness::CaseRun& run) override;
  // Writes the golden files of a case that passed while blessing, on the
  // harness's thread, so that no two cases write at once; a file that
  // cannot be written fails the case.
  void CaseEnded(harness::CaseResult& result) override;
  // The golden files written, with their old and new bytes; the sandboxes
  // saved.
  std::vector<harness::ReportSection> RunEnded() override;

 private:
  bool bless_ = false;
  std::optional<std::string> save_sandboxes_;  // DIR of --save-sandboxes
  std::uint64_t save_bound_ = frame::kDefaultSavedSandboxesBound;
  // In DIR (absolute: the option's, or the runner's); null when not saving.
  std::unique_ptr<frame::SandboxSaving> saving_;
  std::vector<frame::GoldenUpdate> written_;  // in the order written
};

}  // namespace suite
