#include "platform/name_claim.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace deze::platform {
namespace {

// A record is "<token> <process> <host>\n": 32 hex digits drawn at random,
// so that no two claims ever hold the same record, then the holder.
constexpr std::size_t kTokenLength = 32;

std::string NewRecord() {
  std::random_device random;
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string record;
  for (std::size_t i = 0; i < kTokenLength; ++i) record += kHex[random() % 16];
  return record + " " + std::to_string(ThisProcessId()) + " " + ThisHostName() + "\n";
}

struct Holder {
  std::uint64_t process;
  std::string_view host;
};

// The holder that `record` names, or nullopt when it is no record (a claim
// of another version, or one whose holder died before writing it).
std::optional<Holder> HolderOf(std::string_view record) {
  if (record.size() < kTokenLength + 1 || record[kTokenLength] != ' ' || !record.ends_with('\n')) {
    return std::nullopt;
  }
  record = record.substr(kTokenLength + 1, record.size() - kTokenLength - 2);
  Holder holder{};
  const auto [end, error] =
      std::from_chars(record.data(), record.data() + record.size(), holder.process);
  if (error != std::errc() || end == record.data() + record.size() || *end != ' ') {
    return std::nullopt;
  }
  holder.host = record.substr(static_cast<std::size_t>(end - record.data()) + 1);
  return holder;
}

// Whether the holder is known to have ended: a process of this host that no
// longer runs, or that had this process's number before it.
bool HasEnded(const Holder& holder) {
  if (holder.host != ThisHostName()) return false;
  return holder.process == ThisProcessId() || !ProcessIsRunning(holder.process);
}

// Removes what it created, on every path, while it still holds its record.
class ClaimFile {
 public:
  ClaimFile(PublicationDirectory& directory, std::string name, std::string_view record)
      : directory_(directory), name_(std::move(name)), record_(record) {}
  ~ClaimFile() { directory_.RemoveClaim(name_, record_); }
  ClaimFile(const ClaimFile&) = delete;
  ClaimFile& operator=(const ClaimFile&) = delete;

 private:
  PublicationDirectory& directory_;
  std::string name_;
  std::string_view record_;
};

}  // namespace

std::string ClaimNameFor(std::string_view target_name) {
  return "." + std::string(target_name) + ".claim";
}

std::string TakeoverNameFor(std::string_view target_name) {
  return "." + std::string(target_name) + ".takeover";
}

NameClaim::NameClaim(PublicationDirectory& directory, const Place& target, std::string_view action,
                     const Note& note)
    : directory_(directory), record_(NewRecord()) {
  const std::string target_name = Utf8FromPath(target.below.filename());
  name_ = ClaimNameFor(target_name);
  takeover_name_ = TakeoverNameFor(target_name);
  const auto give_up_at = std::chrono::steady_clock::now() + kClaimWait;
  for (;;) {
    if (directory_.CreateClaim(name_, record_)) return;
    const std::optional<std::string> held = directory_.ReadClaim(name_);
    if (!held) continue;  // gone since: claim it now
    if (const std::optional<Holder> holder = HolderOf(*held); holder && HasEnded(*holder)) {
      if (TakeOver(*held)) {
        if (note) {
          note("took over the claim " + Utf8FromPath(target.full().parent_path() / name_) +
               " of process " + std::to_string(holder->process) + ", which has ended");
        }
        continue;
      }
    }
    if (std::chrono::steady_clock::now() >= give_up_at) {
      throw IoError("cannot " + std::string(action) + " " + Utf8FromPath(target.full()) +
                    ": another process is creating it (its claim " + name_ +
                    " goes once that process ends, or after an hour)");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds{10});
  }
}

NameClaim::~NameClaim() { directory_.RemoveClaim(name_, record_); }

// Two processes that both find the same ended holder must not both take
// its claim (the second would remove the first's new one): whoever creates
// the takeover file removes the old claim, if it is still the one seen.
bool NameClaim::TakeOver(const std::string& stale_record) {
  if (!directory_.CreateClaim(takeover_name_, record_)) return false;
  const ClaimFile taking(directory_, takeover_name_, record_);
  const std::optional<std::string> held = directory_.ReadClaim(name_);
  if (held != stale_record) return held == std::nullopt;
  directory_.Remove(name_);
  return true;
}

}  // namespace deze::platform
