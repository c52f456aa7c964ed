// Everything the tool asks of the operating system, behind one small
// interface: environment, standard streams, whole-file reads, atomic file
// publication, directory listings and sleeping. One implementation per
// platform (platform_posix.cpp, platform_windows.cpp); the rest of the tool
// sees only this header.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace deze::platform {

// An operation on a file or stream failed. what() names the operation, the
// path and the system's description of the cause.
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The variable's value, or nullopt when it is unset.
std::optional<std::string> GetEnvironmentVariable(const char* name);

// A path from UTF-8 text such as a variable's value. Where paths are UTF-16
// (Windows), a path made from plain chars would take them in the C
// runtime's code page instead.
inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The user's home directory from the environment (HOME on POSIX, USERPROFILE
// on Windows), or an empty path when the environment names none.
std::filesystem::path UserHomeDirectory();

// Writes every byte to standard output unchanged (no line-ending
// translation). Throws IoError when the stream refuses a byte.
void WriteToStdout(std::string_view bytes);

// Best effort: a diagnostic that cannot be written has nowhere else to go.
void WriteToStderr(std::string_view text) noexcept;

// The whole file, or nullopt when nothing exists at `path`. Throws IoError on
// any other failure.
std::optional<std::string> ReadFileIfExists(const std::filesystem::path& path);

enum class Existing { kReplace, kKeep };

// Publishes `bytes` at `path` in one step: they go to a temporary file beside
// it, are flushed to disk, and only then take the final name, so a reader or
// a crash sees either the old file or the complete new one. Creates missing
// parent directories. With Existing::kKeep an existing file at `path` is left
// alone and the call returns false. Throws IoError on failure, leaving no
// temporary file behind.
bool PublishFile(const std::filesystem::path& path, std::string_view bytes,
                 Existing existing);

// Removes the file at `path`; false when there was none. Throws IoError on
// any other failure.
bool RemoveFileIfExists(const std::filesystem::path& path);

// Names of the regular files directly in `directory`, in no particular
// order; empty when the directory does not exist. Throws IoError otherwise.
std::vector<std::string> ListRegularFiles(const std::filesystem::path& directory);

// Blocks for `duration`. An interrupt (Ctrl-C) ends the process as usual.
void Sleep(std::chrono::seconds duration);

}  // namespace deze::platform
