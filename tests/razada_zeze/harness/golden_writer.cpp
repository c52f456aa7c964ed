/*
 * Writes the new bytes to a file named like the golden one plus ".blessing", closes it, then
 * renames it over the golden file. If the write or the rename fails, it tries to remove the
 * temporary. The error thrown names the golden file, not the temporary.
 */
#include "harness/golden_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace harness {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

[[noreturn]] void ThrowWriteError(const fs::path& path, const std::string& cause) {
  throw std::runtime_error("could not write the golden file " + path.string() + ": " + cause);
}

// EIO stands in when a failed call left errno at zero; callers clear errno first, so no older
// error is reported.
std::string ErrnoText() { return std::strerror(errno != 0 ? errno : EIO); }

// Errors name `golden`, the file the person asked to have written.
void WriteWhole(const fs::path& path, const fs::path& golden, const std::string& bytes) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.string().c_str(), "wb"));
  if (!file) ThrowWriteError(golden, ErrnoText());
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    ThrowWriteError(golden, ErrnoText());
  }
  errno = 0;
  // Closing writes out what is still buffered, so a full disk may show only here; release() keeps
  // the deleter from closing twice.
  if (std::fclose(file.release()) != 0) ThrowWriteError(golden, ErrnoText());
}

}  // namespace

void WriteGoldenFile(const GoldenUpdate& update) {
  fs::path temporary = update.file;
  temporary += ".blessing";
  try {
    WriteWhole(temporary, update.file, update.new_bytes);
  } catch (const std::runtime_error&) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
  std::error_code error;
  fs::rename(temporary, update.file, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    ThrowWriteError(update.file, error.message());
  }
}

}  // namespace harness
