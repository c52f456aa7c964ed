// Reading what the tool left in a sandbox: a regular file within the bound is
// read; anything else on the path is refused at once, named, and never read.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "base/file_io.h"
#include "platform/sandbox_file.h"
#include "platform/sandbox_tree.h"

namespace {

namespace fs = std::filesystem;

// Far from the file's contents: a message that quotes it shows this.
constexpr std::string_view kOutsideSecret = "inline-summary outside-secret";

// Each test gets its own tree under the temporary directory, named by process id and test name so
// that test processes running side by side stay apart. `home()` is the root handed to
// `ReadSandboxFile`; its sibling `outside()` holds a secret that no refusal may quote. Tests plant
// something at or above `file()`, then read it back by the relative path a/b/testid.md, directly
// or through `Refusal`.
class SandboxFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = fs::temp_directory_path() /
               ("sandbox_file_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Only the directories are made: testid.md stays absent until a test creates it, which the
    // test of missing paths relies on.
    fs::create_directories(home() / "a" / "b");
    fs::create_directories(outside());
    base::WriteFileBytes(outside() / "secret.md", kOutsideSecret);
  }
  void TearDown() override { platform::RemoveTree(scratch_); }

  fs::path home() const { return scratch_ / "home"; }
  fs::path outside() const { return scratch_ / "outside"; }
  // The file the reads below ask for.
  fs::path file() const { return home() / "a" / "b" / "testid.md"; }

  // The cause with which reading the file failed, "" when it was read.
  std::string Refusal(std::size_t limit = platform::kSandboxFileLimit) {
    try {
      // The bytes read are dropped, so a read that succeeds gives "" and fails a caller expecting
      // a cause. An exception of another type is not caught here and fails the test.
      platform::ReadSandboxFile(home(), fs::path("a") / "b" / "testid.md", limit);
    } catch (const platform::SandboxReadError& error) {
      // A refused entry exists, so it must not be reported the way an absent one is.
      EXPECT_FALSE(error.missing()) << error.what();
      return error.what();
    }
    return "";
  }

 private:
  fs::path scratch_;
};

TEST_F(SandboxFileTest, ReadsARegularFileWithinTheBound) {
  base::WriteFileBytes(file(), "saved context");
  EXPECT_EQ(platform::ReadSandboxFile(home(), fs::path("a") / "b" / "testid.md"), "saved context");
  // "saved context" is 13 bytes: a file exactly as large as the bound is still read.
  EXPECT_EQ(platform::ReadSandboxFile(home(), fs::path("a") / "b" / "testid.md", 13),
            "saved context");
  // An empty file is a successful read of nothing, not an error.
  base::WriteFileBytes(file(), "");
  EXPECT_EQ(platform::ReadSandboxFile(home(), fs::path("a") / "b" / "testid.md"), "");
}

TEST_F(SandboxFileTest, NothingOnThePathIsMissing) {
  // The first path lacks only the file, the second already lacks a directory on the way; both
  // count as missing.
  for (const fs::path& relative : {fs::path("a/b/testid.md"), fs::path("a/none/testid.md")}) {
    try {
      platform::ReadSandboxFile(home(), relative);
      // Without this, a read that threw nothing would pass the test unnoticed.
      ADD_FAILURE() << relative << " was read";
    } catch (const platform::SandboxReadError& error) {
      EXPECT_TRUE(error.missing()) << error.what();
    }
  }
}

// `text` with "{home}" in place of the sandbox home.
std::string Expand(std::string text, const fs::path& home) {
  const std::string marker = "{home}";
  // Only the first marker is replaced, and text without one comes back unchanged, so every row can
  // go through here.
  if (std::size_t at = text.find(marker); at != std::string::npos) {
    text.replace(at, marker.size(), home.string());
  }
  return text;
}

TEST_F(SandboxFileTest, EverythingButARegularFileIsRefusedByWhatItIs) {
  struct Row {
    const char* what;
    // Returns void because the ASSERT macros used in some rows need that. A failed one leaves only
    // the lambda, not the loop over the rows.
    std::function<void()> make;
    std::string expected;
  };
  // When the last component is at fault the message says "it"; when a directory above it is, the
  // message names that directory by its full path.
  const Row rows[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0) << std::strerror(errno); },
       "it is a FIFO, not a regular file"},
      {"link to an outside file", [&] { fs::create_symlink(outside() / "secret.md", file()); },
       "it is a symbolic link, not a regular file"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file()); },
       "it is a symbolic link, not a regular file"},
      {"link within the sandbox",
       [&] {
         // The link's target counts from a/b, so ../real.md is this file. Even a link that stays
         // inside the home is refused.
         base::WriteFileBytes(home() / "a" / "real.md", "inline-summary");
         fs::create_symlink("../real.md", file());
       },
       "it is a symbolic link, not a regular file"},
      {"directory", [&] { fs::create_directory(file()); }, "it is a directory, not a regular file"},
      {"socket",
       [&] {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The zeroed address and a copy of at most one byte less than the array leave the path
         // terminated.
         std::strncpy(address.sun_path, file().c_str(), sizeof address.sun_path - 1);
         // Binding creates the socket's entry in the file system, and closing the descriptor does
         // not remove it.
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
             << std::strerror(errno);
         ::close(fd);
       },
       "it is a socket, not a regular file"},
      {"directory linked out of the sandbox",
       [&] {
         // A readable testid.md waits behind the link, so following it would find a file and
         // return the secret instead of failing.
         base::WriteFileBytes(outside() / "testid.md", kOutsideSecret);
         fs::remove(home() / "a" / "b");
         fs::create_directory_symlink(outside(), home() / "a" / "b");
       },
       "{home}/a/b is a symbolic link, not a directory"},
      {"directory linked within the sandbox",
       [&] {
         // The link below sits in a, so ../b_real leads back to this renamed directory and its
         // readable file.
         fs::rename(home() / "a" / "b", home() / "b_real");
         base::WriteFileBytes(home() / "b_real" / "testid.md", "inline-summary");
         fs::create_directory_symlink("../b_real", home() / "a" / "b");
       },
       "{home}/a/b is a symbolic link, not a directory"},
      {"file where a directory belongs",
       [&] {
         fs::remove(home() / "a" / "b");
         base::WriteFileBytes(home() / "a" / "b", "x");
       },
       "{home}/a/b is a regular file, not a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Rows replace b or put something in it, so each starts from a fresh, empty a/b. That also
    // lets a row take b away with `fs::remove`, which deletes a directory only when it is empty.
    platform::RemoveTree(home() / "a");
    fs::create_directories(home() / "a" / "b");
    row.make();
    const std::string refusal = Refusal();
    EXPECT_EQ(refusal, Expand(row.expected, home()));
    EXPECT_EQ(refusal.find("outside-secret"), std::string::npos);
  }
  // The secret is where it was.
  EXPECT_EQ(base::ReadFileBytes(outside() / "secret.md"), kOutsideSecret);
}

TEST_F(SandboxFileTest, AFileBeyondTheBoundIsRefusedWithoutReadingIt) {
  // One byte over the first bound of 4096 and exactly at the second of 4097, which shows both
  // sides of the limit.
  base::WriteFileBytes(file(), std::string(4097, 'x'));
  EXPECT_EQ(Refusal(4096), "it holds more than 4 KiB");
  EXPECT_EQ(Refusal(4097), "");
}

}  // namespace
