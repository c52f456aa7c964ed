// The fourteen `deze live` commands of the suite's cases, in case-table
// order, with the directory each runs in and what its case puts into its
// sandbox before the run. Shared by the floors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

extern char** environ;

// What a case writes into its sandbox besides .claude/settings.json.
enum class Seed {
  kNothing,
  kRepo,                // the directory repo
  kOneAgentRegistry,    // repo/.claude/LIVE_AGENT_IDS.json with one agent
  kThreeAgentRegistry,  // the same with three agents
  kTrackedContext,      // .ziv/psyches/tracked/testid.md
};

struct ToolCall {
  std::vector<std::string> args;  // after "live"
  bool in_repo;                   // runs in <home>/repo
  Seed seed;
};

inline const std::vector<ToolCall> kToolCalls = {
    {{"fork", "../etc/passwd", "safe-new"}, true, Seed::kRepo},
    {{"fork", "ghost-src", "ghost-new"}, true, Seed::kRepo},
    {{"clear-psyche", "testid"}, false, Seed::kNothing},
    {{"context-save", "testid", "inline-summary"}, false, Seed::kNothing},
    {{"list"}, false, Seed::kNothing},
    {{"list-psyches"}, false, Seed::kNothing},
    {{"psyche-download", "testid"}, false, Seed::kTrackedContext},
    {{"psyche-download", "testid"}, false, Seed::kNothing},
    {{"pulse-wait", "10"}, false, Seed::kNothing},
    {{"foobar"}, false, Seed::kNothing},
    {{"pick-spec"}, true, Seed::kOneAgentRegistry},
    {{"pick-spec", "--resolve", "../etc/passwd"}, true, Seed::kRepo},
    {{"pick-spec"}, true, Seed::kThreeAgentRegistry},
    {{"pick-spec"}, true, Seed::kRepo},
};

// This process's environment with the three home variables pointing into
// `home`, as the suite gives them to a case's tool.
inline std::vector<std::string> ChildEnvironment(const std::string& home) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    if (name != "HOME" && name != "USERPROFILE" && name != "ZIV_HOME") entries.emplace_back(text);
  }
  entries.push_back("HOME=" + home);
  entries.push_back("USERPROFILE=" + home);
  entries.push_back("ZIV_HOME=" + home + "/.ziv");
  return entries;
}

// The null-terminated array of pointers that posix_spawn takes; `texts`
// must outlive it.
inline std::vector<char*> PointerArray(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}
