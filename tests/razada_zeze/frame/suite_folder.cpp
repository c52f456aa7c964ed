/*
 * Resolves a relative path against the executable's folder, dropping dot steps textually, without
 * following links.
 */
#include "frame/suite_folder.h"

#include "platform/executable_folder.h"

namespace frame {

std::filesystem::path FromSuiteFolder(const std::filesystem::path& path) {
  if (path.is_absolute()) return path;
  return (platform::ExecutableFolder() / path).lexically_normal();
}

}  // namespace frame
