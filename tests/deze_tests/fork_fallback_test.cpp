// fork publishes its copy without ever overwriting, also where the file
// system has no exclusive rename or no hard links (FAT, some network file
// systems). Those file systems are stood in for by a system-call filter
// that answers as they do.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>

#include "deze_runner.h"
#include "fat_like_filter.h"
#include "platform/platform.h"

namespace deze_tests {
namespace {

namespace fs = std::filesystem;

#if defined(__x86_64__)

struct FileSystem {
  const char* name;
  bool (*restrict_child)();
};

const std::vector<FileSystem> kFileSystems = {
    {"exclusive rename", nullptr},
    {"hard link, without exclusive rename", WithoutExclusiveRename},
    {"exclusive create, without either", WithoutExclusiveRenameOrHardLinks},
};

// Without this the tests below would prove nothing: the filter must make
// both calls fail as those file systems do.
TEST(ForkFallbacks, TheFilterAnswersAsTheFileSystemsWould) {
  Sandbox sandbox;
  const fs::path from = sandbox.home() / "from";
  WriteBytes(from, "");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!WithoutExclusiveRenameOrHardLinks()) ::_exit(10);
    const fs::path to = sandbox.home() / "to";
    const bool no_rename =
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0 &&
        errno == EINVAL;
    const bool no_link = ::link(from.c_str(), to.c_str()) != 0 && errno == EPERM;
    ::_exit(no_rename && no_link ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "system-call filters are not allowed here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ForkFallbacks, EachWayCreatesTheCopyAndNeverOverwrites) {
  for (const FileSystem& file_system : kFileSystems) {
    SCOPED_TRACE(file_system.name);
    Sandbox sandbox;
    const std::string context(200'000, 'c');  // more than one chunk
    WriteBytes(sandbox.tracked("origin"), context);
    WriteBytes(sandbox.tracked("taken"), "precious context");
    const auto fork = [&](const std::string& new_id) {
      Invocation invocation = sandbox.Prepare({"live", "fork", "origin", new_id});
      invocation.restrict_child = file_system.restrict_child;
      return RunDeze(invocation);
    };

    const Outcome created = fork("offspring");
    ASSERT_NE(created.exit_code, 125) << "the filter could not be installed";
    EXPECT_EQ(created.exit_code, 0) << created.err;
    EXPECT_EQ(ReadBytes(sandbox.tracked("offspring")), context);

    const Outcome refused = fork("taken");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("'taken' already has a tracked context"), std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadBytes(sandbox.tracked("taken")), "precious context");

    EXPECT_EQ(Snapshot(sandbox.tracked("origin").parent_path()).size(), 3u)
        << "a temporary file was left behind";
  }
}

// Another writer takes the name while the copy is being written: each way
// of publishing must leave that writer's file alone and report it.
TEST(ForkFallbacks, EachWayLeavesAFileThatAppearedMidWriteAlone) {
  for (const FileSystem& file_system : kFileSystems) {
    SCOPED_TRACE(file_system.name);
    Sandbox sandbox;
    WriteBytes(sandbox.tracked("origin"), "origin");
    const fs::path target = sandbox.tracked("offspring");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (file_system.restrict_child != nullptr && !file_system.restrict_child()) ::_exit(10);
      bool raced = false;
      const deze::platform::ChunkSource source = [&]() -> std::string_view {
        if (raced) return {};
        raced = true;
        WriteBytes(target, "the other writer's context");
        return "the copy";
      };
      const bool published =
          deze::platform::PublishFile({sandbox.data_home(), "psyches/tracked/offspring.md"}, source,
                                      deze::platform::Existing::kKeep, IsContextFileName);
      ::_exit(published ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 10) << "the filter could not be installed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the publication claims to have taken the name";
    EXPECT_EQ(ReadBytes(target), "the other writer's context");
    EXPECT_EQ(Snapshot(target.parent_path()).size(), 2u) << "a temporary file was left behind";
  }
}

// Where the copy cannot be published by an exclusive rename or a link, a
// fork interrupted at any moment, by any signal, leaves the new id either
// without a context or with the whole copy: never a truncated one that
// readers would take for complete.
TEST(ForkFallbacks, AnInterruptedForkNeverLeavesAPartialCopy) {
  Sandbox sandbox;
  std::string context(16 * 1024 * 1024, 'c');
  context.back() = 'e';
  WriteBytes(sandbox.tracked("origin"), context);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_ms(1, 120);
  const int signals[] = {SIGINT, SIGTERM, SIGKILL};
  int complete = 0;
  int absent = 0;
  for (int run = 0; run < 200; ++run) {
    const std::string new_id = "copy" + std::to_string(run);
    Invocation invocation = sandbox.Prepare({"live", "fork", "origin", new_id});
    invocation.restrict_child = WithoutExclusiveRenameOrHardLinks;
    invocation.interrupt_after = std::chrono::milliseconds{delay_ms(random)};
    invocation.interrupt_signal = signals[run % 3];
    const Outcome outcome = RunDeze(invocation);
    ASSERT_NE(outcome.exit_code, 125) << "the filter could not be installed";
    if (!fs::exists(sandbox.tracked(new_id))) {
      ++absent;
      continue;
    }
    ++complete;
    ASSERT_EQ(fs::file_size(sandbox.tracked(new_id)), context.size())
        << new_id << ", " << strsignal(invocation.interrupt_signal);
    ASSERT_EQ(ReadBytes(sandbox.tracked(new_id)), context) << new_id;
  }
  // Both outcomes occur, or the interrupts proved nothing.
  RecordProperty("complete", complete);
  RecordProperty("absent", absent);
  EXPECT_GT(absent, 0);
}

#endif

}  // namespace
}  // namespace deze_tests
