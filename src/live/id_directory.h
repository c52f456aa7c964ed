// A directory that holds one file per agent, named "<id><suffix>", below the
// data home. Shared by the tracked contexts and the live-agent markers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "live/agent_id.h"
#include "platform/platform.h"

namespace deze::live {

// The agents of a directory, and what stands at an agent's name but is no
// regular file (a link, a directory, a FIFO): each with the message that
// refuses it, the same one that reading or removing it would give.
struct IdListing {
  std::vector<std::string> ids;  // sorted
  std::vector<std::string> refusals;
};

class IdDirectory {
 public:
  IdDirectory(platform::Place directory, std::string suffix)
      : directory_(std::move(directory)), suffix_(std::move(suffix)) {}

  platform::Place PlaceOf(const AgentId& id) const {
    return {directory_.root, directory_.below / (id.text() + suffix_)};
  }

  // Whether `name` is that of an agent's file here: a valid id and the
  // suffix.
  bool IsAgentFileName(std::string_view name) const;

  // Names that carry no valid id (temporary files, strays) are no agents
  // and are left out.
  IdListing List() const;

  // Publishes `source` as the file of `id` (platform::PublishFile), what
  // the person should know of going to `note`.
  bool Publish(const AgentId& id, const platform::ChunkSource& source, platform::Existing existing,
               const platform::Note& note) const;

 private:
  platform::Place directory_;
  std::string suffix_;
};

}  // namespace deze::live
