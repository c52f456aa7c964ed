// The folder of the running suite, against which the paths fixed at build
// time are read when they are relative: a suite unpacked anywhere finds its
// golden files and its deze beside it.
#pragma once

#include <filesystem>

namespace frame {

// The folder holding the suite's own executable. Throws
// std::filesystem::filesystem_error when the system does not say.
std::filesystem::path SuiteFolder();

// `path` itself when absolute, else `path` below SuiteFolder(), without
// "." or ".." steps.
std::filesystem::path FromSuiteFolder(const std::filesystem::path& path);

}  // namespace frame
