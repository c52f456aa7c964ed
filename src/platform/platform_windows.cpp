// Windows implementation of the platform interface: the wide-character
// system calls, with the tool's text in UTF-8 on this side of them. Below a
// Place's root every entry is looked at without following it, and reparse
// points (symbolic links, junctions, mount points) are refused.
#include "platform/platform.h"
#include "platform/publication_steps.h"
#include "platform/temporary_names.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// The tool's own function of this name, not the system's macro for its
// ANSI or wide variant.
#undef GetEnvironmentVariable

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace deze::platform {
namespace {

namespace fs = std::filesystem;

std::string Utf8FromUtf16(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int narrow_length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(narrow_length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), narrow_length, nullptr,
                      nullptr);
  return narrow;
}

std::wstring Utf16FromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int wide_length = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), wide_length);
  return wide;
}

std::string SystemMessage(DWORD error) {
  struct LocalFreer {
    void operator()(wchar_t* buffer) const { LocalFree(buffer); }
  };
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreer> owned(buffer);
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  return text.empty() ? "system error " + std::to_string(error) : Utf8FromUtf16(text);
}

IoError ErrorAt(std::string_view action, const fs::path& path, DWORD error) {
  return IoError("cannot " + std::string(action) + " " + Utf8FromPath(path) + ": " +
                 SystemMessage(error));
}

bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Owns one handle and closes it on every path.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(FileHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (is_open()) CloseHandle(handle_);
  }

  HANDLE get() const { return handle_; }
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }

  // Closes now so that a failing close is seen.
  bool Close() { return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

  // Hands the handle over to a new owner.
  HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

// Bytes reach both streams unchanged: no line-ending translation, so that
// the output is the same on every platform.
void UseBinaryStandardStreams() {
  static std::once_flag done;
  std::call_once(done, [] {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
  });
}

// Writes all of `bytes` to the C runtime's descriptor `fd`. Returns an empty
// text, or the description of the failed write.
std::string WriteAll(int fd, std::string_view bytes) {
  UseBinaryStandardStreams();
  while (!bytes.empty()) {
    const auto chunk = static_cast<unsigned int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    _doserrno = 0;
    errno = 0;
    const int written = _write(fd, bytes.data(), chunk);
    if (written < 0) {
      // The system's error where the runtime kept it, else the runtime's own.
      return _doserrno != 0 ? SystemMessage(_doserrno) : std::generic_category().message(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// The attributes of the entry at `path`, not following a reparse point;
// nullopt when there is none.
std::optional<DWORD> AttributesOf(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return attributes;
  const DWORD error = GetLastError();
  if (IsNotFound(error)) return std::nullopt;
  throw ErrorAt("inspect", path, error);
}

EntryKind KindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kSymbolicLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::kOther;
  return EntryKind::kRegularFile;
}

// Checks each directory below `place`'s root, down to `place` itself, for
// reparse points, creating missing ones when `create` is set. False when one
// is missing and not created. Path by path, so unlike the POSIX walk a
// directory swapped for a junction between check and use goes unseen.
bool CheckDirectories(const Place& place, bool create) {
  if (create) {
    std::error_code error;
    fs::create_directories(place.root, error);
    if (error) {
      throw IoError("cannot create the directory " + Utf8FromPath(place.root) + ": " +
                    error.message());
    }
  }
  Place reached{place.root, {}};
  for (const fs::path& component : place.below) {
    reached.below /= component;
    std::optional<DWORD> attributes = AttributesOf(reached.full());
    if (!attributes) {
      if (!create) return false;
      if (!CreateDirectoryW(reached.full().c_str(), nullptr) &&
          GetLastError() != ERROR_ALREADY_EXISTS) {
        throw ErrorAt("create the directory", reached.full(), GetLastError());
      }
      attributes = AttributesOf(reached.full());
      if (!attributes) throw ErrorAt("create the directory", reached.full(), ERROR_PATH_NOT_FOUND);
    }
    if ((*attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      throw IoError(NotARegularFileMessage(reached, EntryKind::kSymbolicLink));
    }
    if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      throw ErrorAt("open the directory", reached.full(), ERROR_DIRECTORY);
    }
  }
  return true;
}

// Calls `visit` with the name and attributes of each entry in `directory`
// but "." and "..". Throws IoError.
template <typename Visit>
void ForEachEntry(const fs::path& directory, Visit visit) {
  WIN32_FIND_DATAW found;
  const std::wstring pattern = (directory / L"*").wstring();
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return;
    throw ErrorAt("list", directory, error);
  }
  struct SearchCloser {
    HANDLE search;
    ~SearchCloser() { FindClose(search); }
  } closer{search};
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") visit(found);
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) throw ErrorAt("list", directory, error);
}

// Removes what earlier runs left behind when they were killed: temporary
// files of `target_name`'s kind, untouched for a long time. Housekeeping
// only; a failure here is no failure of the publication.
void RemoveAbandonedTemporariesIn(const fs::path& directory, const NameRule& published_names) {
  ULARGE_INTEGER now;
  FILETIME now_time;
  GetSystemTimeAsFileTime(&now_time);
  now.LowPart = now_time.dwLowDateTime;
  now.HighPart = now_time.dwHighDateTime;
  constexpr ULONGLONG kTicksPerSecond = 10'000'000;  // FILETIME counts 100 ns
  const ULONGLONG abandoned_before =
      now.QuadPart -
      kTicksPerSecond *
          static_cast<ULONGLONG>(
              std::chrono::duration_cast<std::chrono::seconds>(kAbandonedTemporaryAge).count());
  try {
    ForEachEntry(directory, [&](const WIN32_FIND_DATAW& entry) {
      const std::string name = Utf8FromUtf16(entry.cFileName);
      if (!IsLeftoverOfPublication(name, published_names) ||
          KindOf(entry.dwFileAttributes) != EntryKind::kRegularFile) {
        return;
      }
      ULARGE_INTEGER written;
      written.LowPart = entry.ftLastWriteTime.dwLowDateTime;
      written.HighPart = entry.ftLastWriteTime.dwHighDateTime;
      if (written.QuadPart < abandoned_before) DeleteFileW((directory / entry.cFileName).c_str());
    });
  } catch (const IoError&) {
    // Left for a later write.
  }
}

// A new file beside its target, removed unless it was published. Failures
// name the temporary file.
class WindowsTemporaryFile final : public TemporaryFile {
 public:
  WindowsTemporaryFile(FileHandle file, fs::path path)
      : file_(std::move(file)), path_(std::move(path)) {}
  // Closed first: a file open without sharing cannot be deleted.
  ~WindowsTemporaryFile() override {
    if (file_.is_open()) file_.Close();
    if (!released_) DeleteFileW(path_.c_str());
  }

  const fs::path& path() const { return path_; }
  void Release() { released_ = true; }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const auto part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
      DWORD written = 0;
      if (!WriteFile(file_.get(), bytes.data(), part, &written, nullptr)) {
        throw ErrorAt("write", path_, GetLastError());
      }
      bytes.remove_prefix(written);
    }
  }

  // There are no permission bits or owner to take over: the new file's
  // security comes from its directory, as any new file's does.
  void TakeOver(const PresentEntry&) override {}

  void Finish() override {
    if (!FlushFileBuffers(file_.get())) throw ErrorAt("flush", path_, GetLastError());
    if (!file_.Close()) throw ErrorAt("close", path_, GetLastError());
  }

 private:
  FileHandle file_;
  fs::path path_;
  bool released_ = false;
};

// A directory reached by path: each component below the root was checked
// for reparse points when it was opened.
class WindowsPublicationDirectory final : public PublicationDirectory {
 public:
  explicit WindowsPublicationDirectory(const Place& place) : path_(place.full()) {}

  void RemoveAbandonedTemporaries(const NameRule& published_names) noexcept override {
    RemoveAbandonedTemporariesIn(path_, published_names);
  }

  std::optional<PresentEntry> Look(const std::string& name) const override {
    const std::optional<DWORD> attributes = AttributesOf(PathOf(name));
    if (!attributes) return std::nullopt;
    return PresentEntry{.kind = KindOf(*attributes)};
  }

  std::unique_ptr<TemporaryFile> CreateTemporary(const std::string& temporary_name,
                                                 const std::string&, bool last_attempt) override {
    fs::path path = PathOf(temporary_name);
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_open()) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS && !last_attempt) return nullptr;
      throw ErrorAt("create a temporary file in", path_, error);
    }
    return std::make_unique<WindowsTemporaryFile>(std::move(file), std::move(path));
  }

  void Replace(TemporaryFile& file, const std::string& name) override { Move(file, name, true); }

  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing target,
  // which makes the check and the publication one step on every file
  // system: no claim is needed.
  Outcome PublishWithoutOverwriting(TemporaryFile& file, const std::string& name) override {
    return Move(file, name, false) ? Outcome::kPublished : Outcome::kNameTaken;
  }

  // Each move was written through already.
  void Flush() override {}

  bool Remove(const std::string& name) override {
    if (DeleteFileW(PathOf(name).c_str())) return true;
    const DWORD error = GetLastError();
    if (IsNotFound(error)) return false;
    throw ErrorAt("remove", PathOf(name), error);
  }

  // No interrupt removes a claim here: a console's Ctrl-C ends the process
  // without unwinding, and the claim's holder is then found to have ended.
  bool CreateClaim(const std::string& name, std::string_view record) override {
    const fs::path path = PathOf(name);
    FileHandle claim(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!claim.is_open()) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
      throw ErrorAt("claim the name", path, error);
    }
    DWORD written = 0;
    const bool whole = WriteFile(claim.get(), record.data(), static_cast<DWORD>(record.size()),
                                 &written, nullptr) &&
                       written == record.size();
    const DWORD error = GetLastError();
    if (!claim.Close() || !whole) {
      DeleteFileW(path.c_str());
      throw ErrorAt("claim the name", path, whole ? GetLastError() : error);
    }
    return true;
  }

  std::optional<std::string> ReadClaim(const std::string& name) const override {
    const fs::path path = PathOf(name);
    const std::optional<DWORD> attributes = AttributesOf(path);
    if (!attributes) return std::nullopt;
    if (const EntryKind kind = KindOf(*attributes); kind != EntryKind::kRegularFile) {
      throw IoError(NotARegularFileMessage(Place{path, {}}, kind));
    }
    FileHandle claim(CreateFileW(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!claim.is_open()) {
      const DWORD error = GetLastError();
      if (IsNotFound(error)) return std::nullopt;
      throw ErrorAt("read the claim", path, error);
    }
    std::string record(512, '\0');
    DWORD count = 0;
    if (!ReadFile(claim.get(), record.data(), static_cast<DWORD>(record.size()), &count, nullptr)) {
      throw ErrorAt("read the claim", path, GetLastError());
    }
    record.resize(count);
    return record;
  }

  void RemoveClaim(const std::string& name, std::string_view record) noexcept override {
    try {
      if (ReadClaim(name) == record) DeleteFileW(PathOf(name).c_str());
    } catch (...) {
      // Left for the next write's housekeeping.
    }
  }

 private:
  fs::path PathOf(const std::string& name) const { return path_ / PathFromUtf8(name); }

  bool Move(TemporaryFile& file, const std::string& name, bool replace) {
    auto& temporary = static_cast<WindowsTemporaryFile&>(file);
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(temporary.path().c_str(), PathOf(name).c_str(), flags)) {
      const DWORD error = GetLastError();
      if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) return false;
      throw ErrorAt(replace ? "replace" : "create", PathOf(name), error);
    }
    temporary.Release();
    return true;
  }

  fs::path path_;
};

}  // namespace

std::string ThisHostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &length)) return {};
  return Utf8FromUtf16({name, length});
}

std::uint64_t ThisProcessId() { return GetCurrentProcessId(); }

// A process that cannot be opened for another reason than its absence (one
// of another user's) may run.
bool ProcessIsRunning(std::uint64_t id) {
  if (id > MAXDWORD) return true;
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  const FileHandle owned(process);
  DWORD exit_code = 0;
  return !GetExitCodeProcess(process, &exit_code) || exit_code == STILL_ACTIVE;
}

std::optional<std::string> GetEnvironmentVariable(const char* name) {
  const std::wstring wide_name = Utf16FromUtf8(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    // Too small: `length` is the size needed, its final NUL included.
    if (length >= value.size()) {
      value.resize(length);
      continue;
    }
    value.resize(length);
    return Utf8FromUtf16(value);
  }
}

fs::path UserHomeDirectory() {
  return PathFromUtf8(GetEnvironmentVariable("USERPROFILE").value_or(""));
}

void WriteToStdout(std::string_view bytes) {
  if (const std::string error = WriteAll(_fileno(stdout), bytes); !error.empty()) {
    throw IoError("cannot write to standard output: " + error);
  }
}

void WriteToStderr(std::string_view text) noexcept {
  try {
    (void)WriteAll(_fileno(stderr), text);
  } catch (...) {
    // Nowhere left to report it.
  }
}

FileReader::FileReader(NativeFile file, fs::path path, std::uint64_t size)
    : file_(file), path_(std::move(path)), size_(size) {}

FileReader::FileReader(FileReader&& other) noexcept
    : file_(std::exchange(other.file_, INVALID_HANDLE_VALUE)),
      path_(std::move(other.path_)),
      size_(other.size_) {}

FileReader::~FileReader() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

std::optional<FileReader> FileReader::Open(const Place& place) {
  // The root itself is followed wherever it leads; below it, nothing is.
  const bool below_root = !place.below.empty();
  if (below_root && !CheckDirectories(ParentOf(place).directory, false)) return std::nullopt;
  const std::optional<DWORD> attributes = AttributesOf(place.full());
  if (!attributes) return std::nullopt;
  const EntryKind kind = KindOf(*attributes);
  if (kind == EntryKind::kDirectory || (below_root && kind != EntryKind::kRegularFile)) {
    throw IoError(NotARegularFileMessage(place, kind));
  }
  // Shared for deletion too, so that a file being replaced can still be read.
  FileHandle file(
      CreateFileW(place.full().c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  below_root ? FILE_FLAG_OPEN_REPARSE_POINT : FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) {
    const DWORD error = GetLastError();
    if (IsNotFound(error)) return std::nullopt;
    throw ErrorAt("open", place.full(), error);
  }
  // What was opened, in case the entry changed since it was looked at.
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file.get(), &information)) {
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
      throw IoError(NotARegularFileMessage(place, EntryKind::kOther));
    throw ErrorAt("inspect", place.full(), GetLastError());
  }
  const EntryKind opened = GetFileType(file.get()) == FILE_TYPE_DISK
                               ? KindOf(information.dwFileAttributes)
                               : EntryKind::kOther;
  if (opened != EntryKind::kRegularFile) throw IoError(NotARegularFileMessage(place, opened));
  const std::uint64_t size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  return FileReader(file.Release(), place.full(), size);
}

std::string_view FileReader::Read(std::span<char> buffer) {
  DWORD count = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
  if (!ReadFile(file_, buffer.data(), wanted, &count, nullptr))
    throw ErrorAt("read", path_, GetLastError());
  return {buffer.data(), count};
}

std::unique_ptr<PublicationDirectory> PublicationDirectory::Open(const Place& place, bool create) {
  if (!CheckDirectories(place, create)) return nullptr;
  return std::make_unique<WindowsPublicationDirectory>(place);
}

std::vector<DirectoryEntry> ListDirectory(const Place& place) {
  std::vector<DirectoryEntry> entries;
  if (!CheckDirectories(place, false)) return entries;
  ForEachEntry(place.full(), [&](const WIN32_FIND_DATAW& entry) {
    entries.push_back({Utf8FromUtf16(entry.cFileName), KindOf(entry.dwFileAttributes)});
  });
  return entries;
}

}  // namespace deze::platform
