// Linux names a process's executable in /proc.
#include "frame/suite_folder.h"

namespace frame {

std::filesystem::path SuiteFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace frame
