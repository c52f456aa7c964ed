// A stream whose reading fails is no empty stream: the case that reads it
// ends with its run-failure message and the system's description, instead of
// passing on the empty golden output of `list`.
#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "case_table.h"
#include "frame/child_wrapper.h"
#include "harness/case_call.h"
#include "platform/child_process.h"

namespace {

// Every read of stdout fails.
class FailingStdout : public platform::ChildProcess {
 public:
  explicit FailingStdout(std::unique_ptr<platform::ChildProcess> inner)
      : inner_(std::move(inner)) {}
  void WaitForActivity(std::optional<platform::RunClock::time_point> until) override {
    inner_->WaitForActivity(until);
  }
  platform::ReadOutcome Read(platform::OutputStream stream) override {
    if (stream == platform::OutputStream::kStdout)
      return platform::ReadOutcome::Error("Input/output error");
    return inner_->Read(stream);
  }
  bool Exited() override { return inner_->Exited(); }
  void EndGroup() override { inner_->EndGroup(); }
  platform::ChildEnding Finish() override { return inner_->Finish(); }

 private:
  std::unique_ptr<platform::ChildProcess> inner_;
};

const harness::TestCase& CaseNamed(std::string_view name) {
  return *std::find_if(cases::kCaseTable.begin(), cases::kCaseTable.end(),
                       [name](const harness::TestCase& entry) { return entry.name == name; });
}

TEST(ReadFailure, EndsTheCaseThatComparesTheEmptyOutput) {
  // The tool built beside the suite; its `list` output is right.
  const harness::TestCase& list_empty = CaseNamed("golden_list_empty");
  const harness::CaseResult honest = harness::CallCase(list_empty, {});
  ASSERT_EQ(honest.verdict, harness::Verdict::kPassed) << honest.message << honest.log;

  const frame::ScopedChildWrapper failing([](std::unique_ptr<platform::ChildProcess> child) {
    return std::make_unique<FailingStdout>(std::move(child));
  });
  const harness::CaseResult result = harness::CallCase(list_empty, {});
  EXPECT_EQ(result.verdict, harness::Verdict::kFailed);
  EXPECT_EQ(result.message, "failed to run zivo.zo list: Input/output error");
}

}  // namespace
