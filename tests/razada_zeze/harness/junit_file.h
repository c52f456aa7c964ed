// A JUnit report's destination, claimed before any case runs: a run whose
// report cannot be written should say so at once, not after every case.
// A regular file is a whole document at every moment: it starts as an empty
// one, and each batch of testcase elements is written where the closing tags
// stood, followed by them, after which the head, of a fixed width, is written
// over with the counts so far. So a long run does not keep its report in
// memory, and a run killed by anything leaves what it had written readable. A
// file that cannot seek (a pipe, a device) keeps the elements until the end
// instead.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // A regular file is this run's until Finish: another run that writes it is
  // refused here, before it empties it. Throws UsageError naming the path
  // and the system's description, or saying that another run writes it.
  static JunitFile Create(const std::string& path);

  // Writes an empty document: `head`, padded to `head_capacity` bytes, and
  // `tail`. Called once, before Append.
  void Begin(std::string_view head, std::size_t head_capacity, std::string_view tail);

  // Adds `elements` after those before them and writes `head` (at most the
  // capacity given to Begin) over the one before. A failure to write is kept
  // for Finish, which reports it: the run goes on.
  void Append(std::string_view elements, std::string_view head);

  // Writes the final `head` and closes the file; throws std::runtime_error
  // naming the path and the cause of the first failure. Called once.
  void Finish(std::string_view head);

  const std::string& path() const { return path_; }

 private:
  JunitFile(std::string path, base::OutputFile file, bool seekable)
      : path_(std::move(path)), file_(std::move(file)), seekable_(seekable) {}

  // `head` and the room left after it, up to the capacity.
  std::string Padded(std::string_view head) const;
  void WriteHead(std::string_view head);
  [[noreturn]] void ThrowWriteError(std::string_view cause) const;

  std::string path_;
  base::OutputFile file_;
  bool seekable_;
  std::size_t head_capacity_ = 0;
  std::string tail_;
  std::uint64_t tail_offset_ = 0;  // where the tail stands in a seekable file
  std::string held_;               // the elements, for a file that cannot seek
  std::error_code failure_;        // the first failure to write while the run went on
};

}  // namespace harness
