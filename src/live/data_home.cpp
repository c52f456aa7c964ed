/*
 * Picks the data home and forms the directories of contexts and markers below it; the path from
 * ResolveDataHome is what the other two functions take.
 */
#include "live/data_home.h"

#include "platform/platform.h"

namespace deze::live {

std::filesystem::path ResolveDataHome() {
  // An unset ZIV_HOME becomes an empty one here, so both cases fall through to the user's home
  // directory.
  const std::string ziv_home = platform::GetEnvironmentVariable("ZIV_HOME").value_or("");
  if (!ziv_home.empty()) return platform::PathFromUtf8(ziv_home);
  const std::filesystem::path user_home = platform::UserHomeDirectory();
  if (user_home.empty()) {
    throw NoDataHomeError("no data home: neither ZIV_HOME nor the user's home directory is set");
  }
  return user_home / ".ziv";
}

IdDirectory TrackedContexts(const std::filesystem::path& data_home) {
  return IdDirectory(platform::Place{data_home, std::filesystem::path("psyches") / "tracked"},
                     ".md");
}

IdDirectory LiveAgentMarkers(const std::filesystem::path& data_home) {
  return IdDirectory(platform::Place{data_home, "live"}, "");
}

}  // namespace deze::live
