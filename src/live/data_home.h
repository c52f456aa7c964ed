// Where the tool keeps its data: ZIV_HOME when set and non-empty, else
// ".ziv" beneath the user's home directory. Nothing else on the disk is
// written by the commands that use it. The data home is a boundary: it may
// itself be a symbolic link, but below it no link is followed, so nothing
// outside it is ever read, written or removed through it.
#pragma once

#include <filesystem>
#include <stdexcept>

#include "live/id_directory.h"

namespace deze::live {

// Neither ZIV_HOME nor a home directory is set.
class NoDataHomeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::filesystem::path ResolveDataHome();

// psyches/tracked/<id>.md: the saved context of each psyche agent.
IdDirectory TrackedContexts(const std::filesystem::path& data_home);

// live/<id>: one marker file per live agent, created by the agent's session
// when it starts and removed when it ends.
IdDirectory LiveAgentMarkers(const std::filesystem::path& data_home);

}  // namespace deze::live
