#include "frame/suite_folder.h"

namespace frame {

std::filesystem::path FromSuiteFolder(const std::filesystem::path& path) {
  if (path.is_absolute()) return path;
  return (SuiteFolder() / path).lexically_normal();
}

}  // namespace frame
