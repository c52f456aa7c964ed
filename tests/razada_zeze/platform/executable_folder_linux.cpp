// Linux names a process's executable in /proc.
#include "platform/executable_folder.h"

namespace platform {

std::filesystem::path ExecutableFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace platform
