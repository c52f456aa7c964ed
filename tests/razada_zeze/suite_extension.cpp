#include "suite_extension.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "frame/case_frame.h"
#include "harness/assert.h"
#include "harness/byte_escape.h"
#include "harness/usage_error.h"

namespace suite {
namespace {

bool AnyCharacter(char32_t) { return true; }

// A golden file's bytes, with ill-formed UTF-8 as the reversible \xHH
// escape of the other reports rather than U+FFFD: the file holds them.
std::string RenderGolden(std::string_view bytes) {
  return harness::RenderText(harness::EscapeUnheldBytes(bytes, AnyCharacter));
}

}  // namespace

std::string_view SuiteExtension::EnvironmentHelp() {
  return "  TEST_UNDECLARED_OUTPUTS_DIR\n"
         "                           save failed cases' sandboxes there, as\n"
         "                           --save-sandboxes does (--save-sandboxes wins)\n";
}

std::vector<harness::SuiteOption> SuiteExtension::Options() {
  return {
      {.name = "--save-sandboxes",
       .value_name = "DIR",
       .help = "copy the sandbox of each failed case to\nDIR/<case> before it is removed "
               "(default:\nTEST_UNDECLARED_OUTPUTS_DIR when set)",
       .apply =
           [this](std::string_view value) {
             if (value.empty()) {
               throw harness::UsageError(
                   "invalid value for --save-sandboxes: a directory is needed");
             }
             save_sandboxes_ = std::string(value);
           }},
      // Blessing rewrites shared files from what a whole run saw: a partial
      // or dry run must not.
      {.name = "--bless",
       .help = "write what the tool did into the golden files of the\nselected cases that fail "
               "only on them",
       .apply = [this](std::string_view) { bless_ = true; },
       .whole_runs_only = true},
  };
}

void SuiteExtension::Configure(const harness::EnvironmentLookup& environment) {
  const std::optional<std::string> directory =
      save_sandboxes_ ? save_sandboxes_ : environment("TEST_UNDECLARED_OUTPUTS_DIR");
  if (!directory) return;
  // Absolute, so that the lines to paste that name a copy work from anywhere.
  std::error_code error;
  save_to_ = std::filesystem::absolute(*directory, error);
  if (error) {
    throw harness::UsageError("cannot save sandboxes in " + *directory + ": " + error.message());
  }
}

std::unique_ptr<harness::CaseState> SuiteExtension::StartCase(const harness::CaseRun& run) {
  frame::CaseFrame::Settings settings{.blessing = bless_};
  // A case that is meant to fail leaves nothing to look at when it does.
  if (save_to_ && !run.expected_to_fail) {
    settings.sandbox_copy = *save_to_ / (std::string(run.name) +
                                         (run.repeated ? "-" + std::to_string(run.iteration) : ""));
  }
  return std::make_unique<frame::CaseFrame>(std::move(settings));
}

void SuiteExtension::CaseEnded(harness::CaseResult& result) {
  auto* frame = dynamic_cast<frame::CaseFrame*>(result.suite_state.get());
  // Golden files are blessed only from a case whose other checks all held.
  if (frame == nullptr || result.verdict != harness::Verdict::kPassed ||
      result.test_case->should_fail) {
    return;
  }
  const std::vector<frame::GoldenUpdate> updates = frame->TakeGoldenUpdates();
  try {
    frame::WriteGoldenFiles(updates);
  } catch (const std::runtime_error& error) {
    result.verdict = harness::Verdict::kFailed;
    result.message = error.what();
    return;
  }
  written_.insert(written_.end(), updates.begin(), updates.end());
}

std::vector<harness::ReportSection> SuiteExtension::RunEnded() {
  if (written_.empty()) return {};
  harness::ReportSection section{.heading = "blessed golden files:"};
  for (const frame::GoldenUpdate& file : written_) {
    section.lines.push_back("    " + file.file.string());
    section.lines.push_back("        old: " +
                            (file.old_bytes ? RenderGolden(*file.old_bytes) : "(none)"));
    section.lines.push_back("        new: " + RenderGolden(file.new_bytes));
    section.events.push_back(
        {.type = "golden",
         .event = "written",
         .fields = {
             {"file", file.file.string()}, {"old", file.old_bytes}, {"new", file.new_bytes}}});
  }
  return {section};
}

}  // namespace suite
