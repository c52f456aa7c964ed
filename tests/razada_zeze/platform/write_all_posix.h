// Writing every byte to a POSIX file descriptor.
#pragma once

#include <string_view>

namespace platform {

// Writes all of `bytes` to `fd`, however the system splits the write and
// retrying when a signal cuts it short. Returns 0 or the errno of the failed
// write.
int WriteAll(int fd, std::string_view bytes);

}  // namespace platform
