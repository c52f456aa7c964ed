// An interrupt, a termination request or a hang-up that arrives while a
// file is being published removes the temporary file before the process
// ends, and the process still ends by that signal; a signal that the parent
// had the process ignore stays ignored. Driven through the platform
// interface in a child process, so that the signal lands exactly mid-write.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "deze_runner.h"
#include "platform/platform.h"

namespace deze_tests {
namespace {

TEST(PublishFile, ASignalMidWriteRemovesTheTemporaryFile) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const auto existing :
         {deze::platform::Existing::kReplace, deze::platform::Existing::kKeep}) {
      SCOPED_TRACE(strsignal(signal_number));
      Sandbox sandbox;
      WriteBytes(sandbox.tracked("other"), "untouched");
      const Tree before = Snapshot(sandbox.data_home());

      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::signal(signal_number, SIG_DFL);  // as a shell leaves it for the tool
        int chunks = 0;
        const deze::platform::ChunkSource source = [&]() -> std::string_view {
          if (++chunks == 2) ::raise(signal_number);
          return "a chunk of the new context\n";
        };
        deze::platform::PublishFile({sandbox.data_home(), "psyches/tracked/new.md"}, source,
                                    existing, IsContextFileName);
        ::_exit(0);  // only if the signal did not end it
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), signal_number);
      EXPECT_EQ(Snapshot(sandbox.data_home()), before);
    }
  }
}

// The temporary file's name now holds another file (another writer's,
// which happened to draw the same name after this one's was removed): the
// signal must leave it.
TEST(PublishFile, ASignalLeavesATemporaryNameThatIsNoLongerItsFile) {
  Sandbox sandbox;
  const std::filesystem::path tracked = sandbox.tracked("new").parent_path();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGTERM, SIG_DFL);
    int chunks = 0;
    const deze::platform::ChunkSource source = [&]() -> std::string_view {
      if (++chunks == 2) {
        const std::filesystem::path temporary =
            std::filesystem::directory_iterator(tracked)->path();
        WriteBytes(tracked / "stand-in", "another writer's file");
        std::filesystem::rename(tracked / "stand-in", temporary);
        ::raise(SIGTERM);
      }
      return "a chunk of the new context\n";
    };
    deze::platform::PublishFile({sandbox.data_home(), "psyches/tracked/new.md"}, source,
                                deze::platform::Existing::kReplace, IsContextFileName);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  const Tree left = Snapshot(tracked);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.begin()->first.starts_with(".new.md.")) << left.begin()->first;
  EXPECT_EQ(left.begin()->second, "another writer's file");
}

// Started with a signal ignored (nohup, a service manager), the publication
// goes on through that signal and completes.
TEST(PublishFile, ASignalTheParentIgnoredStaysIgnored) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    Sandbox sandbox;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(signal_number, SIG_IGN);
      int chunks = 0;
      const deze::platform::ChunkSource source = [&]() -> std::string_view {
        ++chunks;
        if (chunks == 2) ::raise(signal_number);
        return chunks <= 2 ? "part " : "";
      };
      const bool published =
          deze::platform::PublishFile({sandbox.data_home(), "psyches/tracked/new.md"}, source,
                                      deze::platform::Existing::kReplace, IsContextFileName);
      ::_exit(published ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadBytes(sandbox.tracked("new")), "part part ");
  }
}

}  // namespace
}  // namespace deze_tests
