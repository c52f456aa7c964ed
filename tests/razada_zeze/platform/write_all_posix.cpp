/*
 * Writes a whole buffer to a descriptor, calling write until no bytes are left.
 */
#include "platform/write_all_posix.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write is no error: if 4 of 10 bytes went out, the next turn offers the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace platform
