// A sandbox's tree made and removed with std::filesystem, which on Windows
// removes a directory symbolic link or junction without entering it.
#include <system_error>

#include "frame/file_io.h"
#include "frame/sandbox_tree.h"

namespace frame {
namespace {

namespace fs = std::filesystem;

// How often removal is tried: the second pass takes what a writer still in
// the middle of a system call added during the first.
constexpr int kRemovalPasses = 2;

}  // namespace

std::optional<SetupFailure> MakeSandboxTree(const fs::path& path, std::string_view settings_text,
                                            const std::function<void()>& created) {
  std::error_code error;
  if (!fs::create_directory(path, error)) {
    return SetupFailure{"create", path,
                        error ? error : std::make_error_code(std::errc::file_exists)};
  }
  try {
    created();
  } catch (...) {
    RemoveTree(path);
    throw;
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) return SetupFailure{"restrict access to", path, error};
  const fs::path settings_directory = path / ".claude";
  fs::create_directory(settings_directory, error);
  if (error) return SetupFailure{"create", settings_directory, error};
  const fs::path settings_file = settings_directory / "settings.json";
  try {
    WriteFileBytes(settings_file, settings_text);
  } catch (const std::system_error& write_error) {
    return SetupFailure{"write", settings_file, write_error.code()};
  }
  return std::nullopt;
}

std::optional<std::string> RemoveTree(const fs::path& path) {
  std::error_code removal_error;
  for (int pass = 0; pass < kRemovalPasses; ++pass) {
    removal_error.clear();
    fs::remove_all(path, removal_error);
    std::error_code status_error;
    if (fs::symlink_status(path, status_error).type() == fs::file_type::not_found) {
      return std::nullopt;
    }
  }
  if (!removal_error) removal_error = std::make_error_code(std::errc::directory_not_empty);
  return "cannot remove " + path.string() + ": " + removal_error.message();
}

}  // namespace frame
