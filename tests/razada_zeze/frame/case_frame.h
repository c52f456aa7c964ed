// What the frame keeps for one run of a case beside the harness's context:
// made when the case starts by the suite's extension (suite_extension.cpp)
// from --bless and --save-sandboxes, and found through the context by the
// frame's own functions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/golden_writer.h"
#include "frame/moved_paths.h"
#include "frame/sandbox_saving.h"
#include "harness/run_context.h"

namespace frame {

class CaseFrame final : public harness::CaseState {
 public:
  struct Settings {
    // A golden comparison that fails records what the tool did instead.
    bool blessing = false;
    // Where the run keeps the sandboxes of its failed cases, which outlives
    // the case; null: this one is not copied.
    SandboxSaving* saving = nullptr;
    // The copy's name in the run's folder: "<case>", or "<case>-<iteration>",
    // and "-try<N>" after it for a try after the first (--retries).
    std::string copy_name = {};
  };

  explicit CaseFrame(Settings settings) : settings_(std::move(settings)) {}

  // The frame's state of the case that `context` serves; null when the run
  // keeps none (a suite without the extension, the frame's own tests), and
  // then nothing is blessed or saved.
  static CaseFrame* Of(const harness::RunContext& context) {
    return dynamic_cast<CaseFrame*>(context.suite_state());
  }

  bool blessing() const { return settings_.blessing; }
  void RecordGoldenUpdate(GoldenUpdate update) { golden_updates_.push_back(std::move(update)); }
  std::vector<GoldenUpdate> TakeGoldenUpdates() { return std::exchange(golden_updates_, {}); }

  SandboxSaving* saving() const { return settings_.saving; }
  const std::string& copy_name() const { return settings_.copy_name; }
  // Where the case's sandbox is copied before it is removed when the case
  // fails; nothing: it is not.
  std::optional<std::filesystem::path> sandbox_copy() const {
    if (settings_.saving == nullptr) return std::nullopt;
    return settings_.saving->folder() / settings_.copy_name;
  }
  MovedPaths& moved_paths() { return moved_paths_; }
  const MovedPaths& moved_paths() const { return moved_paths_; }

 private:
  Settings settings_;
  std::vector<GoldenUpdate> golden_updates_;
  MovedPaths moved_paths_;
};

}  // namespace frame
