#include "live/agent_registry.h"

#include <algorithm>
#include <array>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "live/json_reader.h"
#include "live/timestamp.h"
#include "platform/platform.h"

namespace deze::live {
namespace {

constexpr std::string_view kRegistryVersion = "2";

// A registry lists a few agents in a few kilobytes; the cap keeps a huge or
// endless file from exhausting memory.
constexpr std::size_t kMaxRegistryBytes = 16 * 1024 * 1024;

// A registry is three levels deep, its strings are ids, times and member
// names, and its one number is its version: far more than that is no
// registry. These bounds hold the reader's memory to a constant plus the
// agents, whatever the file holds.
constexpr JsonLimits kRegistryLimits = {
    .depth = 64,
    .string_bytes = 64 * 1024,
    .number_length = 128,
};

// What one entry of "ids" said, the last value of each member winning, as
// in any JSON object.
struct EntryMembers {
  bool has_id = false;
  std::optional<std::string> id;  // nullopt: not a string
  bool has_last_active = false;
  std::optional<std::string> last_active;
};

// Why an entry is refused, or the agent it describes.
std::variant<RegisteredAgent, std::string> CheckEntry(const EntryMembers& entry,
                                                      std::size_t index) {
  const std::string where = "ids[" + std::to_string(index) + "]";
  if (!entry.has_id || !entry.id) return where + ".id is not a string";
  ParsedAgentId parsed_id = AgentId::Parse(*entry.id);
  if (const auto* invalid = std::get_if<InvalidAgentId>(&parsed_id)) {
    return where + ".id is not a valid id: " + invalid->reason;
  }
  if (!entry.has_last_active || !entry.last_active) return where + ".last_active is not a string";
  const auto instant = ParseUtcTimestamp(*entry.last_active);
  if (!instant) return where + ".last_active is not a UTC time like 2026-05-10T14:00:00Z";
  return RegisteredAgent{std::get<AgentId>(std::move(parsed_id)), *instant};
}

// Takes the reader's events and keeps only what the commands use: the
// version, whether "last_used" has its type, and the agents. Memory grows
// with the agents, never with the rest of the document. Which fault is
// reported when there are several does not depend on the members' order:
// syntax first, then the document, "version", "last_used", "ids", and the
// first entry that is wrong.
class RegistryReader final : public JsonHandler {
 public:
  // The registry, or why it is refused.
  std::variant<AgentRegistry, std::string> Result() && {
    if (!root_is_object_) return std::string("the document is not a JSON object");
    if (!version_is_current_) return "\"version\" is not " + std::string(kRegistryVersion);
    if (!last_used_fits_) return std::string("\"last_used\" is neither a string nor null");
    if (!ids_is_array_) return std::string("\"ids\" is not an array");
    if (entry_error_) return *entry_error_;
    return AgentRegistry{WithoutDuplicateIds(std::move(agents_))};
  }

  void Null() override { Scalar(Kind::kNull, nullptr); }
  void Boolean(bool) override { Scalar(Kind::kOther, nullptr); }
  // JSON writes no integer with a leading zero, so 2 has one spelling;
  // 2.0 and 2e0 are no version.
  void Number(std::string_view text) override {
    Scalar(text == kRegistryVersion ? Kind::kCurrentVersion : Kind::kOther, nullptr);
  }
  void String(std::string& value) override { Scalar(Kind::kString, &value); }

  void StartObject() override {
    if (depth_ == 0) root_is_object_ = true;
    if (InIds()) {
      entry_ = EntryMembers{};
      in_entry_ = true;
    } else {
      Scalar(Kind::kOther, nullptr);
    }
    ++depth_;
  }
  void EndObject() override {
    --depth_;
    if (in_entry_ && depth_ == 2) {
      in_entry_ = false;
      Entry(std::move(entry_));
    }
  }
  void StartArray() override {
    if (depth_ == 1 && member_ == Member::kIds) {
      StartIds(true);
    } else {
      Scalar(Kind::kOther, nullptr);
    }
    ++depth_;
  }
  void EndArray() override { --depth_; }

  void Key(std::string& name) override {
    if (depth_ == 1) {
      member_ = name == "version"     ? Member::kVersion
                : name == "last_used" ? Member::kLastUsed
                : name == "ids"       ? Member::kIds
                                      : Member::kOther;
    } else if (in_entry_ && depth_ == 3) {
      entry_member_ = name == "id"            ? Member::kId
                      : name == "last_active" ? Member::kLastActive
                                              : Member::kOther;
    }
  }

 private:
  enum class Kind { kNull, kString, kCurrentVersion, kOther };
  enum class Member { kOther, kVersion, kLastUsed, kIds, kId, kLastActive };

  // Inside the array of "ids": its member is the last one named at the
  // top, and nothing else at that level is open while it is.
  bool InIds() const { return depth_ == 2 && member_ == Member::kIds && ids_is_array_; }

  // A value that is not an open container (or a container, seen by what it
  // is not), wherever it stands.
  void Scalar(Kind kind, std::string* text) {
    if (depth_ == 1 && root_is_object_) {
      switch (member_) {
        case Member::kVersion:
          version_is_current_ = kind == Kind::kCurrentVersion;
          break;
        case Member::kLastUsed:
          last_used_fits_ = kind == Kind::kNull || kind == Kind::kString;
          break;
        case Member::kIds:
          StartIds(false);
          break;
        default:
          break;
      }
    } else if (InIds()) {
      if (!entry_error_)
        entry_error_ = "ids[" + std::to_string(entry_index_) + "] is not an object";
      ++entry_index_;
    } else if (in_entry_ && depth_ == 3) {
      std::optional<std::string> value;
      if (kind == Kind::kString) value = std::move(*text);
      if (entry_member_ == Member::kId) {
        entry_.has_id = true;
        entry_.id = std::move(value);
      } else if (entry_member_ == Member::kLastActive) {
        entry_.has_last_active = true;
        entry_.last_active = std::move(value);
      }
    }
  }

  // "ids" again: as in any JSON object, its last value is the one that counts.
  void StartIds(bool is_array) {
    ids_is_array_ = is_array;
    agents_.clear();
    entry_error_.reset();
    entry_index_ = 0;
  }

  void Entry(EntryMembers entry) {
    const std::size_t index = entry_index_++;
    if (entry_error_) return;  // only the first fault is told
    auto checked = CheckEntry(entry, index);
    if (auto* reason = std::get_if<std::string>(&checked)) {
      entry_error_ = std::move(*reason);
    } else {
      agents_.push_back(std::get<RegisteredAgent>(std::move(checked)));
    }
  }

  // One agent per id: a registry that names an id twice describes the agent
  // by its most recent entry. Where in the file it stood counts for nothing
  // (pick-spec orders agents by when they were active), and two entries
  // alike in id and time are the same agent. Sorted in place, so that
  // memory holds the agents and nothing more.
  static std::vector<RegisteredAgent> WithoutDuplicateIds(std::vector<RegisteredAgent> agents) {
    std::sort(agents.begin(), agents.end(), [](const RegisteredAgent& a, const RegisteredAgent& b) {
      if (a.id != b.id) return a.id.text() < b.id.text();
      return a.last_active < b.last_active;
    });
    // The last of each run of one id is its most recent entry.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < agents.size(); ++i) {
      if (i + 1 < agents.size() && agents[i + 1].id == agents[i].id) continue;
      if (kept != i) agents[kept] = std::move(agents[i]);
      ++kept;
    }
    agents.erase(agents.begin() + static_cast<std::ptrdiff_t>(kept), agents.end());
    return agents;
  }

  std::size_t depth_ = 0;
  Member member_ = Member::kOther;
  bool root_is_object_ = false;
  bool version_is_current_ = false;
  bool last_used_fits_ = true;  // "last_used" may be left out
  bool ids_is_array_ = false;
  bool in_entry_ = false;
  Member entry_member_ = Member::kOther;
  EntryMembers entry_;
  std::size_t entry_index_ = 0;
  std::optional<std::string> entry_error_;
  std::vector<RegisteredAgent> agents_;
};

// The registry whose bytes `next_chunk` gives, until it gives none.
AgentRegistry Parse(const std::function<std::string_view()>& next_chunk, std::string_view name) {
  std::variant<AgentRegistry, std::string> result = std::string();
  try {
    RegistryReader registry;
    JsonReader reader(registry, kRegistryLimits);
    for (std::string_view chunk = next_chunk(); !chunk.empty() && !reader.error();
         chunk = next_chunk()) {
      reader.Feed(chunk);
    }
    if (reader.Finish()) {
      result = std::move(registry).Result();
    } else {
      result = *reader.error();
    }
  } catch (const std::bad_alloc&) {
    result = std::string("not enough memory to read it");
  }
  if (auto* reason = std::get_if<std::string>(&result)) {
    throw MalformedRegistryError(std::string(name) + " is not a valid agent registry: " + *reason);
  }
  return std::get<AgentRegistry>(std::move(result));
}

}  // namespace

AgentRegistry ParseAgentRegistry(std::string_view text, std::string_view name) {
  return Parse([&text] { return std::exchange(text, {}); }, name);
}

std::optional<AgentRegistry> LoadAgentRegistry(const std::filesystem::path& path) {
  std::optional<platform::FileReader> file = platform::FileReader::Open(platform::Place{path, {}});
  if (!file) return std::nullopt;
  const std::string name = platform::Utf8FromPath(path);
  const std::string too_large = name + " is larger than " +
                                std::to_string(kMaxRegistryBytes / (1024 * 1024)) +
                                " MiB, far more than any agent registry holds; not reading it";
  if (file->size() > kMaxRegistryBytes) throw MalformedRegistryError(too_large);
  std::array<char, 64 * 1024> buffer;
  std::size_t total = 0;
  return Parse(
      [&]() -> std::string_view {
        const std::string_view chunk = file->Read(buffer);
        total += chunk.size();
        // The file may have grown since it was opened.
        if (total > kMaxRegistryBytes) throw MalformedRegistryError(too_large);
        return chunk;
      },
      name);
}

}  // namespace deze::live
