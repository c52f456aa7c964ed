// A sandbox's tree copied with the Windows API's attributes at hand: the C++
// library reports a reparse point as an ordinary directory, so each entry's
// attributes decide. A reparse point of any kind (a symbolic link, a
// junction) is never entered or followed; making one needs a privilege the
// suite may lack, so it is listed in SKIPPED instead of copied.
#include <windows.h>

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/sandbox_copy.h"
#include "platform/sandbox_copy_ledger.h"
#include "platform/system_message_windows.h"
#include "platform/utf16_windows.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::wstring name;
  DWORD attributes;
  std::uint64_t size;
};

// A directory to copy and where its copy goes.
struct Pending {
  fs::path source;
  fs::path target;
  std::string relative;
  int depth;
};

std::string Utf8Name(std::wstring_view name) {
  return Utf8FromUtf16(name).value_or("\xEF\xBF\xBD");
}

class TreeCopy {
 public:
  TreeCopy(fs::path sandbox, fs::path copy, std::uint64_t limit)
      : copy_(std::move(copy)), ledger_(limit) {
    pending_.push_back({std::move(sandbox), copy_, "", 0});
  }

  SandboxCopy Run() {
    std::error_code error;
    fs::create_directories(copy_.parent_path(), error);
    if (error) {
      ledger_.Stop("cannot create " + copy_.parent_path().string() + ": " + error.message());
    } else if (!CreateDirectoryW(copy_.c_str(), nullptr)) {
      ledger_.Stop("cannot create " + copy_.string() + ": " + SystemMessage(GetLastError()));
    } else {
      ledger_.Made();
      while (!pending_.empty() && !ledger_.stopped()) {
        Pending directory = std::move(pending_.back());
        pending_.pop_back();
        CopyDirectory(directory);
      }
      WriteSkippedList();
    }
    return ledger_.Result();
  }

 private:
  // Listed at once, so that no search handle stays open while others are.
  void CopyDirectory(const Pending& directory) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileExW((directory.source.wstring() + L"\\*").c_str(), FindExInfoBasic,
                                     &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      ledger_.Skip(directory.relative, "cannot be read: " + SystemMessage(GetLastError()));
      return;
    }
    do {
      const std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      entries.push_back({data.cFileName, data.dwFileAttributes,
                         (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow});
    } while (FindNextFileW(search, &data));
    FindClose(search);
    for (const Entry& entry : entries) {
      if (ledger_.stopped()) return;
      const std::string relative = directory.relative.empty()
                                       ? Utf8Name(entry.name)
                                       : directory.relative + "/" + Utf8Name(entry.name);
      if (!ledger_.PayEntry(relative)) return;
      const fs::path source = directory.source / entry.name;
      const fs::path target = directory.target / entry.name;
      if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ledger_.Skip(relative, "a reparse point (a link or junction), not followed");
      } else if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (directory.depth + 1 > kSandboxCopyDepth) {
          ledger_.SkipTooDeep(relative);
        } else if (!CreateDirectoryW(target.c_str(), nullptr)) {
          ledger_.Stop("cannot write " + target.string() + ": " + SystemMessage(GetLastError()));
        } else {
          ledger_.Copied();
          pending_.push_back({source, target, relative, directory.depth + 1});
        }
      } else {
        CopyFile(source, target, relative, entry.size);
      }
    }
  }

  void CopyFile(const fs::path& source, const fs::path& target, const std::string& relative,
                std::uint64_t size) {
    if (!ledger_.PayFile(relative, size)) return;
    // Fails rather than replace anything at the target.
    if (!CopyFileW(source.c_str(), target.c_str(), TRUE)) {
      ledger_.Skip(relative, "cannot be copied: " + SystemMessage(GetLastError()));
      return;
    }
    ledger_.Copied();
  }

  void WriteSkippedList() {
    const std::string text = ledger_.SkippedText();
    if (text.empty()) return;
    const fs::path list = copy_ / kSkippedListName;
    HANDLE file = CreateFileW(list.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool ok =
        file != INVALID_HANDLE_VALUE &&
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    const DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!ok) ledger_.ListNotWritten(list.string(), SystemMessage(error));
  }

  fs::path copy_;
  std::vector<Pending> pending_;
  CopyLedger ledger_;
};

}  // namespace

SandboxCopy CopySandbox(const fs::path& sandbox, const fs::path& copy, std::uint64_t limit) {
  return TreeCopy(sandbox, copy, limit).Run();
}

}  // namespace platform
