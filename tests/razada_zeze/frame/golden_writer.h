// Writing a case's blessed golden files: the new bytes exactly, each into a
// temporary file beside its golden file, and only once all are written are
// they renamed into place, so that a reader never sees half a file and a case
// never has only some of its files blessed.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace frame {

// A golden file a case wants to hold what the tool did (with --bless).
struct GoldenUpdate {
  std::filesystem::path file;
  std::optional<std::string> old_bytes;  // nullopt: the file could not be read
  std::string new_bytes;
};

// All of `updates` or, when one cannot be written, none: the files renamed
// into place before a rename failed get their old bytes back. Throws
// std::runtime_error naming the file and the system's description.
void WriteGoldenFiles(std::span<const GoldenUpdate> updates);

}  // namespace frame
