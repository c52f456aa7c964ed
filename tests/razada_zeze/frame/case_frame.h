// What the frame keeps for one run of a case beside the harness's context:
// made when the case starts by the suite's extension (suite_extension.cpp)
// from --bless and --save-sandboxes, and found through the context by the
// frame's own functions.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "frame/golden_writer.h"
#include "frame/moved_paths.h"
#include "harness/run_context.h"

namespace frame {

class CaseFrame final : public harness::CaseState {
 public:
  struct Settings {
    // A golden comparison that fails records what the tool did instead.
    bool blessing = false;
    // Where the case's sandbox is copied before it is removed when the case
    // fails; nothing: it is not.
    std::optional<std::filesystem::path> sandbox_copy = std::nullopt;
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

  const std::optional<std::filesystem::path>& sandbox_copy() const {
    return settings_.sandbox_copy;
  }
  MovedPaths& moved_paths() { return moved_paths_; }
  const MovedPaths& moved_paths() const { return moved_paths_; }

 private:
  Settings settings_;
  std::vector<GoldenUpdate> golden_updates_;
  MovedPaths moved_paths_;
};

}  // namespace frame
