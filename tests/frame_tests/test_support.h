// Shared by the frame's tests: the probe child, catching a case's failure and
// the frame's state of a case as the suite's extension makes it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/case_frame.h"
#include "frame/process.h"
#include "harness/extension.h"

namespace frame_tests {

// The probe_child program built beside the tests.
const std::string& ProbePath();

frame::Command ProbeCommand(std::vector<std::string> args);

// The rest of every line of `text` that starts with `prefix`.
std::vector<std::string> ValuesWithPrefix(std::string_view text, std::string_view prefix);

// The bytes that the probe writes for --out=N and --err=N.
std::string ProbePattern(long count);

// The message with which `body` ended the case (harness::Failure), or
// "<no failure>" when it returned.
std::string FailureMessage(const std::function<void()>& body);

// Gives every case context made with it a frame state of `settings`, as the
// suite's extension does from its options.
class CaseFrameExtension final : public harness::Extension {
 public:
  explicit CaseFrameExtension(frame::CaseFrame::Settings settings)
      : settings_(std::move(settings)) {}
  std::unique_ptr<harness::CaseState> StartCase(const harness::CaseRun&) override {
    return std::make_unique<frame::CaseFrame>(settings_);
  }

 private:
  frame::CaseFrame::Settings settings_;
};

// Sets an environment variable for the lifetime of the object, then restores
// the previous state. For single-threaded test set-up only.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);  // nullptr unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_value_;
  std::string old_value_;
};

}  // namespace frame_tests
