// Whole-file reading and writing: a failure carries the cause the system
// gave, so that the message a person reads (a golden file that cannot be
// read or written) names it.
#include "base/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <system_error>

#include "scratch_directory.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// The code of the std::system_error that `step` throws; none when it throws
// nothing.
std::error_code CodeOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::system_error& error) {
    return error.code();
  }
  return {};
}

TEST(FileIoTest, AFailureCarriesTheSystemsCause) {
  const test_support::ScratchDirectory scratch("file_io");
  const fs::path missing = scratch.path() / "missing" / "file";
  EXPECT_EQ(CodeOf([&] { ReadFileBytes(missing); }), std::errc::no_such_file_or_directory);
  EXPECT_EQ(CodeOf([&] { WriteFileBytes(missing, "x"); }), std::errc::no_such_file_or_directory);
  // Opened, but refused by the first read.
  EXPECT_EQ(CodeOf([&] { ReadFileBytes(scratch.path()); }), std::errc::is_a_directory);
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(CodeOf([] { WriteFileBytes("/dev/full", "x"); }), std::errc::no_space_on_device);
  }
  // A user namespace's map is written once, when the namespace is made: a
  // write the system refuses as not permitted.
  EXPECT_EQ(CodeOf([] { WriteFileBytes("/proc/self/uid_map", "0 0 1\n"); }),
            std::errc::operation_not_permitted);
}

TEST(FileIoTest, WritesAndReadsBackEveryByte) {
  const test_support::ScratchDirectory scratch("file_io");
  const fs::path file = scratch.path() / "bytes";
  std::string bytes(200 * 1024, '\0');
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    bytes[index] = static_cast<char>(index * 7 % 251);
  }
  WriteFileBytes(file, bytes);
  EXPECT_EQ(ReadFileBytes(file), bytes);
  WriteFileBytes(file, "");
  EXPECT_EQ(ReadFileBytes(file), "");
}

}  // namespace
}  // namespace base
