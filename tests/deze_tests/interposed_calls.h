// Calls of the tool's library, as linked into these tests, that a test can
// step into (the link wraps them): the start of each read of a directory,
// where a test changes the directory between two passes of a listing; the
// exclusive creation of a file, which a test can answer as if another
// writer had taken the name; and reads, which a test can make give a file
// back in pieces. While no test does, each call goes through unchanged.
// One of each at a time, on the test's own thread.
#pragma once

#include <functional>

namespace deze_tests {

// While it lives, `before_each_read` runs each time the library starts
// reading a directory it has opened: once per pass of a listing.
class DirectoryReads {
 public:
  explicit DirectoryReads(std::function<void()> before_each_read);
  ~DirectoryReads();
  DirectoryReads(const DirectoryReads&) = delete;
  DirectoryReads& operator=(const DirectoryReads&) = delete;
};

// While it lives, the library's next `count` exclusive creations of a file
// (O_CREAT | O_EXCL) fail with EEXIST and create nothing.
class TakenNames {
 public:
  explicit TakenNames(int count);
  ~TakenNames();
  TakenNames(const TakenNames&) = delete;
  TakenNames& operator=(const TakenNames&) = delete;
};

// While it lives, each read by the library gives at most one byte, as a
// network or FUSE mount may give a file back in pieces.
class ShortReads {
 public:
  ShortReads();
  ~ShortReads();
  ShortReads(const ShortReads&) = delete;
  ShortReads& operator=(const ShortReads&) = delete;
};

}  // namespace deze_tests
