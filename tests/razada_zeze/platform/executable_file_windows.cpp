#include <filesystem>
#include <string>
#include <system_error>

#include "platform/executable_file.h"

namespace platform {

std::optional<std::string> WhyNotExecutable(const std::string& path) {
  const std::filesystem::path program(std::u8string(path.begin(), path.end()));
  // Without a directory, CreateProcess searches the folders of PATH.
  if (!program.has_parent_path()) return std::nullopt;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(program, error);
  if (std::filesystem::is_directory(status)) return std::string("it is a directory");
  if (std::filesystem::is_regular_file(status)) return std::nullopt;
  // CreateProcess adds .exe to a name without an extension.
  if (!program.has_extension() &&
      std::filesystem::is_regular_file(std::filesystem::path(program) += ".exe", error)) {
    return std::nullopt;
  }
  return error ? error.message() : std::string("it is not a regular file");
}

}  // namespace platform
