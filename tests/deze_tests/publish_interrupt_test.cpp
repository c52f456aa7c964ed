// An interrupt or a termination request that arrives while a file is being
// published removes the temporary file before the process ends, and the
// process still ends by that signal. Driven through the platform interface
// in a child process, so that the signal lands exactly mid-write.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "deze_runner.h"
#include "platform/platform.h"

namespace deze_tests {
namespace {

TEST(PublishFile, ASignalMidWriteRemovesTheTemporaryFile) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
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

}  // namespace
}  // namespace deze_tests
