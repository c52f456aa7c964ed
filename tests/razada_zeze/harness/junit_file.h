// A JUnit report's destination, claimed before any case runs: a run whose
// report cannot be written should say so at once, not after every case.
// The testcase elements go to the file as they come, after room kept at the
// top for the head, which is written over it at the end, when the counts
// are known; so a long run does not keep its report in memory. A file that
// cannot seek (a pipe, a device) keeps the elements until the end instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/file_io.h"

namespace harness {

class JunitFile {
 public:
  // Creates the missing parent directories and the file itself (emptied when
  // it exists, so a report from an earlier run is never taken for this one's).
  // Throws UsageError naming the path and the system's description.
  static JunitFile Create(const std::string& path);

  // Keeps room at the top for a head of up to `head_capacity` bytes. Called
  // once, before Append.
  void Begin(std::size_t head_capacity);

  // Adds an element after those before it. A failure to write is kept for
  // Finish, which reports it: the run goes on.
  void Append(std::string_view element);

  // Writes the head (at most the capacity given to Begin) and the tail, and
  // closes the file; throws std::runtime_error naming the path and the cause
  // of the first failure. Called once.
  void Finish(std::string_view head, std::string_view tail);

  const std::string& path() const { return path_; }

 private:
  JunitFile(std::string path, base::OutputFile file, bool seekable)
      : path_(std::move(path)), file_(std::move(file)), seekable_(seekable) {}

  [[noreturn]] void ThrowWriteError(std::string_view cause) const;

  std::string path_;
  base::OutputFile file_;
  bool seekable_;
  std::size_t head_capacity_ = 0;
  std::string held_;         // the elements, for a file that cannot seek
  std::error_code failure_;  // the first failure to write while the run went on
};

}  // namespace harness
