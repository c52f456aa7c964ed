// A report file locked with flock, which belongs to the open file: closing
// it, or the end of the process, lets it go. Children never inherit it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/report_file.h"
#include "platform/unique_fd_posix.h"

namespace platform {
namespace {

[[noreturn]] void ThrowLastError() { throw ReportFileError(std::strerror(errno)); }

}  // namespace

ReportFile OpenReportFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd.is_open()) ThrowLastError();
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) ThrowLastError();
  const bool regular = S_ISREG(status.st_mode);
  if (regular) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return {};
      // A file system without locks (some network ones): written unlocked,
      // as a FIFO is.
      if (errno != ENOLCK && errno != EOPNOTSUPP) ThrowLastError();
    }
    if (::ftruncate(fd.get(), 0) != 0) ThrowLastError();
  }
  std::FILE* file = ::fdopen(fd.get(), "wb");
  if (file == nullptr) ThrowLastError();
  fd.release();
  return {file, regular};
}

}  // namespace platform
