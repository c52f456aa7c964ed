// Publishing and removing a file: the same steps on every platform, each
// done by the platform's own system calls (publication_steps.h).
#include <memory>
#include <optional>
#include <string>

#include "platform/name_claim.h"
#include "platform/platform.h"
#include "platform/publication_steps.h"
#include "platform/temporary_names.h"

namespace deze::platform {
namespace {

// A temporary file beside `name`, under a random name that no file has yet;
// a name that is taken is only tried again so often.
std::unique_ptr<TemporaryFile> CreateTemporaryBeside(PublicationDirectory& directory,
                                                     const std::string& name) {
  constexpr int kAttempts = 100;
  for (int attempt = 1;; ++attempt) {
    if (std::unique_ptr<TemporaryFile> file =
            directory.CreateTemporary(TemporaryNameFor(name), name, attempt == kAttempts)) {
      return file;
    }
  }
}

}  // namespace

bool PublishFile(const Place& place, const ChunkSource& source, Existing existing,
                 const NameRule& published_names, const Note& note) {
  const Parent target = ParentOf(place);
  const std::unique_ptr<PublicationDirectory> directory =
      PublicationDirectory::Open(target.directory, true);
  directory->RemoveAbandonedTemporaries(published_names);

  const std::optional<PresentEntry> present = directory->Look(target.name);
  if (present && present->kind != EntryKind::kRegularFile) {
    throw IoError(NotARegularFileMessage(place, present->kind));
  }
  if (present && existing == Existing::kKeep) return false;

  const std::unique_ptr<TemporaryFile> file = CreateTemporaryBeside(*directory, target.name);
  for (std::string_view chunk = source(); !chunk.empty(); chunk = source()) file->Write(chunk);
  if (present) file->TakeOver(*present);
  file->Finish();

  // Each claim goes before the flush, so that the flush makes its removal
  // as durable as the rename.
  if (existing == Existing::kReplace) {
    const NameClaim claim(*directory, place, "replace", note);
    directory->Replace(*file, target.name);
  } else {
    switch (directory->PublishWithoutOverwriting(*file, target.name)) {
      case PublicationDirectory::Outcome::kNameTaken:
        return false;
      case PublicationDirectory::Outcome::kPublished:
        break;
      case PublicationDirectory::Outcome::kNeedsClaim: {
        const NameClaim claim(*directory, place, "create", note);
        if (directory->Look(target.name)) return false;
        directory->Replace(*file, target.name);
        break;
      }
    }
  }
  directory->Flush();
  return true;
}

bool RemoveFile(const Place& place) {
  const Parent target = ParentOf(place);
  const std::unique_ptr<PublicationDirectory> directory =
      PublicationDirectory::Open(target.directory, false);
  if (!directory) return false;
  const std::optional<PresentEntry> present = directory->Look(target.name);
  if (!present) return false;
  if (present->kind != EntryKind::kRegularFile) {
    throw IoError(NotARegularFileMessage(place, present->kind));
  }
  return directory->Remove(target.name);
}

}  // namespace deze::platform
