// Each step is relative to the directory opened before it, with O_NOFOLLOW:
// a link anywhere on the way is refused, not followed, and no name is
// resolved twice. The type is checked before the open (opening a device can
// act on it) and again on the open file, which is what is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/size_text.h"
#include "platform/sandbox_file.h"
#include "platform/unique_fd_posix.h"

namespace platform {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

// Where the reader stands on its way from the home to the file, for the
// messages: the file itself is "it", any other entry is named.
class Walk {
 public:
  Walk(const std::filesystem::path& home, const std::filesystem::path& relative)
      : file_(home / relative), at_(home) {}

  void Enter(const std::filesystem::path& name) { at_ /= name; }

  [[noreturn]] void FailWith(int error) const {
    throw SandboxReadError(Prefix(": ") + std::strerror(error), error == ENOENT);
  }
  [[noreturn]] void FailAs(const std::string& what_it_is, const char* wanted) const {
    throw SandboxReadError(Prefix(" ") + "is " + what_it_is + ", not " + wanted, false);
  }
  // Refuses what stands at `name` in `directory` where `wanted` belongs.
  [[noreturn]] void FailOnEntry(int directory, const char* name, const char* wanted) const {
    struct stat status;
    if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) FailWith(errno);
    FailAs(KindOf(status.st_mode), wanted);
  }
  [[noreturn]] void FailTooLarge(std::size_t limit) const {
    throw SandboxReadError("it holds more than " + base::SizeText(limit), false);
  }

 private:
  // "it is ..." for the file, "<entry>: ..." or "<entry> is ..." for another.
  std::string Prefix(std::string_view separator) const {
    if (at_ == file_) return separator == ": " ? "" : "it ";
    return at_.string() + std::string(separator);
  }

  std::filesystem::path file_;
  std::filesystem::path at_;
};

}  // namespace

std::string ReadSandboxFile(const std::filesystem::path& sandbox_home,
                            const std::filesystem::path& relative, std::size_t limit) {
  const std::vector<std::filesystem::path> names(relative.begin(), relative.end());
  Walk walk(sandbox_home, relative);
  UniqueFd directory(::open(sandbox_home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) walk.FailWith(errno);
  for (std::size_t index = 0; index + 1 < names.size(); ++index) {
    const char* name = names[index].c_str();
    walk.Enter(names[index]);
    UniqueFd next(::openat(directory.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      if (errno == ELOOP || errno == ENOTDIR)
        walk.FailOnEntry(directory.get(), name, "a directory");
      walk.FailWith(errno);
    }
    directory = std::move(next);
  }

  const char* name = names.back().c_str();
  walk.Enter(names.back());
  struct stat status;
  if (::fstatat(directory.get(), name, &status, AT_SYMLINK_NOFOLLOW) != 0) walk.FailWith(errno);
  if (!S_ISREG(status.st_mode)) walk.FailAs(KindOf(status.st_mode), "a regular file");
  // Non-blocking: should a FIFO take the file's place meanwhile, the open
  // still returns, and the check of the open file refuses it.
  UniqueFd file(
      ::openat(directory.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ELOOP) walk.FailAs("a symbolic link", "a regular file");
    walk.FailWith(errno);
  }
  if (::fstat(file.get(), &status) != 0) walk.FailWith(errno);
  if (!S_ISREG(status.st_mode)) walk.FailAs(KindOf(status.st_mode), "a regular file");
  if (static_cast<unsigned long long>(status.st_size) > limit) walk.FailTooLarge(limit);

  // The tool may still be writing: the size found above is a first guess,
  // the bound is what counts.
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      bytes.resize(std::min(limit + 1, std::max<std::size_t>(4096, 2 * filled)));
    }
    const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      walk.FailWith(errno);
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
    if (filled > limit) walk.FailTooLarge(limit);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace platform
