// context-save, psyche-download, clear-psyche and fork on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "deze_runner.h"
#include "failing_calls.h"
#include "interposed_calls.h"
#include "platform/publication_steps.h"
#include "platform/temporary_names.h"

namespace deze_tests {
namespace {

// Bytes a text editor or a terminal might mangle: CRLF, NUL, invalid UTF-8,
// no final line feed.
const std::string kAwkwardBytes = std::string("line one\r\nline\0two\n\xff\xfe end", 25);

TEST(ContextSave, WritesTheSummaryExactlyAndLeavesNothingElse) {
  Sandbox sandbox;
  const std::string summary = "Fix the parser.\nThen: tests \xc3\xa9t\xc3\xa9";
  const Outcome saved = sandbox.Run({"live", "context-save", "testid", summary});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_EQ(saved.out, "");
  EXPECT_EQ(Snapshot(sandbox.data_home()), (Tree{{"psyches", "<dir>"},
                                                 {"psyches/tracked", "<dir>"},
                                                 {"psyches/tracked/testid.md", summary}}));
}

TEST(ContextSave, ReplacesAnEarlierContext) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("testid"), "old context that is longer than the new one");
  ASSERT_EQ(sandbox.Run({"live", "context-save", "testid", "new"}).exit_code, 0);
  EXPECT_EQ(ReadBytes(sandbox.tracked("testid")), "new");
  EXPECT_EQ(Snapshot(sandbox.tracked("testid").parent_path()).size(), 1u)
      << "a temporary file was left behind";
}

TEST(ContextSave, FailureLeavesTheTargetAsItWasAndNoTemporaryFile) {
  Sandbox sandbox;
  // A directory where the context file belongs makes the final rename fail.
  std::filesystem::create_directories(sandbox.tracked("testid"));
  const Tree before = Snapshot(sandbox.home());
  const Outcome saved = sandbox.Run({"live", "context-save", "testid", "summary"});
  EXPECT_EQ(saved.exit_code, 1);
  EXPECT_NE(saved.err.find(sandbox.tracked("testid").string()), std::string::npos) << saved.err;
  EXPECT_EQ(Snapshot(sandbox.home()), before);
}

// A reader that looks while saves are under way must only ever see a whole
// context, never an empty or half-written one.
TEST(ContextSave, ReadersNeverSeeAPartialContext) {
  Sandbox sandbox;
  const std::string first(100'000, 'a');
  const std::string second(100'000, 'b');
  ASSERT_EQ(sandbox.Run({"live", "context-save", "testid", first}).exit_code, 0);

  std::atomic<bool> saving = true;
  std::string torn;
  std::thread reader([&] {
    while (saving && torn.empty()) {
      const std::string seen = ReadBytes(sandbox.tracked("testid"));
      if (seen != first && seen != second) torn = seen;
    }
  });
  for (int round = 0; round < 20 && torn.empty(); ++round) {
    sandbox.Run({"live", "context-save", "testid", round % 2 == 0 ? second : first});
  }
  saving = false;
  reader.join();
  EXPECT_TRUE(torn.empty()) << "a reader saw " << torn.size() << " bytes";
}

TEST(PsycheDownload, PrintsTheFileBytesUnchanged) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("testid"), kAwkwardBytes);
  const Outcome downloaded = sandbox.Run({"live", "psyche-download", "testid"});
  EXPECT_EQ(downloaded.exit_code, 0) << downloaded.err;
  EXPECT_EQ(downloaded.out, kAwkwardBytes);
}

TEST(PsycheDownload, NamesTheMissingContextOnStderrOnly) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("other"), "other context");
  const Outcome downloaded = sandbox.Run({"live", "psyche-download", "testid"});
  EXPECT_EQ(downloaded.exit_code, 1);
  EXPECT_EQ(downloaded.out, "");
  EXPECT_NE(downloaded.err.find("NO-CONTEXT:testid"), std::string::npos) << downloaded.err;
}

TEST(ClearPsyche, RemovesOnlyThatContext) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("testid"), "gone soon");
  WriteBytes(sandbox.tracked("keeper"), "stays");
  const Outcome cleared = sandbox.Run({"live", "clear-psyche", "testid"});
  EXPECT_EQ(cleared.exit_code, 0) << cleared.err;
  EXPECT_EQ(cleared.err, "") << "a cleared context is no note that there was nothing to clear";
  EXPECT_FALSE(std::filesystem::exists(sandbox.tracked("testid")));
  EXPECT_EQ(ReadBytes(sandbox.tracked("keeper")), "stays");
}

TEST(ClearPsyche, WithoutAContextSaysSoAndSucceeds) {
  Sandbox sandbox;
  const Outcome cleared = sandbox.Run({"live", "clear-psyche", "testid"});
  EXPECT_EQ(cleared.exit_code, 0);
  EXPECT_NE(cleared.err.find("testid"), std::string::npos) << cleared.err;
  EXPECT_FALSE(std::filesystem::exists(sandbox.data_home()));
}

#if defined(__x86_64__)
// A context that another process removes between the look and the removal
// was not there to clear: no failure, and no claim to have cleared it.
TEST(ClearPsyche, AContextRemovedByAnotherFirstIsNothingToClear) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("testid"), "removed by another");
  Invocation invocation = sandbox.Prepare({"live", "clear-psyche", "testid"});
  invocation.restrict_child = RemovalsFindNothing;
  const Outcome cleared = RunDeze(invocation);
  EXPECT_EQ(cleared.exit_code, 0) << cleared.err;
  EXPECT_EQ(cleared.err,
            "deze live clear-psyche: no tracked context for 'testid'; nothing to clear\n");
}
#endif

TEST(Fork, CopiesTheSourceContextExactly) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("origin"), kAwkwardBytes);
  const Outcome forked = sandbox.Run({"live", "fork", "origin", "offspring"});
  ASSERT_EQ(forked.exit_code, 0) << forked.err;
  EXPECT_EQ(ReadBytes(sandbox.tracked("offspring")), kAwkwardBytes);
  EXPECT_EQ(ReadBytes(sandbox.tracked("origin")), kAwkwardBytes);
  EXPECT_EQ(Snapshot(sandbox.tracked("origin").parent_path()).size(), 2u)
      << "a temporary file was left behind";
}

TEST(Fork, NeverOverwritesAnExistingContext) {
  struct Row {
    const char* name;
    std::string source_id;
    std::string new_id;
  };
  for (const Row& row :
       {Row{"onto another psyche", "origin", "taken"}, Row{"onto itself", "origin", "origin"}}) {
    SCOPED_TRACE(row.name);
    Sandbox sandbox;
    WriteBytes(sandbox.tracked("origin"), "source context");
    WriteBytes(sandbox.tracked("taken"), "precious context");
    const Tree before = Snapshot(sandbox.home());
    const Outcome forked = sandbox.Run({"live", "fork", row.source_id, row.new_id});
    EXPECT_EQ(forked.exit_code, 1);
    EXPECT_NE(forked.err.find("'" + row.new_id + "' already has a tracked context"),
              std::string::npos)
        << forked.err;
    EXPECT_EQ(Snapshot(sandbox.home()), before);
  }
}

TEST(Fork, WithoutASourceContextNamesTheSourceAndCreatesNothing) {
  Sandbox sandbox;
  const Outcome forked = sandbox.Run({"live", "fork", "ghost-src", "ghost-new"});
  EXPECT_EQ(forked.exit_code, 1);
  EXPECT_NE(forked.err.find("NO_CONTEXT:ghost-src"), std::string::npos) << forked.err;
  EXPECT_EQ(forked.err.find("ghost-new"), std::string::npos) << forked.err;
  EXPECT_FALSE(std::filesystem::exists(sandbox.data_home()));
}

// The saved context keeps the permissions (and, where the tool may set it,
// the owner) of the file it replaces, set-user-ID and set-group-ID bits
// too; a new context is private.
TEST(ContextSave, KeepsTheModeAndOwnerOfTheFileItReplaces) {
  const bool privileged = ::geteuid() == 0;
  struct Row {
    mode_t mode;
    // Someone else's file (as root): only a privileged tool can hand the
    // new one over. Either half of the owner may be the tool's own.
    uid_t user;
    gid_t group;
  };
  const std::vector<Row> rows = {{0644, 4321, 4322},
                                 {0640, 4321, ::getegid()},
                                 {0400, ::geteuid(), 4322},
                                 {06755, 4321, 4322}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << std::oct << row.mode << std::dec << " " << row.user << ":" << row.group);
    Sandbox sandbox;
    WriteBytes(sandbox.tracked("testid"), "old");
    if (privileged) {
      ASSERT_EQ(::chown(sandbox.tracked("testid").c_str(), row.user, row.group), 0);
    }
    ASSERT_EQ(::chmod(sandbox.tracked("testid").c_str(), row.mode), 0);

    ASSERT_EQ(sandbox.Run({"live", "context-save", "testid", "new"}).exit_code, 0);

    struct stat status {};
    ASSERT_EQ(::stat(sandbox.tracked("testid").c_str(), &status), 0);
    EXPECT_EQ(ReadBytes(sandbox.tracked("testid")), "new");
    EXPECT_EQ(status.st_mode & 07777, row.mode);
    if (privileged) {
      EXPECT_EQ(status.st_uid, row.user);
      EXPECT_EQ(status.st_gid, row.group);
    }
  }
  Sandbox sandbox;
  ASSERT_EQ(sandbox.Run({"live", "context-save", "fresh", "new"}).exit_code, 0);
  EXPECT_EQ(std::filesystem::status(sandbox.tracked("fresh")).permissions(),
            std::filesystem::perms(0600));
}

#if defined(__x86_64__)
// As root the owner is always set; a system that refuses it fails the
// save, with the cause, and leaves the old context.
TEST(ContextSave, AnOwnerTheSystemRefusesToARootToolIsAFailure) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root sets another's owner";
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("testid"), "old");
  ASSERT_EQ(::chown(sandbox.tracked("testid").c_str(), 4321, 4322), 0);
  Invocation invocation = sandbox.Prepare({"live", "context-save", "testid", "new"});
  invocation.restrict_child = OwnersAreRefused;
  const Outcome outcome = RunDeze(invocation);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("cannot set the owner of " + sandbox.tracked("testid").string() +
                             ": Operation not permitted (temporary file .testid.md."),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(ReadBytes(sandbox.tracked("testid")), "old");
  EXPECT_EQ(Snapshot(sandbox.tracked("testid").parent_path()).size(), 1u)
      << "a temporary file was left behind";
}

// Where the file system reports a write error only when the file is
// closed, the publication fails with that cause and the old context stays.
// Through the platform interface in a child, whose closes alone fail: a
// dynamically linked tool would not start, its loader failing first.
TEST(PublishFile, AFailedCloseIsAFailureWithItsCause) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("testid"), "old");
  EXPECT_EXIT(
      {
        if (!ClosesFailWithAnIoError()) std::_Exit(2);
        std::string_view content = "new";
        try {
          deze::platform::PublishFile(
              {sandbox.data_home(), "psyches/tracked/testid.md"},
              [&content] { return std::exchange(content, {}); }, deze::platform::Existing::kReplace,
              IsContextFileName);
        } catch (const deze::platform::IoError& error) {
          std::fprintf(stderr, "%s\n", error.what());
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      testing::ExitedWithCode(1),
      "cannot close " + sandbox.tracked("testid").string() +
          ": Input/output error \\(temporary file \\.testid\\.md\\.");
  EXPECT_EQ(Snapshot(sandbox.tracked("testid").parent_path()), (Tree{{"testid.md", "old"}}))
      << "the old context is gone, or a temporary file was left behind";
}

// A context that cannot be read is a failure that names it and its cause,
// and a fork of it creates no copy.
TEST(TrackedContexts, AReadThatFailsIsAFailureNamingTheContext) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"live", "psyche-download", "origin"},
        {"live", "fork", "origin", "offspring"}}) {
    SCOPED_TRACE(args[1]);
    Sandbox sandbox;
    WriteBytes(sandbox.tracked("origin"), "origin");
    Invocation invocation = sandbox.Prepare(args);
    invocation.restrict_child = ChunkReadsFailWithAnIoError;
    const Outcome outcome = RunDeze(invocation);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("cannot read " + sandbox.tracked("origin").string() +
                               ": Input/output error"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(Snapshot(sandbox.tracked("origin").parent_path()), (Tree{{"origin.md", "origin"}}));
  }
}
#endif

// A tool that may not give files away replaces another user's context with
// one of its own, keeping the permissions; any other failure to set the
// owner still fails the save.
TEST(ContextSave, AsAnotherUserTheReplacedContextBecomesItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  struct Row {
    const char* name;
    bool (*restrict_child)();
    int exit_code;
  };
  std::vector<Row> rows = {{"the owner may not be set", AsAnotherUser, 0}};
#if defined(__x86_64__)
  rows.push_back(
      {"setting the owner fails otherwise", AsAnotherUserWhoseOwnersFailWithAnIoError, 1});
#endif
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sandbox sandbox;
    const std::filesystem::path tracked = sandbox.tracked("testid").parent_path();
    WriteBytes(sandbox.tracked("testid"), "old");
    ASSERT_EQ(::chown(sandbox.tracked("testid").c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(sandbox.tracked("testid").c_str(), 0664), 0);
    for (const std::filesystem::path& directory :
         {sandbox.home(), sandbox.data_home(), tracked.parent_path(), tracked}) {
      ASSERT_EQ(::chmod(directory.c_str(), 0777), 0);
    }
    Invocation invocation = sandbox.Prepare({"live", "context-save", "testid", "new"});
    invocation.restrict_child = row.restrict_child;
    const Outcome outcome = RunDeze(invocation);
    if (outcome.exit_code == 127) GTEST_SKIP() << "the tool cannot be run as another user here";

    EXPECT_EQ(outcome.exit_code, row.exit_code) << outcome.err;
    struct stat status {};
    ASSERT_EQ(::stat(sandbox.tracked("testid").c_str(), &status), 0);
    if (row.exit_code == 0) {
      EXPECT_EQ(ReadBytes(sandbox.tracked("testid")), "new");
      EXPECT_EQ(status.st_uid, kNobody);
      EXPECT_EQ(status.st_gid, kNobody);
      EXPECT_EQ(status.st_mode & 07777, 0664u);
    } else {
      EXPECT_NE(outcome.err.find("cannot set the owner of " + sandbox.tracked("testid").string() +
                                 ": Input/output error"),
                std::string::npos)
          << outcome.err;
      EXPECT_EQ(ReadBytes(sandbox.tracked("testid")), "old");
      EXPECT_EQ(status.st_uid, 4321u);
    }
  }
}

// A run killed mid-write leaves its temporary file; the next write to the
// directory removes it once it is long abandoned, and nothing else.
TEST(TemporaryFiles, TheNextWriteRemovesAbandonedOnesOfItsOwnKind) {
  const auto now = std::filesystem::file_time_type::clock::now();
  const auto two_hours_ago = now - std::chrono::hours{2};
  // Not yet an hour old: a slow write, or one that is still under way.
  const auto half_an_hour_ago = now - std::chrono::minutes{30};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"live", "context-save", "testid", "saved"},
        {"live", "fork", "origin", "offspring"}}) {
    SCOPED_TRACE(args[1]);
    Sandbox sandbox;
    const std::filesystem::path tracked = sandbox.tracked("origin").parent_path();
    WriteBytes(tracked / "origin.md", "origin");
    struct Stray {
      std::string name;
      bool abandoned;
      bool removed;
    };
    const std::vector<Stray> strays = {
        {".testid.md.Ab12Cd", true, true},     // the same target's
        {".other.md.xY9zQ0", true, true},      // another context's
        {".busy.md.Qw3rTy", false, false},     // a write under way
        {".other.md-xY9zQ0", true, false},     // no dot before the suffix
        {".notes.txt.Ab12Cd", true, false},    // not a context's
        {".short.md.Ab12C", true, false},      // not a temporary name
        {"plain.md.Ab12Cd", true, false},      // not hidden
        {".dash.md.Ab-2Cd", true, false},      // not a random suffix
        {".my notes.md.ABCDEF", true, false},  // no valid id's
        {".CON.md.Ab12Cd", true, false},       // no valid id's
        {".other.md.claim", true, true},       // a killed fork's claim
        {".busy.md.claim", false, false},      // a fork under way
        {".other.md.takeover", true, true},    // a killed takeover of a claim
        {".busy.md.takeover", false, false},   // a takeover under way
    };
    for (const Stray& stray : strays) {
      WriteBytes(tracked / stray.name, "left behind");
      std::filesystem::last_write_time(tracked / stray.name,
                                       stray.abandoned ? two_hours_ago : half_an_hour_ago);
    }

    const Outcome outcome = sandbox.Run(args);
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;

    for (const Stray& stray : strays) {
      EXPECT_EQ(std::filesystem::exists(tracked / stray.name), !stray.removed) << stray.name;
    }
  }
}

// Abandoned means untouched for longer than the bound: a temporary exactly
// as old as it stays. The clock moves by whole seconds, so a try that a
// new second interrupted tells nothing and is made again.
TEST(TemporaryFiles, OneExactlyAsOldAsTheBoundStays) {
  constexpr int kTries = 100;
  for (int attempt = 1;; ++attempt) {
    ASSERT_LE(attempt, kTries) << "the clock's second changed during every try";
    Sandbox sandbox;
    const std::filesystem::path stray = sandbox.tracked("x").parent_path() / ".testid.md.Ab12Cd";
    WriteBytes(stray, "left behind");
    const std::unique_ptr<deze::platform::PublicationDirectory> directory =
        deze::platform::PublicationDirectory::Open({sandbox.data_home(), "psyches/tracked"}, false);
    ASSERT_NE(directory, nullptr);
    const std::time_t now = std::time(nullptr);
    const std::time_t bound =
        now - std::chrono::seconds(deze::platform::kAbandonedTemporaryAge).count();
    const timespec times[2] = {{.tv_sec = bound, .tv_nsec = 0}, {.tv_sec = bound, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stray.c_str(), times, 0), 0) << std::strerror(errno);
    directory->RemoveAbandonedTemporaries([](std::string_view) { return true; });
    if (std::time(nullptr) != now) continue;
    EXPECT_TRUE(std::filesystem::exists(stray));
    break;
  }
}

// A temporary name that is taken already (another writer drew it first)
// is answered with no file, so that another is drawn, and only on the last
// attempt with the failure; the file there is left alone.
TEST(TemporaryFiles, ATakenNameIsGivenBackToDrawAnother) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("taken").parent_path() / ".testid.md.Ab12Cd", "another writer's");
  const std::unique_ptr<deze::platform::PublicationDirectory> directory =
      deze::platform::PublicationDirectory::Open({sandbox.data_home(), "psyches/tracked"}, false);
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(directory->CreateTemporary(".testid.md.Ab12Cd", "testid.md", false), nullptr);
  try {
    directory->CreateTemporary(".testid.md.Ab12Cd", "testid.md", true);
    ADD_FAILURE() << "the last attempt did not fail";
  } catch (const deze::platform::IoError& error) {
    EXPECT_EQ(std::string(error.what()), "cannot create a temporary file in " +
                                             sandbox.tracked("x").parent_path().string() +
                                             ": File exists");
  }
  EXPECT_NE(directory->CreateTemporary(".testid.md.Xy34Zw", "testid.md", false), nullptr);
  EXPECT_EQ(ReadBytes(sandbox.tracked("taken").parent_path() / ".testid.md.Ab12Cd"),
            "another writer's");
}

// A temporary name that another writer took first is no failure: the
// publication draws another.
TEST(TemporaryFiles, APublicationDrawsAnotherNameForOneThatIsTaken) {
  Sandbox sandbox;
  std::string_view content = "saved";
  {
    const TakenNames taken(1);
    EXPECT_TRUE(deze::platform::PublishFile(
        {sandbox.data_home(), "psyches/tracked/testid.md"},
        [&content] { return std::exchange(content, {}); }, deze::platform::Existing::kReplace,
        IsContextFileName));
  }
  EXPECT_EQ(Snapshot(sandbox.tracked("testid").parent_path()), (Tree{{"testid.md", "saved"}}));
}

// A reader owns its file: it is closed when the reader goes, also after a
// move, so that a process may read any number of contexts one by one.
TEST(FileReader, ClosesItsFileWhenItGoes) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("testid"), "context");
  const auto open_files = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const auto before = open_files();
  {
    std::optional<deze::platform::FileReader> reader =
        deze::platform::FileReader::Open({sandbox.data_home(), "psyches/tracked/testid.md"});
    ASSERT_TRUE(reader.has_value());
    const deze::platform::FileReader moved = std::move(*reader);
    EXPECT_EQ(open_files(), before + 1);
  }
  EXPECT_EQ(open_files(), before);
}

// A file-size limit makes the write fail with its cause instead of killing
// the tool, and the temporary file goes as on any failure.
TEST(ContextSave, AFileSizeLimitIsAFailureWithItsCause) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("testid"), "the old context");
  Invocation invocation =
      sandbox.Prepare({"live", "context-save", "testid", std::string(100 * 1024, 's')});
  invocation.restrict_child = [] {
    const rlimit limit{64 * 1024, 64 * 1024};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  const Outcome outcome = RunDeze(invocation);
  EXPECT_EQ(outcome.exit_code, 1) << "signal " << outcome.signal;
  EXPECT_NE(outcome.err.find("cannot write " + sandbox.tracked("testid").string() +
                             ": File too large (temporary file .testid.md."),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(ReadBytes(sandbox.tracked("testid")), "the old context");
  EXPECT_EQ(Snapshot(sandbox.tracked("testid").parent_path()).size(), 1u)
      << "a temporary file was left behind";
}

}  // namespace
}  // namespace deze_tests
