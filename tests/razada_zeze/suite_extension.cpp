/*
 * Connects the harness's run to the frame's sandbox saving and golden file writing. The options
 * only fill members; Configure turns the directory and the bound into one saving object, so it
 * must come after the options are applied and before the first StartCase. StartCase hands that
 * object and the bless flag to the frame of a case, CaseEnded writes the golden updates of a
 * passed case, and RunEnded reports both kinds of output. The frames get a plain pointer to the
 * saving object, which stays owned here, so the extension has to live as long as they use it.
 */
#include "suite_extension.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/size_text.h"
#include "frame/case_frame.h"
#include "frame/tool.h"
#include "harness/assert.h"
#include "harness/byte_escape.h"
#include "harness/number_option.h"
#include "harness/usage_error.h"
#include "platform/environment.h"
#include "platform/executable_file.h"

namespace suite {
namespace {

// Accepts whatever character it is asked about, so that well-formed text is left as it is and only
// bytes that form no character are escaped.
bool AnyCharacter(char32_t) { return true; }

// A golden file's bytes, with ill-formed UTF-8 as the reversible \xHH
// escape of the other reports rather than U+FFFD: the file holds them.
std::string RenderGolden(std::string_view bytes) {
  return harness::RenderText(harness::EscapeUnheldBytes(bytes, AnyCharacter));
}

// The singular is for exactly one: 1 gives "1 copy", while 0 gives "0 copies".
std::string Count(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The saved sandboxes: each copy by name, or the folder and the count when
// they fill more than a screen; what the bound kept out.
harness::ReportSection SavedSandboxes(const frame::SandboxSaving::Summary& saved,
                                      std::uint64_t bound) {
  harness::ReportSection section{.heading = "saved sandboxes (run " + saved.run_id + "):"};
  // The named list may hold fewer paths than there are copies, and printing it then would look
  // complete when it is not. With 40 copies and 20 names, the section has the single line "40
  // copies in" and the folder, and no event for a single copy.
  if (saved.copies > saved.named.size()) {
    section.lines.push_back("    " + Count(saved.copies, "copy", "copies") + " in " +
                            saved.folder.string());
  } else {
    for (const std::filesystem::path& copy : saved.named) {
      section.lines.push_back("    " + copy.string());
      section.events.push_back(
          {.type = "sandbox", .event = "saved", .fields = {{"path", copy.string()}}});
    }
  }
  // Either count alone brings up this line, since a copy can be cut short without a case being
  // left out, and the other way round.
  if (saved.cut_short > 0 || saved.not_saved > 0) {
    section.lines.push_back("    the saved sandboxes reached their bound of " +
                            base::SizeText(static_cast<std::size_t>(bound)) + ": " +
                            Count(saved.cut_short, "copy", "copies") + " cut short, " +
                            Count(saved.not_saved, "failed case", "failed cases") + " not saved");
  }
  // The totals go out as an event in either case above, so a reader of the events learns the
  // number of copies even when they are not named.
  section.events.push_back({.type = "sandboxes",
                            .event = "saved",
                            .fields = {{"run", saved.run_id},
                                       {"folder", saved.folder.string()},
                                       {"copies", std::to_string(saved.copies)},
                                       {"cut_short", std::to_string(saved.cut_short)},
                                       {"not_saved", std::to_string(saved.not_saved)}}});
  return section;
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
       .help = "copy the sandbox of each failed case to\nDIR/<run-id>/<case> before it is "
               "removed\n(default: TEST_UNDECLARED_OUTPUTS_DIR when set)",
       .apply =
           [this](std::string_view value) {
             // An empty string would still count as a set option, and Configure would then prefer
             // it to the environment variable.
             if (value.empty()) {
               throw harness::UsageError(
                   "invalid value for --save-sandboxes: a directory is needed");
             }
             save_sandboxes_ = std::string(value);
           },
       // A rerun of a failed case is most often made to look at its sandbox.
       .kept_in_rerun = true},
      {.name = "--save-sandboxes-limit",
       .value_name = "BYTES",
       .help = "how much the saved sandboxes of a run may hold\ntogether; past it no more are "
               "saved; 0 for no\nlimit (default: " +
               std::to_string(frame::kDefaultSavedSandboxesBound) + ", 1 GiB)",
       .apply =
           [this](std::string_view value) {
             save_bound_ = harness::ParseNumber<std::uint64_t>("--save-sandboxes-limit", value);
           },
       .kept_in_rerun = true},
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
  // The variable is looked up only when the option was not given. With neither, saving_ stays
  // null, which StartCase and RunEnded read as saving being off.
  const std::optional<std::string> directory =
      save_sandboxes_ ? save_sandboxes_ : environment("TEST_UNDECLARED_OUTPUTS_DIR");
  if (!directory) return;
  // Absolute, so that the lines to paste that name a copy work from anywhere.
  std::error_code error;
  // With the error_code overload a failure comes back here and becomes a usage error that names
  // the directory, instead of a filesystem_error.
  std::filesystem::path absolute = std::filesystem::absolute(*directory, error);
  if (error) {
    throw harness::UsageError("cannot save sandboxes in " + *directory + ": " + error.message());
  }
  saving_ = std::make_unique<frame::SandboxSaving>(std::move(absolute), save_bound_);
}

std::vector<std::string> SuiteExtension::Warnings() {
  const std::string tool = frame::ToolPath();
  const std::optional<std::string> why = platform::WhyNotExecutable(tool);
  if (!why) return {};
  // Whether the variable is set changes only the wording: the reader learns whether to correct the
  // variable or to build the tool. The path and the reason are given both ways.
  const bool chosen = platform::EnvironmentValue("DEZE_BINARY").has_value();
  return {(chosen ? "DEZE_BINARY names nothing executable: "
                  : "the deze built with the suite "
                    "is missing: ") +
          tool + " (" + *why + "); every case that runs deze will fail"};
}

std::unique_ptr<harness::CaseState> SuiteExtension::StartCase(const harness::CaseRun& run) {
  frame::CaseFrame::Settings settings{.blessing = bless_};
  // A case that is meant to fail leaves nothing to look at when it does.
  if (saving_ && !run.expected_to_fail) {
    // The copy's name keeps repeated runs and retries of one case apart. A case "a" in iteration
    // 2, attempt 3 of a repeated run becomes "a-2-try3"; a first attempt that is not repeated is
    // just "a".
    settings.saving = saving_.get();
    // Each failed try is kept: a flaky failure is what the copy is for.
    settings.copy_name = std::string(run.name) +
                         (run.repeated ? "-" + std::to_string(run.iteration) : "") +
                         (run.attempt > 1 ? "-try" + std::to_string(run.attempt) : "");
  }
  return std::make_unique<frame::CaseFrame>(std::move(settings));
}

void SuiteExtension::CaseEnded(harness::CaseResult& result) {
  // The cast gives null both when the result has no state and when its state is of another type,
  // so such results are left untouched below.
  auto* frame = dynamic_cast<frame::CaseFrame*>(result.suite_state.get());
  // Golden files are blessed only from a case whose other checks all held.
  if (frame == nullptr || result.verdict != harness::Verdict::kPassed ||
      result.test_case->should_fail) {
    return;
  }
  const std::vector<frame::GoldenUpdate> updates = frame->TakeGoldenUpdates();
  try {
    // The catch covers std::runtime_error and what derives from it,
    // std::filesystem::filesystem_error included. The case had passed until now, so the verdict,
    // message and failure kind are all replaced; an exception of another type goes on to the
    // caller.
    frame::WriteGoldenFiles(updates);
  } catch (const std::runtime_error& error) {
    result.verdict = harness::Verdict::kFailed;
    result.message = error.what();
    result.failure_kind = harness::kExceptionFailure;
    // Leaving here keeps the case's updates out of written_, so RunEnded does not list them as
    // blessed.
    return;
  }
  written_.insert(written_.end(), updates.begin(), updates.end());
}

std::vector<harness::ReportSection> SuiteExtension::RunEnded() {
  std::vector<harness::ReportSection> sections;
  if (saving_) {
    const frame::SandboxSaving::Summary saved = saving_->Summarize();
    // The bound may have kept out failed cases without a single copy being made, so a count of
    // cases not saved is reason enough for the section.
    if (saved.copies > 0 || saved.not_saved > 0) {
      sections.push_back(SavedSandboxes(saved, saving_->bound()));
    }
  }
  if (written_.empty()) return sections;
  harness::ReportSection section{.heading = "blessed golden files:"};
  for (const frame::GoldenUpdate& file : written_) {
    section.lines.push_back("    " + file.file.string());
    section.lines.push_back("        old: " +
                            (file.old_bytes ? RenderGolden(*file.old_bytes) : "(none)"));
    section.lines.push_back("        new: " + RenderGolden(file.new_bytes));
    // The event carries the bytes as they are, and an absent old value as absent. The escapes and
    // the "(none)" text are only for the printed lines.
    section.events.push_back(
        {.type = "golden",
         .event = "written",
         .fields = {
             {"file", file.file.string()}, {"old", file.old_bytes}, {"new", file.new_bytes}}});
  }
  sections.push_back(std::move(section));
  return sections;
}

}  // namespace suite
