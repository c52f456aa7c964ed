// Reading a file the tool wrote beneath a sandbox home. The tool is not
// trusted: whatever stands on the path may be a link out of the sandbox, a
// FIFO that never ends, a device or a file of any size. The file is reached
// one directory at a time from the sandbox home without following a link
// anywhere, opened without blocking, and read only when it is a regular file
// and up to a bound. One implementation per platform (sandbox_file_posix.cpp,
// sandbox_file_windows.cpp).
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform {

// What a case reads from a sandbox is small; more is the tool's fault.
inline constexpr std::size_t kSandboxFileLimit = 16 * 1024 * 1024;

// The file could not be read. what() is the cause, naming the entry at fault
// and what stands there ("it is a FIFO, not a regular file"), never the
// contents of anything.
class SandboxReadError : public std::runtime_error {
 public:
  SandboxReadError(const std::string& cause, bool missing)
      : std::runtime_error(cause), missing_(missing) {}
  // Nothing stands at the path or at one of the directories on the way.
  bool missing() const { return missing_; }

 private:
  bool missing_;
};

// The bytes of `relative` (names beneath `sandbox_home`, no "..") when it is
// a regular file of at most `limit` bytes. The home itself is the suite's and
// is opened as it is. Throws SandboxReadError.
std::string ReadSandboxFile(const std::filesystem::path& sandbox_home,
                            const std::filesystem::path& relative,
                            std::size_t limit = kSandboxFileLimit);

}  // namespace platform
