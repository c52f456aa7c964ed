// The cases of the tracked context of a psyche, which the tool saves, or
// prints after the case laid it into the sandbox.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "cases/case_steps.h"
#include "frame/golden.h"
#include "frame/sandbox_home.h"
#include "frame/text_form.h"
#include "frame/tool.h"
#include "harness/assert.h"
#include "harness/case_definition.h"

namespace cases {
namespace {

// Where the tool keeps the tracked contexts, beneath the sandbox home.
std::filesystem::path TrackedRelative() {
  return std::filesystem::path(".ziv") / "psyches" / "tracked";
}

std::filesystem::path TrackedDirectory(const std::filesystem::path& sandbox_home) {
  return sandbox_home / TrackedRelative();
}

}  // namespace

RZ_CASE(golden_context_save) {
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  frame::RunResult result = frame::RunTool(
      context, ToolCommand(home.path(), {"context-save", "testid", "inline-summary"}),
      "context-save failed");
  frame::GoldenCheck(context, "context_save", result, /*compare_stdout=*/false);

  const std::optional<std::string> text =
      ReadUtf8SandboxFile(home.path(), TrackedRelative() / "testid.md");
  if (!text) {
    // "ziv" without its dot is the suite's fixed text: keep it.
    harness::Fail("context-save should create ziv/psyches/tracked/testid.md");
  }
  RequireContains(*text, "inline-summary", "context file should contain 'inline-summary', got: ");
}

RZ_CASE(golden_psyche_download_exists) {
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  CreateDirectories(TrackedDirectory(home.path()));
  WriteFile(TrackedDirectory(home.path()) / "testid.md", "test context");

  frame::RunResult result = frame::RunTool(
      context, ToolCommand(home.path(), {"psyche-download", "testid"}), "psyche-download failed");
  frame::GoldenCheck(context, "psyche_download_exists", result, /*compare_stdout=*/false);
  RequireContains(frame::TextForm(std::move(result.stdout_bytes)), "test context",
                  "psyche_download_exists stdout should contain 'test context', got: ");
}

}  // namespace cases
