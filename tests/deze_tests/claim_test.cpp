// The claim on a name (".<id>.md.claim") that keeps writers apart where a
// fork cannot take the name in one step: a writer waits for a live claim
// and then refuses, takes over the claim of a process that has ended, and
// removes its own claim by what the claim says, whatever its inode has
// become.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bounded_wait.h"
#include "deze_runner.h"
#include "failing_calls.h"
#include "fat_like_filter.h"
#include "interposed_calls.h"
#include "platform/name_claim.h"
#include "platform/publication_steps.h"

namespace deze_tests {
namespace {

namespace fs = std::filesystem;

#if defined(__x86_64__)

constexpr std::chrono::milliseconds kBound{30'000};

std::string ThisHost() {
  char name[HOST_NAME_MAX + 1] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// A claim's record: a token, the holder's process and its host.
std::string ClaimRecord(std::string_view token, pid_t process, const std::string& host) {
  return std::string(token) + " " + std::to_string(process) + " " + host + "\n";
}

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// The number of a process that has ended and been reaped.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

fs::path ClaimOf(const Sandbox& sandbox, const std::string& id) {
  return sandbox.tracked(id).parent_path() / ("." + id + ".md.claim");
}

// The temporary files beside `id`'s context.
int TemporariesOf(const Sandbox& sandbox, const std::string& id) {
  int count = 0;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(sandbox.tracked(id).parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("." + id + ".md.") && name.size() == id.size() + 11) ++count;
  }
  return count;
}

// fork origin offspring, where the copy cannot take its name in one step.
Outcome ForkOnFat(const Sandbox& sandbox,
                  bool (*restrict_child)() = WithoutExclusiveRenameOrHardLinks) {
  Invocation invocation = sandbox.Prepare({"live", "fork", "origin", "offspring"});
  invocation.restrict_child = restrict_child;
  return RunDeze(invocation);
}

// The writers that claim a name, each writing "origin" to offspring.
struct Writer {
  const char* name;
  Outcome (*run)(const Sandbox& sandbox);
  const char* verb;  // in its refusal
};

const std::vector<Writer> kWriters = {
    {"fork", [](const Sandbox& sandbox) { return ForkOnFat(sandbox); }, "create"},
    {"context-save",
     [](const Sandbox& sandbox) {
       return sandbox.Run({"live", "context-save", "offspring", "origin"});
     },
     "replace"},
};

// The race of a fork on FAT, forced: the fork holds its claim, has found
// the name free and is about to rename when context-save writes the same
// name. The save must wait for the claim; were it to go ahead, the fork's
// rename would replace the saved context and both would report success.
TEST(Claims, AContextSavedWhileAForkHoldsTheNameIsNeverLost) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("origin"), "the fork's source");
  Outcome forked;
  Outcome saved;
  std::atomic<bool> save_ended = false;
  std::jthread forker;
  std::jthread saver;
  RenameGate gate;  // destroyed first: a held rename fails, and both threads end
  forker = std::jthread([&] { forked = ForkOnFat(sandbox, RenameGate::InstallInChild); });
  ASSERT_TRUE(gate.WaitForRename(kBound));
  ASSERT_TRUE(fs::exists(ClaimOf(sandbox, "offspring")));

  saver = std::jthread([&] {
    saved = sandbox.Run({"live", "context-save", "offspring", "SAVED"});
    save_ended = true;
  });
  // The save has written its temporary file (and waits for the claim), or
  // has not waited at all.
  ASSERT_TRUE(test_support::WaitUntil(
      "context-save to be under way",
      [&] { return save_ended || TemporariesOf(sandbox, "offspring") == 2; }, kBound));
  gate.Release();
  forker.join();
  saver.join();

  EXPECT_EQ(forked.exit_code, 0) << forked.err;
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_EQ(ReadBytes(sandbox.tracked("offspring")), "SAVED");
  EXPECT_FALSE(fs::exists(ClaimOf(sandbox, "offspring")));
}

void WaitsThenRefuses(const Writer& writer, const char* row, const std::string& record) {
  SCOPED_TRACE(std::string(writer.name) + ", " + row);
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("origin"), "origin");
  WriteBytes(ClaimOf(sandbox, "offspring"), record);
  const Outcome outcome = writer.run(sandbox);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("cannot " + std::string(writer.verb) + " " +
                             sandbox.tracked("offspring").string() +
                             ": another process is creating it (its claim "
                             ".offspring.md.claim goes once that process ends, or after an "
                             "hour)"),
            std::string::npos)
      << outcome.err;
  EXPECT_FALSE(fs::exists(sandbox.tracked("offspring")));
  EXPECT_EQ(ReadBytes(ClaimOf(sandbox, "offspring")), record);
  EXPECT_EQ(TemporariesOf(sandbox, "offspring"), 0);
}

// A claim whose holder may live is waited for a few seconds, then the
// writer refuses, leaving the claim and the name as they were.
TEST(Claims, AWriterWaitsForAClaimThatMayLiveThenRefuses) {
  struct Row {
    const char* name;
    std::string record;
  };
  const std::vector<Row> rows = {
      {"a live process of this host", ClaimRecord(kToken, ::getpid(), ThisHost())},
      {"a process of another host", ClaimRecord(kToken, EndedProcess(), "elsewhere.invalid")},
      {"no record (an older claim)", ""},
  };
  // Side by side: each waits out its bound.
  std::vector<std::jthread> runs;
  for (const Writer& writer : kWriters) {
    for (const Row& row : rows) {
      runs.emplace_back([&writer, &row] { WaitsThenRefuses(writer, row.name, row.record); });
    }
  }
}

// Signal 0 to a process of another user fails with EPERM: it runs all the
// same, and its claim is waited for like any live holder's.
TEST(Claims, AClaimOfAnotherUsersLiveProcessIsWaitedFor) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("testid"), "old");
  Invocation invocation = sandbox.Prepare({"live", "context-save", "testid", "new"});
  pid_t holder = 1;
  if (::geteuid() == 0) {
    // This process, root's, seen by a tool that runs as nobody.
    holder = ::getpid();
    invocation.restrict_child = AsAnotherUser;
    const fs::path tracked = sandbox.tracked("testid").parent_path();
    for (const fs::path& directory :
         {sandbox.home(), sandbox.data_home(), tracked.parent_path(), tracked}) {
      ASSERT_EQ(::chmod(directory.c_str(), 0777), 0);
    }
  } else {
    struct stat init {};
    if (::stat("/proc/1", &init) != 0 || init.st_uid == ::geteuid())
      GTEST_SKIP() << "no process of another user to name (process 1 is this user's)";
  }
  const std::string record = ClaimRecord(kToken, holder, ThisHost());
  WriteBytes(ClaimOf(sandbox, "testid"), record);
  const Outcome outcome = RunDeze(invocation);
  if (outcome.exit_code == 127) GTEST_SKIP() << "the tool cannot be run as another user here";
  EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
  EXPECT_NE(outcome.err.find("another process is creating it"), std::string::npos) << outcome.err;
  EXPECT_EQ(ReadBytes(sandbox.tracked("testid")), "old");
  EXPECT_EQ(ReadBytes(ClaimOf(sandbox, "testid")), record);
}

// Tells when some process has read `path` and closed it again.
class ReadWatch {
 public:
  explicit ReadWatch(const fs::path& path) : inotify_(::inotify_init1(IN_CLOEXEC)) {
    EXPECT_GE(inotify_, 0) << std::strerror(errno);
    EXPECT_GE(::inotify_add_watch(inotify_, path.c_str(), IN_CLOSE_NOWRITE), 0)
        << path << ": " << std::strerror(errno);
  }
  ~ReadWatch() { ::close(inotify_); }
  ReadWatch(const ReadWatch&) = delete;
  ReadWatch& operator=(const ReadWatch&) = delete;

  bool WaitForRead(std::chrono::milliseconds bound) {
    pollfd ready{.fd = inotify_, .events = POLLIN, .revents = 0};
    return ::poll(&ready, 1, static_cast<int>(bound.count())) == 1;
  }

 private:
  int inotify_;
};

// Waiting ends as soon as the claim goes: the writer that has read a live
// claim once goes on when the claim is gone at its next look.
TEST(Claims, AWriterGoesOnOnceTheClaimGoes) {
  Sandbox sandbox;
  WriteBytes(ClaimOf(sandbox, "testid"), ClaimRecord(kToken, ::getpid(), ThisHost()));
  ReadWatch watch(ClaimOf(sandbox, "testid"));
  Outcome saved;
  std::jthread saver([&] { saved = sandbox.Run({"live", "context-save", "testid", "SAVED"}); });
  ASSERT_TRUE(watch.WaitForRead(kBound)) << "context-save never read the claim";
  fs::remove(ClaimOf(sandbox, "testid"));
  saver.join();
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_EQ(ReadBytes(sandbox.tracked("testid")), "SAVED");
}

// The claim of a process that ended before it could remove it (killed,
// or its inode changed under it) is taken over at once, and the writer
// says so.
TEST(Claims, AClaimOfAnEndedProcessIsTakenOverAtOnce) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    Sandbox sandbox;
    WriteBytes(sandbox.tracked("origin"), "origin");
    const pid_t ended = EndedProcess();
    WriteBytes(ClaimOf(sandbox, "offspring"), ClaimRecord(kToken, ended, ThisHost()));
    const Outcome outcome = writer.run(sandbox);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("took over the claim " + ClaimOf(sandbox, "offspring").string() +
                               " of process " + std::to_string(ended) + ", which has ended"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(ReadBytes(sandbox.tracked("offspring")), "origin");
    EXPECT_EQ(Snapshot(sandbox.tracked("origin").parent_path()).size(), 2u)
        << "a claim or temporary file was left behind";
  }
}

// Two writers that find the same ended holder: the one that cannot create
// the takeover file, because another is taking the claim over, waits and
// refuses as it does for a live claim, leaving both files as they were.
void WaitsForATakeoverThenRefuses(const Writer& writer) {
  SCOPED_TRACE(writer.name);
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("origin"), "origin");
  const std::string stale = ClaimRecord(kToken, EndedProcess(), ThisHost());
  const std::string taking = ClaimRecord(kToken, ::getpid(), ThisHost());
  const fs::path takeover = sandbox.tracked("offspring").parent_path() / ".offspring.md.takeover";
  WriteBytes(ClaimOf(sandbox, "offspring"), stale);
  WriteBytes(takeover, taking);
  const Outcome outcome = writer.run(sandbox);
  EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
  EXPECT_NE(
      outcome.err.find("cannot " + std::string(writer.verb) + " " +
                       sandbox.tracked("offspring").string() + ": another process is creating it"),
      std::string::npos)
      << outcome.err;
  EXPECT_FALSE(fs::exists(sandbox.tracked("offspring")));
  EXPECT_EQ(ReadBytes(ClaimOf(sandbox, "offspring")), stale);
  EXPECT_EQ(ReadBytes(takeover), taking);
}

TEST(Claims, AWriterThatFindsATakeoverUnderWayWaitsThenRefuses) {
  // Side by side: each waits out its bound.
  std::vector<std::jthread> runs;
  for (const Writer& writer : kWriters) {
    runs.emplace_back([&writer] { WaitsForATakeoverThenRefuses(writer); });
  }
}

// A fork's claim is its own by the record in it. On a FUSE exFAT mount a
// closed file's inode number may change; the claim must go all the same.
// A claim that another writer put in its place stays, and so does what is
// no claim at all (a directory, which the fork's look into it must not
// take for a read to retry).
TEST(Claims, AForkRemovesItsClaimByItsRecordNotItsInode) {
  enum class InItsPlace { kTheSameClaim, kAnothersClaim, kADirectory };
  for (const InItsPlace in_its_place :
       {InItsPlace::kTheSameClaim, InItsPlace::kAnothersClaim, InItsPlace::kADirectory}) {
    SCOPED_TRACE(in_its_place == InItsPlace::kTheSameClaim    ? "the same claim, new inode"
                 : in_its_place == InItsPlace::kAnothersClaim ? "another's claim in its place"
                                                              : "a directory in its place");
    Sandbox sandbox;
    WriteBytes(sandbox.tracked("origin"), "origin");
    const fs::path claim = ClaimOf(sandbox, "offspring");
    Outcome forked;
    std::jthread forker;
    RenameGate gate;
    forker = std::jthread([&] { forked = ForkOnFat(sandbox, RenameGate::InstallInChild); });
    ASSERT_TRUE(gate.WaitForRename(kBound));
    if (in_its_place == InItsPlace::kADirectory) {
      fs::remove(claim);
      fs::create_directory(claim);
    } else {
      const std::string record = in_its_place == InItsPlace::kAnothersClaim
                                     ? ClaimRecord(kToken, ::getpid(), ThisHost())
                                     : ReadBytes(claim);
      const fs::path copy = claim.parent_path() / "claim copy";
      WriteBytes(copy, record);
      fs::rename(copy, claim);  // a new inode under the claim's name
    }
    gate.Release();
    forker.join();
    EXPECT_EQ(forked.exit_code, 0) << forked.err;
    EXPECT_EQ(ReadBytes(sandbox.tracked("offspring")), "origin");
    EXPECT_EQ(fs::exists(claim), in_its_place != InItsPlace::kTheSameClaim);
    EXPECT_EQ(fs::is_directory(claim), in_its_place == InItsPlace::kADirectory);
  }
}

// A termination request while a writer holds its claim removes the claim,
// but only while the claim still holds that writer's record: another
// writer's claim in its place stays. The temporary file goes in each case,
// also after the writer took the claim over from an ended process.
TEST(Claims, ASignalRemovesTheClaimOnlyWhileItHoldsItsRecord) {
  struct Row {
    const char* name;
    bool taken_over;  // from an ended process's claim
    bool replaced_by_another;
  };
  for (const Row& row :
       {Row{"its own claim", false, false}, Row{"its own claim, taken over", true, false},
        Row{"another's claim in its place", false, true}}) {
    SCOPED_TRACE(row.name);
    const bool replaced_by_another = row.replaced_by_another;
    Sandbox sandbox;
    WriteBytes(sandbox.tracked("testid"), "old");
    const fs::path claim = ClaimOf(sandbox, "testid");
    if (row.taken_over) WriteBytes(claim, ClaimRecord(kToken, EndedProcess(), ThisHost()));
    Outcome saved;
    std::jthread saver;
    RenameGate gate;
    saver = std::jthread([&] {
      Invocation invocation = sandbox.Prepare({"live", "context-save", "testid", "new"});
      invocation.restrict_child = RenameGate::InstallInChild;
      saved = RunDeze(invocation);
    });
    ASSERT_TRUE(gate.WaitForRename(kBound));
    // The record names the holder: "<token> <process> <host>".
    const pid_t holder = std::stoi(ReadBytes(claim).substr(kToken.size() + 1));
    const std::string another = ClaimRecord(kToken, ::getpid(), ThisHost());
    if (replaced_by_another) {
      WriteBytes(claim.parent_path() / "claim copy", another);
      fs::rename(claim.parent_path() / "claim copy", claim);
    }
    ASSERT_EQ(::kill(holder, SIGTERM), 0);
    saver.join();
    EXPECT_EQ(saved.signal, SIGTERM) << "exit code " << saved.exit_code << ": " << saved.err;
    EXPECT_EQ(ReadBytes(sandbox.tracked("testid")), "old");
    EXPECT_EQ(TemporariesOf(sandbox, "testid"), 0);
    if (replaced_by_another) {
      EXPECT_EQ(ReadBytes(claim), another);
    } else {
      EXPECT_FALSE(fs::exists(claim));
    }
    EXPECT_FALSE(fs::exists(claim.parent_path() / ".testid.md.takeover"));
  }
}

// Each claim's record is what every writer reads to tell whose it is: a
// token of 32 hex digits drawn anew each time, so that no two claims hold
// the same record, then the holder's process and host.
TEST(Claims, EachClaimHoldsANewTokenAndItsHolder) {
  Sandbox sandbox;
  const deze::platform::Place target{sandbox.data_home(), "psyches/tracked/testid.md"};
  const std::unique_ptr<deze::platform::PublicationDirectory> directory =
      deze::platform::PublicationDirectory::Open({sandbox.data_home(), "psyches/tracked"}, true);
  const std::string holder = " " + std::to_string(::getpid()) + " " + ThisHost() + "\n";
  std::set<std::string> tokens;
  constexpr int kClaims = 20;
  for (int i = 0; i < kClaims; ++i) {
    const deze::platform::NameClaim claim(*directory, target, "create", nullptr);
    const std::string record = ReadBytes(ClaimOf(sandbox, "testid"));
    ASSERT_EQ(record.size(), kToken.size() + holder.size()) << record;
    const std::string token = record.substr(0, kToken.size());
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << record;
    EXPECT_EQ(record.substr(kToken.size()), holder);
    tokens.insert(token);
  }
  EXPECT_EQ(tokens.size(), static_cast<std::size_t>(kClaims));
  EXPECT_FALSE(fs::exists(ClaimOf(sandbox, "testid")));
}

// A mount that gives a file back in pieces (a network or FUSE file system
// may) changes nothing: the claim is read whole, so its holder finds its
// record in it and removes it.
TEST(Claims, AClaimReadInPiecesIsStillItsHoldersAndGoes) {
  Sandbox sandbox;
  const fs::path claim = ClaimOf(sandbox, "testid");
  const std::unique_ptr<deze::platform::PublicationDirectory> directory =
      deze::platform::PublicationDirectory::Open({sandbox.data_home(), "psyches/tracked"}, true);
  const std::string record = ClaimRecord(kToken, ::getpid(), ThisHost());
  ASSERT_TRUE(directory->CreateClaim(claim.filename().string(), record));
  const ShortReads in_pieces;
  EXPECT_EQ(directory->ReadClaim(claim.filename().string()), record);
  directory->RemoveClaim(claim.filename().string(), record);
  EXPECT_FALSE(fs::exists(claim));
}

// A claim whose record may not have reached the file (its close failed) is
// no claim: it is removed, and the writer fails with the cause.
TEST(Claims, AClaimThatCannotBeClosedIsRemovedAndFailsWithTheCause) {
  Sandbox sandbox;
  const fs::path claim = ClaimOf(sandbox, "testid");
  fs::create_directories(claim.parent_path());
  const std::unique_ptr<deze::platform::PublicationDirectory> directory =
      deze::platform::PublicationDirectory::Open({sandbox.data_home(), "psyches/tracked"}, false);
  ASSERT_NE(directory, nullptr);
  // The filter stays with the process it is installed in: a child's.
  EXPECT_EXIT(
      {
        if (!ClosesFailWithAnIoError()) std::_Exit(2);
        try {
          directory->CreateClaim(claim.filename().string(), kToken);
        } catch (const deze::platform::IoError& error) {
          std::fprintf(stderr, "%s\n", error.what());
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(1),
      "cannot claim the name " + claim.string() + ": Input/output error");
  EXPECT_FALSE(fs::exists(claim));
}

#endif

}  // namespace
}  // namespace deze_tests
