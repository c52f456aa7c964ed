// A sandbox's tree made with std::filesystem and removed with the Windows
// API itself: the C++ library reports a reparse point as an ordinary
// directory, and its paths cannot reach every name the tool may make.
#include <windows.h>

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "platform/sandbox_tree.h"
#include "platform/system_message_windows.h"
#include "platform/utf16_windows.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// How often a directory is emptied before it is given up: the second pass
// takes what a writer still in the middle of a system call added.
constexpr int kRemovalPasses = 2;

// The \\?\ form of an absolute path: the system takes every name in it as it
// is (trailing dots and spaces, device names such as con or nul.txt), at any
// length.
std::wstring ExtendedPath(const fs::path& path) {
  std::error_code error;
  std::wstring full = fs::absolute(path, error).native();
  if (error) full = path.native();
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  if (full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string Utf8Name(std::wstring_view name) {
  // A name that is no valid UTF-16 shows as U+FFFD.
  return Utf8FromUtf16(name).value_or("\xEF\xBF\xBD");
}

struct Entry {
  std::wstring name;
  DWORD attributes;
};

// One directory on the way down from the root, listed at once so that no
// search handle stays open while the ones below it are removed.
struct Level {
  Level(const std::wstring& extended, const std::string& shown) : path(extended), display(shown) {}

  std::wstring path;    // extended
  std::string display;  // for the message
  std::vector<Entry> entries;
  std::size_t next = 0;
  bool listed = false;
  bool failed = false;  // something in it resisted, and was named
  int pass = 1;
};

// One removal, depth first, without recursion. A reparse point of any kind
// (a symbolic link, a junction) is removed as itself, never entered; a
// read-only entry has that attribute cleared before it is deleted; each
// entry is tried once per pass, never for ever.
class TreeRemoval {
 public:
  explicit TreeRemoval(const fs::path& root) : root_(root) {}

  void Run() {
    const std::wstring root = ExtendedPath(root_);
    const DWORD attributes = GetFileAttributesW(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (!Gone(error)) Fail(root_.string(), error);
      return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      if (const DWORD error = RemoveAsItself(root, attributes)) Fail(root_.string(), error);
      return;
    }
    levels_.emplace_back(root, root_.string());
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (!level.listed) List(level);
      if (level.next < level.entries.size()) {
        const Entry entry = level.entries[level.next++];
        const std::wstring path = level.path + L"\\" + entry.name;
        const std::string display = level.display + "\\" + Utf8Name(entry.name);
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
          levels_.emplace_back(path, display);
        } else if (const DWORD error = RemoveAsItself(path, entry.attributes)) {
          Fail(display, error);
          level.failed = true;
        }
        continue;
      }
      LeaveDirectory();
    }
  }

  std::optional<std::string> TakeFailure() { return std::move(failure_); }

 private:
  static bool Gone(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }

  void List(Level& level) {
    level.listed = true;
    level.entries.clear();
    level.next = 0;
    WIN32_FIND_DATAW data;
    const HANDLE search =
        FindFirstFileExW((level.path + L"\\*").c_str(), FindExInfoBasic, &data,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (!Gone(error)) {
        Fail(level.display, error);
        level.failed = true;
      }
      return;
    }
    do {
      const std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      level.entries.push_back(Entry{std::wstring(name), data.dwFileAttributes});
    } while (FindNextFileW(search, &data));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
      Fail(level.display, error);
      level.failed = true;
    }
  }

  // The deepest directory has no entry left: it is removed, or listed again
  // when a writer added entries meanwhile.
  void LeaveDirectory() {
    Level& level = levels_.back();
    const DWORD error = RemoveAsItself(level.path, FILE_ATTRIBUTE_DIRECTORY);
    if (error == ERROR_DIR_NOT_EMPTY && !level.failed && level.pass < kRemovalPasses) {
      ++level.pass;
      level.listed = false;
      return;
    }
    if (error != 0 && !level.failed) Fail(level.display, error);
    const bool failed = error != 0;
    levels_.pop_back();
    if (failed && !levels_.empty()) levels_.back().failed = true;
  }

  // Deletes a file, a link or an empty directory as it is; a read-only one
  // has the attribute cleared first. Returns 0 or the error.
  static DWORD RemoveAsItself(const std::wstring& path, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const auto remove = [&] {
      return directory ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    };
    if (remove()) return 0;
    DWORD error = GetLastError();
    if (Gone(error)) return 0;
    // An attribute that changed since the listing: read once more.
    if (error == ERROR_ACCESS_DENIED) {
      const DWORD now = GetFileAttributesW(path.c_str());
      if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_READONLY) != 0 &&
          SetFileAttributesW(path.c_str(), now & ~FILE_ATTRIBUTE_READONLY)) {
        if (remove()) return 0;
        error = GetLastError();
      }
    }
    return error;
  }

  void Fail(const std::string& display, DWORD error) {
    if (!failure_) failure_ = "cannot remove " + display + ": " + SystemMessage(error);
  }

  fs::path root_;
  std::vector<Level> levels_;
  std::optional<std::string> failure_;
};

}  // namespace

std::optional<SetupFailure> MakeSandboxTree(const fs::path& path, std::string_view settings_text,
                                            const std::function<void()>& created) {
  std::error_code error;
  if (!fs::create_directory(path, error)) {
    return SetupFailure{"create", path,
                        error ? error : std::make_error_code(std::errc::file_exists)};
  }
  try {
    created();
  } catch (...) {
    RemoveTree(path);
    throw;
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) return SetupFailure{"restrict access to", path, error};
  const fs::path settings_directory = path / ".claude";
  fs::create_directory(settings_directory, error);
  if (error) return SetupFailure{"create", settings_directory, error};
  const fs::path settings_file = settings_directory / "settings.json";
  try {
    base::WriteFileBytes(settings_file, settings_text);
  } catch (const std::system_error& write_error) {
    return SetupFailure{"write", settings_file, write_error.code()};
  }
  return std::nullopt;
}

std::optional<std::string> RemoveTree(const fs::path& path) {
  TreeRemoval removal(path);
  removal.Run();
  return removal.TakeFailure();
}

}  // namespace platform
