// Windows implementation of the platform interface: the wide-character
// system calls, with the tool's text in UTF-8 on this side of them.
#include "platform/platform.h"
#include "platform/temporary_file.h"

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
#include <random>
#include <system_error>
#include <thread>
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
  return IoError("cannot " + std::string(action) + " " + path.string() + ": " +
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

std::string RandomSuffix() {
  static constexpr std::string_view kCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kCharacters.size() - 1);
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kCharacters[pick(generator)];
  return suffix;
}

// Creates a new file beside `path` under a name no file has yet.
std::pair<FileHandle, TemporaryFile> CreateTemporarySibling(const fs::path& path) {
  constexpr int kAttempts = 100;
  for (int attempt = 0;; ++attempt) {
    fs::path candidate =
        path.parent_path() / ("." + path.filename().string() + "." + RandomSuffix());
    FileHandle file(CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.is_open()) return {std::move(file), TemporaryFile(std::move(candidate))};
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS || attempt + 1 == kAttempts) {
      throw ErrorAt("create a temporary file in", path.parent_path(), error);
    }
  }
}

// Creates the temporary sibling of `path` and fills it with `bytes`, flushed
// to disk.
TemporaryFile WriteTemporarySibling(const fs::path& path, std::string_view bytes) {
  auto [file, temporary] = CreateTemporarySibling(path);
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
      throw ErrorAt("write", temporary.path(), GetLastError());
    }
    bytes.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.get())) throw ErrorAt("flush", temporary.path(), GetLastError());
  if (!file.Close()) throw ErrorAt("close", temporary.path(), GetLastError());
  return std::move(temporary);
}

}  // namespace

std::optional<std::string> GetEnvironmentVariable(const char* name) {
  const std::wstring wide_name = Utf16FromUtf8(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                 static_cast<DWORD>(value.size()));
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

std::optional<std::string> ReadFileIfExists(const fs::path& path) {
  // Shared for deletion too, so that a file being replaced can still be read.
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) {
    const DWORD error = GetLastError();
    if (IsNotFound(error)) return std::nullopt;
    throw ErrorAt("open", path, error);
  }
  std::string contents;
  char buffer[64 * 1024];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr)) {
      throw ErrorAt("read", path, GetLastError());
    }
    if (count == 0) return contents;
    contents.append(buffer, count);
  }
}

bool PublishFile(const fs::path& path, std::string_view bytes, Existing existing) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) {
    throw IoError("cannot create the directory " + path.parent_path().string() + ": " +
                  error.message());
  }

  TemporaryFile temporary = WriteTemporarySibling(path, bytes);
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing target,
  // which makes the check and the publication one step.
  const DWORD flags = MOVEFILE_WRITE_THROUGH |
                      (existing == Existing::kReplace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(temporary.path().c_str(), path.c_str(), flags)) {
    const DWORD move_error = GetLastError();
    if (existing == Existing::kKeep &&
        (move_error == ERROR_ALREADY_EXISTS || move_error == ERROR_FILE_EXISTS)) {
      return false;
    }
    throw ErrorAt(existing == Existing::kReplace ? "replace" : "create", path, move_error);
  }
  temporary.Release();
  return true;
}

bool RemoveFileIfExists(const fs::path& path) {
  if (DeleteFileW(path.c_str())) return true;
  const DWORD error = GetLastError();
  if (IsNotFound(error)) return false;
  throw ErrorAt("remove", path, error);
}

void Sleep(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace deze::platform
