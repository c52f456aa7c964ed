// A suite with an extension, run as a child by the harness's tests: the
// facts its cases note, in every report, and each hook of the extension.
//   --tally         (whole runs only) a section at the end: each case seen
//   --fail NAME     the extension fails the case NAME once it has ended
// DEMO_TALLY_HEADING, when set, is the heading of the section.
// DEMO_END_WORK_MS, when set, is how long the extension works once the
// cases have ended, as a suite's end of run may take (blessing, copying).
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/assert.h"
#include "harness/extension.h"
#include "harness/run_main.h"
#include "harness/test_case.h"
#include "harness/usage_error.h"

namespace {

using harness::CaseFact;
using harness::RunContext;

// What the extension keeps for a run of a case; its case sees it.
struct DemoState final : harness::CaseState {
  std::string name;
};

class DemoExtension final : public harness::Extension {
 public:
  std::vector<harness::SuiteOption> Options() override {
    return {{.name = "--tally",
             .help = "tally the cases at the end",
             .apply = [this](std::string_view) { tally_ = true; },
             .whole_runs_only = true},
            {.name = "--fail",
             .value_name = "NAME",
             .help = "fail the case NAME after it ended",
             .apply = [this](std::string_view value) { fail_ = std::string(value); }}};
  }

  void Configure(const harness::EnvironmentLookup& environment) override {
    heading_ = environment("DEMO_TALLY_HEADING").value_or("cases seen:");
    end_work_ = std::chrono::milliseconds(std::stoi(environment("DEMO_END_WORK_MS").value_or("0")));
  }

  std::unique_ptr<harness::CaseState> StartCase(const harness::CaseRun& run) override {
    auto state = std::make_unique<DemoState>();
    state->name = run.name;
    return state;
  }

  void CaseEnded(harness::CaseResult& result) override {
    const auto* state = dynamic_cast<const DemoState*>(result.suite_state.get());
    if (state != nullptr && state->name == fail_) {
      result.verdict = harness::Verdict::kFailed;
      result.message = "failed by the extension";
    }
    seen_.push_back(std::string(result.test_case->name) +
                    (result.verdict == harness::Verdict::kPassed ? " passed" : " failed"));
  }

  std::vector<harness::ReportSection> RunEnded() override {
    std::this_thread::sleep_for(end_work_);
    if (!tally_) return {};
    harness::ReportSection section{.heading = heading_};
    for (const std::string& seen : seen_) {
      section.lines.push_back("    " + seen);
      section.events.push_back(
          {.type = "tally", .event = "seen", .fields = {{"case", seen}, {"note", std::nullopt}}});
    }
    return {section};
  }

 private:
  bool tally_ = false;
  std::string fail_;
  std::string heading_;
  std::chrono::milliseconds end_work_{};
  std::vector<std::string> seen_;
};

// A fact that has no fields, and two of a member that has.
void NotesFacts(RunContext& context) {
  if (dynamic_cast<DemoState*>(context.suite_state()) == nullptr) harness::Fail("no state");
  context.Note({.note = "left something",
                .json_member = "left_something",
                .property_name = "left_something",
                .property_value = "true"});
  for (const char* path : {"/tmp/a", "/tmp/b\x1b[31m"}) {
    context.Note({.line = std::string("kept: ") + path + " (busy)",
                  .json_member = "kept",
                  .json_fields = {{"path", path}, {"why", "busy"}},
                  .property_name = "kept",
                  .property_value = std::string(path) + " (busy)"});
  }
}

void Passes(RunContext&) {}

constexpr std::array kCases = {
    harness::TestCase{.name = "notes_facts", .body = NotesFacts},
    harness::TestCase{.name = "passes", .body = Passes},
};

}  // namespace

int main(int argc, char** argv) {
  DemoExtension extension;
  return harness::RunMain(kCases, argc, argv, {.extension = &extension});
}
