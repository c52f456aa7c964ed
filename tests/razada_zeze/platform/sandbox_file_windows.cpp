// Each entry on the way is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT),
// so that a link or junction is seen and refused rather than followed, and
// without FILE_SHARE_DELETE: while the reader holds a directory open, nothing
// can rename or replace it, so the next name is found where it was checked.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/size_text.h"
#include "platform/sandbox_file.h"
#include "platform/system_message_windows.h"
#include "platform/unique_handle_windows.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Where the reader stands on its way from the home to the file, for the
// messages: the file itself is "it", any other entry is named.
class Walk {
 public:
  Walk(const fs::path& home, const fs::path& relative) : file_(home / relative), at_(home) {}

  void Enter(const fs::path& name) { at_ /= name; }
  const fs::path& at() const { return at_; }

  [[noreturn]] void FailWith(DWORD error) const {
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    throw SandboxReadError((at_ == file_ ? "" : at_.string() + ": ") + SystemMessage(error),
                           missing);
  }
  [[noreturn]] void FailAs(const char* what_it_is, const char* wanted) const {
    throw SandboxReadError(
        (at_ == file_ ? std::string("it") : at_.string()) + " is " + what_it_is + ", not " + wanted,
        false);
  }
  [[noreturn]] void FailTooLarge(std::size_t limit) const {
    throw SandboxReadError("it holds more than " + base::SizeText(limit), false);
  }

 private:
  fs::path file_;
  fs::path at_;
};

// Refuses `attributes` of the entry at hand unless they are `directory`'s.
void CheckAttributes(const Walk& walk, DWORD attributes, bool directory) {
  const char* wanted = directory ? "a directory" : "a regular file";
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) walk.FailAs("a reparse point (a link)", wanted);
  const bool is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (directory && !is_directory) walk.FailAs("a file", wanted);
  if (!directory && is_directory) walk.FailAs("a directory", wanted);
}

// Opens the entry at hand as itself and checks what it is: by its path
// first, since a handle may show the attributes of what a link leads to
// (so under Wine), then by the handle, which is what is read.
UniqueHandle OpenEntry(const Walk& walk, bool directory) {
  const DWORD path_attributes = GetFileAttributesW(walk.at().c_str());
  if (path_attributes == INVALID_FILE_ATTRIBUTES) walk.FailWith(GetLastError());
  CheckAttributes(walk, path_attributes, directory);
  UniqueHandle handle(
      CreateFileW(walk.at().c_str(), directory ? FILE_READ_ATTRIBUTES : GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) walk.FailWith(GetLastError());
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle.get(), &information)) walk.FailWith(GetLastError());
  CheckAttributes(walk, information.dwFileAttributes, directory);
  if (!directory && GetFileType(handle.get()) != FILE_TYPE_DISK) {
    walk.FailAs("a device", "a regular file");
  }
  return handle;
}

}  // namespace

std::string ReadSandboxFile(const fs::path& sandbox_home, const fs::path& relative,
                            std::size_t limit) {
  const std::vector<fs::path> names(relative.begin(), relative.end());
  Walk walk(sandbox_home, relative);
  // Held until the file is read.
  std::vector<UniqueHandle> directories;
  for (std::size_t index = 0; index + 1 < names.size(); ++index) {
    walk.Enter(names[index]);
    directories.push_back(OpenEntry(walk, /*directory=*/true));
  }
  walk.Enter(names.back());
  const UniqueHandle file = OpenEntry(walk, /*directory=*/false);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) walk.FailWith(GetLastError());
  if (static_cast<unsigned long long>(size.QuadPart) > limit) walk.FailTooLarge(limit);

  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      bytes.resize(std::min(limit + 1, std::max<std::size_t>(4096, 2 * filled)));
    }
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1 << 20));
    DWORD count = 0;
    if (!ReadFile(file.get(), bytes.data() + filled, wanted, &count, nullptr)) {
      walk.FailWith(GetLastError());
    }
    if (count == 0) break;
    filled += count;
    if (filled > limit) walk.FailTooLarge(limit);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace platform
