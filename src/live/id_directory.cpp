#include "live/id_directory.h"

#include <algorithm>
#include <string_view>

#include "platform/platform.h"

namespace deze::live {

std::vector<std::string> IdDirectory::ListIds() const {
  std::vector<std::string> ids;
  for (const std::string& name : platform::ListRegularFiles(directory_)) {
    if (!name.ends_with(suffix_)) continue;
    const std::string_view stem = std::string_view(name).substr(0, name.size() - suffix_.size());
    if (std::holds_alternative<AgentId>(AgentId::Parse(stem))) ids.emplace_back(stem);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace deze::live
