// Whole-file reading and writing through the C library, whose errno carries
// the cause of a failure (the iostreams keep it to themselves). Failures throw
// std::system_error whose code() is that errno (EIO when the library set none).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace base {

std::string ReadFileBytes(const std::filesystem::path& path);

// A file created (or emptied) at once and written whole later, for a writer
// that should fail before its work rather than after it. Unbuffered: each
// write is one write to the system, seen by readers when it returns.
class OutputFile {
 public:
  // `path` as the C library takes it (on Windows, UTF-8 is the code page).
  static OutputFile Create(const std::string& path);
  // Takes over a stream opened for writing.
  static OutputFile Adopt(std::FILE* file);

  // Writes every byte and closes the file: a failed close fails the write.
  // Called once.
  void WriteAndClose(std::string_view bytes);

  // For a file written in parts. Write appends every byte; WriteAt writes
  // them at `offset` of a seekable file and leaves the position after them;
  // Close closes it, and its failure fails what was written.
  void Write(std::string_view bytes);
  void WriteAt(std::uint64_t offset, std::string_view bytes);
  void Close();

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  explicit OutputFile(std::FILE* file);

  std::unique_ptr<std::FILE, Closer> file_;
};

// Creates the file or empties an existing one, then writes every byte.
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace base
