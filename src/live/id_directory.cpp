#include "live/id_directory.h"

#include <algorithm>
#include <string_view>

namespace deze::live {

IdListing IdDirectory::List() const {
  IdListing listing;
  std::vector<platform::DirectoryEntry> entries = platform::ListDirectory(directory_);
  std::sort(entries.begin(), entries.end(),
            [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) { return a.name < b.name; });
  for (const platform::DirectoryEntry& entry : entries) {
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
  return listing;
}

}  // namespace deze::live
