// The folder of the running executable. One implementation per platform
// (executable_folder_linux.cpp, executable_folder_windows.cpp).
#pragma once

#include <filesystem>

namespace platform {

// The folder holding the running program's own executable. Throws
// std::filesystem::filesystem_error when the system does not say.
std::filesystem::path ExecutableFolder();

}  // namespace platform
