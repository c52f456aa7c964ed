// The cases of the agent registry seeded (or none), `live pick-spec` run in
// the repo directory, and the JSON document it prints read member by member.
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cases/agent_registry.h"
#include "cases/case_steps.h"
#include "cases/pick_spec_document.h"
#include "frame/sandbox_home.h"
#include "frame/text_form.h"
#include "frame/tool.h"
#include "harness/assert.h"
#include "harness/case_definition.h"

namespace cases {
namespace {

// Runs the tool with `args` after "live", in the repo directory of the sandbox.
frame::RunResult RunInRepo(harness::RunContext& context, const std::filesystem::path& sandbox_home,
                           std::initializer_list<std::string_view> args,
                           std::string_view run_failure_message) {
  frame::Command command = ToolCommand(sandbox_home, args);
  // RepoDirectory only joins the path and creates nothing, so the directory has to exist by the
  // time the tool is started in it.
  command.working_directory = RepoDirectory(sandbox_home).string();
  return frame::RunTool(context, command, run_failure_message);
}

// The document on standard output; when there is none, the case ends with
// `parse_failure_message`, ": " and the reader's description.
nlohmann::json ParseStdout(const frame::RunResult& result, std::string_view parse_failure_message) {
  try {
    // `result` is const, so its bytes stay in place for the caller. A syntax fault and a number
    // out of range both arrive as the one exception type caught below.
    return ParseDocument(frame::TextForm(result.stdout_bytes));
  } catch (const nlohmann::json::exception& error) {
    harness::Fail(std::string(parse_failure_message) + ": " + harness::BoundedText(error.what()));
  }
}

// The `options` member, which must be an array. A missing member reads as
// null, so that one check refuses it and no pointer is left to dereference.
const nlohmann::json& OptionsArray(const nlohmann::json& document) {
  static const nlohmann::json kMissing;
  const nlohmann::json* member = Member(document, "options");
  const nlohmann::json& options = member != nullptr ? *member : kMissing;
  if (!options.is_array()) harness::Fail("options array");
  // The reference points into `document`, so the caller must keep that document in a variable for
  // as long as it reads the options; a temporary would leave it dangling.
  return options;
}

}  // namespace

// Nothing is seeded here beyond the repo directory, which the run needs as its working directory.
RZ_CASE(pick_spec_zero_agents_emits_prompt_new) {
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  CreateDirectories(RepoDirectory(home.path()));

  frame::RunResult result = RunInRepo(context, home.path(), {"pick-spec"}, "pick-spec failed");
  // The exit code is judged before the output is parsed, so a tool that failed is reported with
  // its standard error and not as a JSON fault.
  harness::AssertEq(result.exit_code, 0,
                    "pick-spec should exit 0; stderr=" +
                        harness::BoundedText(frame::TextForm(result.stderr_bytes)));

  // Kept in a variable because the parser and the failure message both need it; ParseStdout would
  // report the fault without the output itself.
  const std::string stdout_text = frame::TextForm(result.stdout_bytes);
  nlohmann::json document;
  try {
    document = ParseDocument(stdout_text);
  } catch (const nlohmann::json::exception& error) {
    harness::Fail("invalid JSON: " + harness::BoundedText(error.what()) +
                  " — stdout: " + harness::RenderText(stdout_text));
  }

  RequireTextMember(document, "kind", "prompt-new");
  const nlohmann::json& options = OptionsArray(document);
  // The count comes before the index: on a const array, operator[] past the end is undefined
  // behaviour, not an exception.
  harness::AssertEq(options.size(), 3, "prompt-new surfaces top-3 starters");
  RequireTextMember(options[0], "label", "repo-bug-handler");
}

RZ_CASE(pick_spec_one_offline_agent_emits_auto) {
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  SeedOneAgentRegistry(home);

  frame::RunResult result = RunInRepo(context, home.path(), {"pick-spec"}, "pick-spec failed");
  harness::AssertEq(result.exit_code, 0);
  const nlohmann::json document = ParseStdout(result, "valid JSON on auto");

  RequireTextMember(document, "kind", "auto");
  // A numeric or null `id` fails just as a wrong name does, because RequireTextMember accepts
  // strings alone.
  RequireTextMember(document, "id", "doyle");
}

RZ_CASE(pick_spec_three_offline_agents_emits_pick_sorted_by_recency) {
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  SeedThreeAgentRegistry(home);

  frame::RunResult result = RunInRepo(context, home.path(), {"pick-spec"}, "pick-spec failed");
  harness::AssertEq(result.exit_code, 0);
  const nlohmann::json document = ParseStdout(result, "valid JSON on pick");

  RequireTextMember(document, "kind", "pick");
  const nlohmann::json& options = OptionsArray(document);
  // Exactly three entries make the indexes 0 to 2 below valid.
  harness::AssertEq(options.size(), 3);
  // Each label is compared at its own position, so the right three names in another order still
  // fail.
  RequireTextMember(options[0], "label", "doyle");
  RequireTextMember(options[1], "label", "todlando");
  RequireTextMember(options[2], "label", "deployah");

  // Read as an optional because the full text is not fixed here: only its ending is checked, and
  // the amount before it is left open.
  const std::optional<std::string> description = TextMember(options[0], "description");
  if (!description) harness::Fail("the first option's description is missing or not a string");
  // The leading space is part of the suffix: "2 days ago" passes, while a bare "ago" is one
  // character too short and fails.
  if (!description->ends_with(" ago")) {
    harness::Fail("description should end with ' ago': " + harness::BoundedText(*description));
  }
}

RZ_CASE(pick_spec_resolve_invalid_id_returns_error) {
  frame::SandboxHome home = frame::SandboxHome::Create(context);
  CreateDirectories(RepoDirectory(home.path()));

  frame::RunResult result =
      RunInRepo(context, home.path(), {"pick-spec", "--resolve", "../etc/passwd"},
                "pick-spec --resolve failed");
  // The refusal of the id is expected inside the document, not in the exit code, which must still
  // be 0.
  harness::AssertEq(result.exit_code, 0);
  const nlohmann::json document = ParseStdout(result, "valid JSON on resolve");

  RequireTextMember(document, "kind", "resolve");
  // Any string satisfies this, even an empty one; a missing member, null or an object does not.
  if (!TextMember(document, "error")) {
    // Two limits apply: DumpWithinDepth bounds the nesting and BoundedText the length of what is
    // shown.
    harness::Fail("invalid id should set error field; got " +
                  harness::BoundedText(DumpWithinDepth(document)));
  }
}

}  // namespace cases
