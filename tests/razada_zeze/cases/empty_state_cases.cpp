// The cases of one subcommand against a sandbox holding nothing but the
// settings file, and how the tool reports that there is nothing there.
#include <initializer_list>
#include <string_view>
#include <utility>

#include "cases/case_steps.h"
#include "frame/golden.h"
#include "frame/sandbox_home.h"
#include "frame/text_form.h"
#include "frame/tool.h"
#include "harness/case_definition.h"

namespace cases {
namespace {

// One empty-state case: run, golden check, then (when there is one) the
// fragment that standard error must hold.
struct EmptyStateCase {
  std::string_view case_name;
  std::initializer_list<std::string_view> args;
  std::string_view run_failure_message;
  bool compare_stdout;
  std::string_view stderr_fragment;           // empty: standard error is not searched
  std::string_view fragment_failure_message;  // the whole text follows it
};

void RunEmptyStateCase(harness::RunContext& context, const EmptyStateCase& row) {
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  frame::RunResult result =
      frame::RunTool(context, ToolCommand(home.path(), row.args), row.run_failure_message);
  frame::GoldenCheck(context, row.case_name, result, row.compare_stdout);
  if (row.stderr_fragment.empty()) return;
  RequireContains(frame::TextForm(std::move(result.stderr_bytes)), row.stderr_fragment,
                  row.fragment_failure_message);
}

}  // namespace

// The run-failure texts name "zivo.zo", not deze: they are the suite's fixed
// texts, which reports and CI logs are matched against. Keep them as they are.
RZ_CASE(golden_list_empty) {
  RunEmptyStateCase(context, {
                                 .case_name = "list_empty",
                                 .args = {"list"},
                                 .run_failure_message = "failed to run zivo.zo list",
                                 .compare_stdout = true,
                                 .stderr_fragment = "No live agents.",
                                 .fragment_failure_message =
                                     "list_empty stderr should contain 'No live agents.', got: ",
                             });
}

RZ_CASE(golden_list_psyches_empty) {
  RunEmptyStateCase(context,
                    {
                        .case_name = "list_psyches_empty",
                        .args = {"list-psyches"},
                        .run_failure_message = "failed to run zivo.zo list-psyches",
                        .compare_stdout = false,
                        .stderr_fragment = "No psyche agents.",
                        .fragment_failure_message =
                            "list_psyches_empty stderr should contain 'No psyche agents.', got: ",
                    });
}

RZ_CASE(golden_clear_psyche_none) {
  RunEmptyStateCase(context, {
                                 .case_name = "clear_psyche_none",
                                 .args = {"clear-psyche", "testid"},
                                 .run_failure_message = "failed to run zivo.zo clear-psyche testid",
                                 .compare_stdout = false,
                                 .stderr_fragment = {},
                                 .fragment_failure_message = {},
                             });
}

RZ_CASE(golden_psyche_download_none) {
  RunEmptyStateCase(context,
                    {
                        .case_name = "psyche_download_none",
                        .args = {"psyche-download", "testid"},
                        .run_failure_message = "failed to run zivo.zo psyche-download testid",
                        .compare_stdout = false,
                        .stderr_fragment = "NO-CONTEXT:testid",
                        .fragment_failure_message =
                            "psyche_download_none stderr should contain 'NO-CONTEXT:testid', got: ",
                    });
}

}  // namespace cases
