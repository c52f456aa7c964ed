// What both platforms make of a Place: its parent, and what they say when
// it holds something other than a regular file.
#include "platform/platform.h"
#include "platform/publication_steps.h"

namespace deze::platform {

Parent ParentOf(const Place& place) {
  return {Place{place.root, place.below.parent_path()}, Utf8FromPath(place.below.filename())};
}

std::string NotARegularFileMessage(const Place& place, EntryKind kind) {
  const std::string path = Utf8FromPath(place.full());
  switch (kind) {
    case EntryKind::kSymbolicLink:
#ifdef _WIN32
      return path +
             " is a reparse point (a symbolic link or junction); deze follows no links below " +
             Utf8FromPath(place.root);
#else
      return path + " is a symbolic link; deze follows no links below " + Utf8FromPath(place.root);
#endif
    case EntryKind::kDirectory:
      return path + " is a directory, not a regular file";
    case EntryKind::kRegularFile:
    case EntryKind::kOther:
      break;
  }
  return path + " is not a regular file (a FIFO, socket or device)";
}

}  // namespace deze::platform
