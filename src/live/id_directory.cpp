#include "live/id_directory.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace deze::live {

namespace {

// The id in `name` when it is an agent's file name with `suffix`.
std::optional<AgentId> IdOfFileName(std::string_view name, std::string_view suffix) {
  if (!name.ends_with(suffix)) return std::nullopt;
  ParsedAgentId id = AgentId::Parse(name.substr(0, name.size() - suffix.size()));
  if (!std::holds_alternative<AgentId>(id)) return std::nullopt;
  return std::get<AgentId>(std::move(id));
}

}  // namespace

bool IdDirectory::IsAgentFileName(std::string_view name) const {
  return IdOfFileName(name, suffix_).has_value();
}

bool IdDirectory::Publish(const AgentId& id, const platform::ChunkSource& source,
                          platform::Existing existing, const platform::Note& note) const {
  return platform::PublishFile(
      PlaceOf(id), source, existing,
      [this](std::string_view name) { return IsAgentFileName(name); }, note);
}

// One pass over a directory may miss an entry that another process renames
// over meanwhile. Passes are repeated until two see the same names, at most
// kMaxPasses, and every name seen in any of them counts: a file that exists
// throughout the listing is in it.
constexpr int kMaxPasses = 8;

IdListing IdDirectory::List() const {
  std::map<std::string, platform::EntryKind> seen;
  std::set<std::string> previous_pass;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    std::set<std::string> this_pass;
    for (platform::DirectoryEntry& entry : platform::ListDirectory(directory_)) {
      this_pass.insert(entry.name);
      seen.insert_or_assign(std::move(entry.name), entry.kind);
    }
    if (pass > 0 && this_pass == previous_pass) break;
    previous_pass = std::move(this_pass);
  }
  // The refusals come in the order of their names, as the map keeps them:
  // each is its name's path followed by " is", and no id character sorts
  // before that space.
  IdListing listing;
  for (const auto& [name, kind] : seen) {
    const std::optional<AgentId> id = IdOfFileName(name, suffix_);
    if (!id) continue;
    if (kind == platform::EntryKind::kRegularFile) {
      listing.ids.push_back(id->text());
    } else {
      listing.refusals.push_back(platform::NotARegularFileMessage(PlaceOf(*id), kind));
    }
  }
  // Names sort by their suffix too ("a-b.md" before "a.md"): the ids do not.
  std::sort(listing.ids.begin(), listing.ids.end());
  return listing;
}

}  // namespace deze::live
