// One scratch directory for a test: made fresh, removed with all it holds.
#pragma once

#include <filesystem>
#include <string_view>

namespace test_support {

class ScratchDirectory {
 public:
  // A new directory in `parent` (the system's temporary directory when not
  // given), its name starting with `name`; throws
  // std::filesystem::filesystem_error when it cannot be made.
  explicit ScratchDirectory(std::string_view name = "scratch");
  ScratchDirectory(std::string_view name, const std::filesystem::path& parent);
  ~ScratchDirectory();  // removes it and everything in it
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
