// The cases of a command line the tool must refuse: a subcommand that does
// not exist and a pulse period below the minimum.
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

RZ_CASE(golden_unknown_cmd) {
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  frame::RunResult result = frame::RunTool(context, ToolCommand(home.path(), {"foobar"}),
                                           "failed to run deze live foobar");
  harness::AssertEq(result.exit_code, 2,
                    "unknown subcommand should exit 2 (the argument parser's exit code for a "
                    "usage error)");

  const frame::ByteBuffer text = frame::TextForm(std::move(result.stderr_bytes));
  RequireContains(text, "foobar", "unknown_cmd stderr should mention 'foobar', got: ");
  if (text.find("unrecognized subcommand") == std::string::npos) {
    RequireContains(text, "Usage", "unknown_cmd stderr should contain usage info, got: ");
  }
}

RZ_CASE(golden_pulse_wait_too_short) {
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  // "zivo.zo" is right: the suite's fixed run-failure text.
  frame::RunResult result = frame::RunTool(context, ToolCommand(home.path(), {"pulse-wait", "10"}),
                                           "failed to run zivo.zo pulse-wait 10");
  frame::GoldenCheck(context, "pulse_wait_too_short", result, /*compare_stdout=*/false);
  RequireContains(frame::TextForm(std::move(result.stderr_bytes)),
                  "Minimum pulse period is 60 seconds",
                  "pulse_wait_too_short stderr should contain minimum period message, got: ");
}

}  // namespace cases
