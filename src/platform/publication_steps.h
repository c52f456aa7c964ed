// The system calls behind publishing and removing a file, one
// implementation per platform (platform_posix.cpp, platform_windows.cpp).
// publication.cpp holds the flow that puts them together, once for every
// platform. Internal to the platform library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace deze::platform {

// The directory holding a place's entry, and the entry's name in it (UTF-8).
struct Parent {
  Place directory;
  std::string name;
};

Parent ParentOf(const Place& place);

// What is already at a target's name, and what a file replacing it takes
// over: permission bits and owner where the platform has them.
struct PresentEntry {
  EntryKind kind = EntryKind::kOther;
  std::uint32_t permissions = 0;
  std::uint32_t user = 0;
  std::uint32_t group = 0;
};

// A new file beside its target, under a name nobody else uses. It is removed
// when it goes out of scope unless it was published, and on an interrupt or
// a termination request where the platform has them. Failures throw
// IoError naming the target.
class TemporaryFile {
 public:
  virtual ~TemporaryFile() = default;

  virtual void Write(std::string_view bytes) = 0;
  // Gives the file the permissions and owner of the one it replaces, as far
  // as the process may set them.
  virtual void TakeOver(const PresentEntry& replaced) = 0;
  // Flushes the bytes to disk and closes the file.
  virtual void Finish() = 0;
};

// An open directory in which files are published and removed. Each change
// to its entries is durable when the call returns, where the platform lets
// a directory be flushed. Failures throw IoError naming the path.
class PublicationDirectory {
 public:
  // The directory at `place`. With `create`, it and its missing parents
  // are created; without, nullptr when it does not exist.
  static std::unique_ptr<PublicationDirectory> Open(const Place& place, bool create);

  virtual ~PublicationDirectory() = default;

  // Removes what runs killed long ago left of publications of the files
  // that `published_names` accepts. Housekeeping: never throws.
  virtual void RemoveAbandonedTemporaries(const NameRule& published_names) noexcept = 0;
  // The entry `name`, not following a link; nullopt when there is none.
  virtual std::optional<PresentEntry> Look(const std::string& name) const = 0;
  // A new file named `temporary_name` for publishing at `name`, or nullptr
  // when that name is taken and `last_attempt` is false.
  virtual std::unique_ptr<TemporaryFile> CreateTemporary(const std::string& temporary_name,
                                                         const std::string& name,
                                                         bool last_attempt) = 0;
  // Gives the finished file the name `name`, replacing what is there.
  virtual void Replace(TemporaryFile& file, const std::string& name) = 0;
  // Gives the finished file the name `name` unless something is there, by
  // the strongest means the file system offers. kNeedsClaim where it has
  // none that holds by itself (no exclusive rename, no hard link): the name
  // must then be claimed (NameClaim) and checked before Replace.
  enum class Outcome { kPublished, kNameTaken, kNeedsClaim };
  virtual Outcome PublishWithoutOverwriting(TemporaryFile& file, const std::string& name) = 0;
  // Makes the changes to the entries so far survive a power cut.
  virtual void Flush() = 0;
  // Removes the entry `name`, durably; false when it was gone already.
  virtual bool Remove(const std::string& name) = 0;

  // Creates the file `name` holding `content` (a claim's record), unless
  // an entry of that name exists: then false. While it lives, an interrupt
  // or a termination request removes it if it still holds `content`.
  virtual bool CreateClaim(const std::string& name, std::string_view content) = 0;
  // What the claim `name` holds (its first bytes, enough for any record);
  // nullopt when there is none.
  virtual std::optional<std::string> ReadClaim(const std::string& name) const = 0;
  // Removes the claim `name` if it still holds `content`: a claim is its
  // holder's by what it says, whatever its inode has become meanwhile.
  virtual void RemoveClaim(const std::string& name, std::string_view content) noexcept = 0;
};

// Who holds a claim, as its record says: a process on a host.
std::string ThisHostName();
std::uint64_t ThisProcessId();
// Whether process `id` of this host is running; true when that cannot be
// told, so that a claim is never taken from a holder that may live.
bool ProcessIsRunning(std::uint64_t id);

}  // namespace deze::platform
