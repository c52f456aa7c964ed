// The folder of the running suite, against which the paths fixed at build
// time are read when they are relative: a suite unpacked anywhere finds its
// golden files and its deze beside it.
#pragma once

#include <filesystem>

namespace frame {

// `path` itself when absolute, else `path` below the folder of the suite's
// own executable, without "." or ".." steps. Throws
// std::filesystem::filesystem_error when the system does not say where that
// folder is.
std::filesystem::path FromSuiteFolder(const std::filesystem::path& path);

}  // namespace frame
