// A sandbox's tree copied with the Windows API's attributes at hand: the C++
// library reports a reparse point as an ordinary directory, so each entry's
// attributes decide. A reparse point of any kind (a symbolic link, a
// junction) is never entered or followed; making one needs a privilege the
// suite may lack, so it is listed in SKIPPED instead of copied.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "frame/sandbox_copy.h"
#include "frame/size_text.h"
#include "frame/system_message_windows.h"
#include "frame/utf16_windows.h"

namespace frame {
namespace {

namespace fs = std::filesystem;

// One listing's view of an entry. The attributes and size taken here decide how the entry is
// handled and what it is charged, without a second query.
struct Entry {
  std::wstring name;
  DWORD attributes;
  std::uint64_t size;
};

// A directory to copy and where its copy goes.
struct Pending {
  // The two paths are built from the wide names, so a name that has no UTF-8 form is still copied
  // under its own name; relative serves only for messages and the SKIPPED list.
  fs::path source;
  fs::path target;
  std::string relative;
  int depth;
};

// A name that does not convert becomes a single U+FFFD as a whole, so two such names in one
// directory look alike in the list.
std::string Utf8Name(std::wstring_view name) {
  return Utf8FromUtf16(name).value_or("\xEF\xBF\xBD");
}

// A name as one line of the SKIPPED list: control characters and the
// backslash as \xHH, so that every entry stays on its line.
std::string ListedName(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string listed;
  for (char c : name) {
    // Unsigned, so that the bytes of a UTF-8 sequence (0x80 and up) do not compare as negative and
    // get escaped. A tab, 0x09, becomes \x09.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\') {
      listed += "\\x";
      listed += kHex[byte >> 4];
      listed += kHex[byte & 0xF];
    } else {
      listed += c;
    }
  }
  return listed;
}

class TreeCopy {
 public:
  TreeCopy(fs::path sandbox, fs::path copy, std::uint64_t limit)
      : copy_(std::move(copy)), limit_(limit) {
    // Uses the member copy_, since the parameter has already been moved from.
    pending_.push_back({std::move(sandbox), copy_, "", 0});
  }

  // Good for one call, as the result is moved out at the end. The copy's parents may exist
  // already, but the copy itself must not: CreateDirectoryW fails on an existing directory.
  SandboxCopy Run() {
    std::error_code error;
    fs::create_directories(copy_.parent_path(), error);
    if (error) {
      Stop("cannot create " + copy_.parent_path().string() + ": " + error.message());
    } else if (!CreateDirectoryW(copy_.c_str(), nullptr)) {
      Stop("cannot create " + copy_.string() + ": " + SystemMessage(GetLastError()));
    } else {
      result_.made = true;
      while (!pending_.empty() && !stopped_) {
        // Taken out before the call, because CopyDirectory pushes onto pending_ and could move a
        // referenced element away.
        Pending directory = std::move(pending_.back());
        pending_.pop_back();
        CopyDirectory(directory);
      }
      // Reached after an early stop too, so the list still tells what was left out up to then.
      WriteSkippedList();
    }
    result_.skipped = skipped_.size();
    return std::move(result_);
  }

 private:
  // Listed at once, so that no search handle stays open while others are.
  void CopyDirectory(const Pending& directory) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileExW((directory.source.wstring() + L"\\*").c_str(),
                                     FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      Skip(directory.relative, "cannot be read: " + SystemMessage(GetLastError()));
      return;
    }
    do {
      const std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      // The size comes in two 32-bit halves: high 1 and low 0 make 4 GiB.
      entries.push_back({data.cFileName, data.dwFileAttributes,
                         (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow});
    } while (FindNextFileW(search, &data));
    FindClose(search);
    for (const Entry& entry : entries) {
      if (stopped_) return;
      const std::string relative = directory.relative.empty()
                                       ? Utf8Name(entry.name)
                                       : directory.relative + "/" + Utf8Name(entry.name);
      // Charged before the kind is known, so links and directories use up the bound as well.
      // Running out here ends the whole copy, while a file too large for the rest is merely
      // skipped.
      if (!Pay(kSandboxCopyBlock)) {
        result_.limit_reached = true;
        stopped_ = true;
        skipped_.push_back(ListedName(relative) + ": the copy reached its bound of " +
                           SizeText(static_cast<std::size_t>(limit_)) + " here; this entry and those after it were not copied");
        return;
      }
      const fs::path source = directory.source / entry.name;
      const fs::path target = directory.target / entry.name;
      // Must come before the directory test: a junction carries both attributes and would
      // otherwise be entered.
      if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        Skip(relative, "a reparse point (a link or junction), not followed");
      } else if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // The root has depth 0, so a directory at depth kSandboxCopyDepth is still copied and one
        // below it is not.
        if (directory.depth + 1 > kSandboxCopyDepth) {
          Skip(relative, "a directory deeper than " + std::to_string(kSandboxCopyDepth) +
                             " levels; nothing below it was copied");
        } else if (!CreateDirectoryW(target.c_str(), nullptr)) {
          Stop("cannot write " + target.string() + ": " + SystemMessage(GetLastError()));
        } else {
          ++result_.entries;
          pending_.push_back({source, target, relative, directory.depth + 1});
        }
      } else {
        CopyFile(source, target, relative, entry.size);
      }
    }
  }

  void CopyFile(const fs::path& source, const fs::path& target, const std::string& relative,
                std::uint64_t size) {
    // Rounded up to whole blocks: one byte more than a block makes two, of which the caller has
    // paid the first. An empty file counts as one block and costs nothing further here.
    const std::uint64_t blocks =
        std::max<std::uint64_t>(1, (size + kSandboxCopyBlock - 1) / kSandboxCopyBlock);
    if (!Pay((blocks - 1) * kSandboxCopyBlock)) {
      result_.limit_reached = true;
      Skip(relative, std::to_string(size) + " bytes, more than is left of the copy's bound of " +
                         SizeText(static_cast<std::size_t>(limit_)));
      return;
    }
    // Fails rather than replace anything at the target.
    if (!CopyFileW(source.c_str(), target.c_str(), TRUE)) {
      Skip(relative, "cannot be copied: " + SystemMessage(GetLastError()));
      return;
    }
    ++result_.entries;
  }

  void WriteSkippedList() {
    if (skipped_.empty()) return;
    std::string text;
    for (const std::string& line : skipped_) text += line + "\n";
    const fs::path list = copy_ / kSkippedListName;
    // CREATE_NEW fails if the sandbox had a file of this name that was copied, which leaves that
    // file as it was.
    HANDLE file = CreateFileW(list.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool ok = file != INVALID_HANDLE_VALUE &&
                    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    // Read before CloseHandle, which may overwrite it.
    const DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!ok && !result_.error) {
      result_.error = "cannot list what was not copied in " + list.string() + ": " +
                      SystemMessage(error);
    }
  }

  // Keeps the first error; both loops check stopped_ before taking up more work.
  void Stop(std::string why) {
    if (!result_.error) result_.error = std::move(why);
    stopped_ = true;
  }

  // Compares with what is left, as adding first could overflow. With 10 bytes left, a charge of 20
  // is refused and takes nothing, so a smaller one can still succeed.
  bool Pay(std::uint64_t bytes) {
    if (bytes > limit_ - result_.bytes) return false;
    result_.bytes += bytes;
    return true;
  }

  void Skip(const std::string& relative, const std::string& why) {
    skipped_.push_back(ListedName(relative.empty() ? "." : relative) + ": " + why);
  }

  fs::path copy_;
  std::uint64_t limit_;
  // Worked from the back: the directory found last is copied first, and without recursion.
  std::vector<Pending> pending_;
  std::vector<std::string> skipped_;
  bool stopped_ = false;
  SandboxCopy result_;
};

}  // namespace

SandboxCopy CopySandbox(const fs::path& sandbox, const fs::path& copy, std::uint64_t limit) {
  return TreeCopy(sandbox, copy, limit).Run();
}

}  // namespace frame
