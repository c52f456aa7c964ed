// Whole-file reading and writing. Failures throw std::system_error whose
// code() carries the system's error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace frame {

std::string ReadFileBytes(const std::filesystem::path& path);

// Creates the file or empties an existing one, then writes every byte.
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace frame
