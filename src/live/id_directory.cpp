#include "live/id_directory.h"

#include <algorithm>
#include <string_view>

namespace deze::live {

IdListing IdDirectory::List() const {
  IdListing listing;
  for (const platform::DirectoryEntry& entry : platform::ListDirectory(directory_)) {
    if (!entry.name.ends_with(suffix_)) continue;
    const std::string_view stem = std::string_view(entry.name).substr(0, entry.name.size() - suffix_.size());
    const ParsedAgentId id = AgentId::Parse(stem);
    if (!std::holds_alternative<AgentId>(id)) continue;
    if (entry.kind == platform::EntryKind::kRegularFile) {
      listing.ids.emplace_back(stem);
    } else {
      listing.refusals.push_back(platform::NotARegularFileMessage(PlaceOf(std::get<AgentId>(id)), entry.kind));
    }
  }
  std::sort(listing.ids.begin(), listing.ids.end());
  std::sort(listing.refusals.begin(), listing.refusals.end());
  return listing;
}

}  // namespace deze::live
