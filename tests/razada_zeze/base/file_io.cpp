/*
 * Reads whole files and writes them through an owned C stream, turning failures into exceptions
 * that carry errno. Each operation clears errno before its library call, so that the thrown code
 * cannot be one left over from earlier work.
 */
#include "base/file_io.h"

#include <cerrno>
#include <limits>
#include <system_error>

namespace base {
namespace {

[[noreturn]] void ThrowLastError() {
  throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
}

}  // namespace

std::string ReadFileBytes(const std::filesystem::path& path) {
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(path.string().c_str(), "rb"), &std::fclose);
  if (!file) ThrowLastError();
  std::string bytes;
  char chunk[64 * 1024];
  for (;;) {
    errno = 0;
    std::size_t count = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.append(chunk, count);
    // Only a short count can mean the end or an error, and ferror tells which. A file of exactly
    // 64 KiB therefore takes a second read, which returns 0.
    if (count == sizeof chunk) continue;
    if (std::ferror(file.get())) ThrowLastError();
    return bytes;
  }
}

// setvbuf has to come before any other operation on the stream, so it is done here, ahead of the
// first write.
OutputFile::OutputFile(std::FILE* file) : file_(file) { std::setvbuf(file, nullptr, _IONBF, 0); }

OutputFile OutputFile::Create(const std::string& path) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) ThrowLastError();
  return OutputFile(file);
}

OutputFile OutputFile::Adopt(std::FILE* file) { return OutputFile(file); }

void OutputFile::WriteAndClose(std::string_view bytes) {
  Write(bytes);
  Close();
}

void OutputFile::Write(std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) ThrowLastError();
}

void OutputFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  // The C library seeks to a long, of 32 bits on Windows.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
    // Checked before the cast to long, which could otherwise turn a large offset into a different
    // or negative one.
    throw std::system_error(EOVERFLOW, std::generic_category());
  }
  errno = 0;
  if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0) ThrowLastError();
  Write(bytes);
}

void OutputFile::Close() {
  errno = 0;
  // Ownership is given up before the close: fclose ends the stream even when it fails, so the
  // deleter must not close it again while the exception unwinds.
  if (std::fclose(file_.release()) != 0) ThrowLastError();
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  OutputFile::Create(path.string()).WriteAndClose(bytes);
}

}  // namespace base
