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
  // The whole buffer, so that a name as long as a host name may be fits with
  // its NUL; where a system cuts a longer one short unterminated, strnlen
  // bounds it.
  if (::gethostname(name, sizeof name) != 0) return "";
  return std::string(name, ::strnlen(name, sizeof name));
}

}  // namespace platform
