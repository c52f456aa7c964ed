/*
 * Builds the JSON text of an agent registry and writes it under a sandbox's repo directory. The
 * text builders touch no files, and the three-agent one takes the time as an argument, so its
 * result depends on that alone; the seeding functions prepare the directory, write the text and
 * then report the file to the sandbox.
 */
#include "cases/agent_registry.h"

#include <cstdio>
#include <string_view>

#include "cases/case_steps.h"

namespace cases {
namespace {

// The values go into the JSON unescaped, so they must hold no quotes, backslashes or control
// characters.
std::string AgentEntry(std::string_view id, std::string_view last_active) {
  return std::string(R"({"id":")") + std::string(id) + R"(","last_active":")" +
         std::string(last_active) + R"("})";
}

// The entries come already joined by commas. "last_used" is fixed to "doyle", so the entries
// should include that agent.
std::string RegistryText(std::string_view entries) {
  return std::string(R"({"version":2,"ids":[)") + std::string(entries) +
         R"(],"last_used":"doyle"})";
}

std::filesystem::path PrepareRegistryPath(const std::filesystem::path& repo_directory) {
  CreateDirectories(repo_directory / ".claude");
  return repo_directory / ".claude/LIVE_AGENT_IDS.json";
}

}  // namespace

std::string RegistryTimestamp(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  // floor rounds toward the earlier second even before 1970, where a plain duration_cast would
  // round toward zero.
  const sys_seconds whole_seconds = floor<seconds>(instant);
  const sys_days day = floor<days>(whole_seconds);
  const year_month_day date{day};
  // The day was floored too, so the remainder is at least 0 and under 24 hours, and each time
  // field stays in its usual range.
  const hh_mm_ss time{whole_seconds - day};
  char text[80];  // room for any int fields, though a 4-digit year gives 20 characters
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string OneAgentRegistryText() {
  return RegistryText(AgentEntry("doyle", "2026-05-10T14:00:00Z"));
}

std::string ThreeAgentRegistryText(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // All three times derive from the same `now`, so the gaps between them are exact. By recency the
  // order is doyle, todlando, deployah, which differs from the file order below, so a reader that
  // does not sort shows up.
  const std::string three_hours_ago = RegistryTimestamp(now - hours(3));
  const std::string one_day_ago = RegistryTimestamp(now - days(1));
  const std::string five_days_ago = RegistryTimestamp(now - days(5));
  return RegistryText(AgentEntry("deployah", five_days_ago) + "," +
                      AgentEntry("doyle", three_hours_ago) + "," +
                      AgentEntry("todlando", one_day_ago));
}

void SeedOneAgentRegistry(frame::SandboxHome& home) {
  const std::filesystem::path registry = PrepareRegistryPath(RepoDirectory(home.path()));
  WriteFile(registry, OneAgentRegistryText());
  home.NoteSeeded(registry);
}

void SeedThreeAgentRegistry(frame::SandboxHome& home) {
  const std::filesystem::path registry = PrepareRegistryPath(RepoDirectory(home.path()));
  // The ages are relative to this reading of the clock and grow as the case runs.
  WriteFile(registry, ThreeAgentRegistryText(std::chrono::system_clock::now()));
  home.NoteSeeded(registry);
}

}  // namespace cases
