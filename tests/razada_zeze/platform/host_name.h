// The name of the machine the suite runs on, for reports that say where a
// run was made. One implementation per platform (host_name_posix.cpp,
// host_name_windows.cpp).
#pragma once

#include <string>

namespace platform {

// The host's name as the system gives it (UTF-8); empty when it does not.
std::string HostName();

}  // namespace platform
