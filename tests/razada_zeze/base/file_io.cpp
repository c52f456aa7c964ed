#include "base/file_io.h"

#include <cerrno>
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
    if (count == sizeof chunk) continue;
    if (std::ferror(file.get())) ThrowLastError();
    return bytes;
  }
}

OutputFile OutputFile::Create(const std::string& path) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) ThrowLastError();
  return OutputFile(file);
}

void OutputFile::WriteAndClose(std::string_view bytes) {
  Write(bytes);
  Close();
}

void OutputFile::Write(std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) ThrowLastError();
}

void OutputFile::WriteAtStart(std::string_view bytes) {
  errno = 0;
  // Seeking flushes what was written before.
  if (std::fseek(file_.get(), 0, SEEK_SET) != 0) ThrowLastError();
  Write(bytes);
}

void OutputFile::Close() {
  errno = 0;
  if (std::fclose(file_.release()) != 0) ThrowLastError();
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  OutputFile::Create(path.string()).WriteAndClose(bytes);
}

}  // namespace base
