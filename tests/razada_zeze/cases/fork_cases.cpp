// The cases of `fork` run from a directory inside the sandbox, and how the
// tool refuses a fork that cannot be done.
#include <initializer_list>
#include <string_view>
#include <utility>

#include "cases/case_steps.h"
#include "frame/sandbox_home.h"
#include "frame/text_form.h"
#include "frame/tool.h"
#include "harness/assert.h"
#include "harness/case_definition.h"

namespace cases {
namespace {

// One refused fork: exit code 1 and a marker on standard error.
struct RefusedForkCase {
  std::initializer_list<std::string_view> args;
  std::string_view stderr_fragment;
  std::string_view fragment_failure_message;  // the whole text follows it
};

void RunRefusedForkCase(harness::RunContext& context, const RefusedForkCase& row) {
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  const auto repo = RepoDirectory(home.path());
  CreateDirectories(repo);

  frame::Command command = ToolCommand(home.path(), row.args);
  command.working_directory = repo.string();
  frame::RunResult result = frame::RunTool(context, command, "fork");
  harness::AssertEq(result.exit_code, 1);
  RequireContains(frame::TextForm(std::move(result.stderr_bytes)), row.stderr_fragment,
                  row.fragment_failure_message);
}

}  // namespace

RZ_CASE(fork_no_context_exits_1) {
  RunRefusedForkCase(context,
                     {
                         .args = {"fork", "ghost-src", "ghost-new"},
                         .stderr_fragment = "NO_CONTEXT:ghost-src",
                         .fragment_failure_message =
                             "fork_no_context stderr should contain 'NO_CONTEXT:ghost-src', got: ",
                     });
}

RZ_CASE(fork_invalid_src_id_rejected) {
  RunRefusedForkCase(context,
                     {
                         .args = {"fork", "../etc/passwd", "safe-new"},
                         .stderr_fragment = "INVALID_SRC:",
                         .fragment_failure_message =
                             "fork_invalid_src stderr should contain 'INVALID_SRC:', got: ",
                     });
}

}  // namespace cases
