// Whole-file reading and writing through the C library, whose errno carries
// the cause of a failure (the iostreams keep it to themselves).
#include "frame/file_io.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace frame {
namespace {

// The deleter drops the result of fclose, which is enough for reading; WriteFileBytes needs that
// result and closes the file itself.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void ThrowLastError() { throw std::system_error(errno, std::generic_category()); }

UniqueFile Open(const std::filesystem::path& path, const char* mode) {
  // Cleared first so that a failure that sets no errno is not reported with the cause of an
  // earlier one.
  errno = 0;
  UniqueFile file(std::fopen(path.string().c_str(), mode));
  if (!file) ThrowLastError();
  return file;
}

}  // namespace

std::string ReadFileBytes(const std::filesystem::path& path) {
  UniqueFile file = Open(path, "rb");
  std::string bytes;
  char chunk[64 * 1024];
  for (;;) {
    errno = 0;
    std::size_t count = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.append(chunk, count);
    // A full chunk says nothing about the end, so the loop reads again; a short count means end of
    // file or an error, which only ferror tells apart.
    if (count == sizeof chunk) continue;
    if (std::ferror(file.get())) ThrowLastError();
    return bytes;
  }
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  UniqueFile file = Open(path, "wb");
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) ThrowLastError();
  errno = 0;
  // fwrite may leave bytes in the stream's buffer, so a full disk can show up only when fclose
  // flushes them. release() gives up ownership first, or the deleter would close the file a second
  // time.
  if (std::fclose(file.release()) != 0) ThrowLastError();
}

}  // namespace frame
