#include "platform/host_name.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace platform {

std::string HostName() {
#ifdef HOST_NAME_MAX
  char name[HOST_NAME_MAX + 1] = {};
#else
  char name[256] = {};
#endif
  // A name cut short is not terminated: the last byte stays NUL.
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return std::string(name, ::strnlen(name, sizeof name));
}

}  // namespace platform
