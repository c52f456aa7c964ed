// A fresh home directory for one case: ".tmp" plus six random letters or
// digits under the system's temporary directory, holding only
// .claude/settings.json. Removed with everything in it when the handle ends.
#pragma once

#include <filesystem>

namespace frame {

class SandboxHome {
 public:
  // Creates and sets up the directory; on failure ends the case (harness::Fail)
  // after removing whatever was created.
  static SandboxHome Create();

  SandboxHome(SandboxHome&& other) noexcept;
  SandboxHome& operator=(SandboxHome&& other) noexcept;
  SandboxHome(const SandboxHome&) = delete;
  SandboxHome& operator=(const SandboxHome&) = delete;
  ~SandboxHome();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit SandboxHome(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;  // empty once moved from
};

// The settings text naming the tool, as written into .claude/settings.json.
std::string SettingsText(std::string_view tool_path);

}  // namespace frame
