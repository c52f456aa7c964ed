// A directory that holds one file per agent, named "<id><suffix>". Shared by
// the tracked contexts and the live-agent markers.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "live/agent_id.h"

namespace deze::live {

class IdDirectory {
 public:
  IdDirectory(std::filesystem::path directory, std::string suffix)
      : directory_(std::move(directory)), suffix_(std::move(suffix)) {}

  std::filesystem::path PathOf(const AgentId& id) const { return directory_ / (id.text() + suffix_); }

  // Ids of the files present, sorted. Files whose names carry no valid id
  // (temporary files, strays) are not agents and are left out.
  std::vector<std::string> ListIds() const;

 private:
  std::filesystem::path directory_;
  std::string suffix_;
};

}  // namespace deze::live
