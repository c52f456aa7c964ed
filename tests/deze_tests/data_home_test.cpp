// Where the data lives, and that the data-home subcommands touch nothing
// else: not the working directory, not the rest of the home.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "deze_runner.h"
#include "failing_calls.h"

namespace deze_tests {
namespace {

TEST(DataHome, ZivHomeWhenSetElseDotZivInTheHome) {
  struct Row {
    const char* ziv_home;  // nullptr: unset; otherwise relative to the sandbox home, "" for empty
    std::string expected;  // the data home, relative to the sandbox home
  };
  for (const Row& row : {Row{"elsewhere", "elsewhere"}, Row{"", ".ziv"}, Row{nullptr, ".ziv"}}) {
    SCOPED_TRACE(row.ziv_home == nullptr ? "ZIV_HOME unset"
                                         : std::string("ZIV_HOME=") + row.ziv_home);
    Sandbox sandbox;
    Invocation save = sandbox.Prepare({"live", "context-save", "testid", "where am I"});
    if (row.ziv_home == nullptr) {
      save.env["ZIV_HOME"] = std::nullopt;
    } else {
      save.env["ZIV_HOME"] = *row.ziv_home == '\0' ? "" : (sandbox.home() / row.ziv_home).string();
    }
    const Outcome saved = RunDeze(save);
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    const std::string& home = row.expected;
    EXPECT_EQ(Snapshot(sandbox.home()),
              (Tree{{"repo", "<dir>"},
                    {home, "<dir>"},
                    {home + "/psyches", "<dir>"},
                    {home + "/psyches/tracked", "<dir>"},
                    {home + "/psyches/tracked/testid.md", "where am I"}}));
  }
}

TEST(DataHome, WithoutAnyHomeTheCommandFailsAndWritesNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"live", "list"}, {"live", "context-save", "testid", "summary"}}) {
    SCOPED_TRACE(args[1]);
    Sandbox sandbox;
    Invocation invocation = sandbox.Prepare(args);
    invocation.env = {
        {"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}, {"ZIV_HOME", std::nullopt}};
    const Outcome outcome = RunDeze(invocation);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.err.find("no data home"), std::string::npos) << outcome.err;
    EXPECT_EQ(Snapshot(sandbox.home()), (Tree{{"repo", "<dir>"}}));
  }
}

// The working directory holds look-alikes of the data home's files; the
// subcommands must neither read nor change them, nor anything else outside
// the data home.
TEST(DataHome, DataHomeSubcommandsIgnoreTheWorkingDirectory) {
  const std::vector<std::vector<std::string>> commands = {
      {"live", "list"},
      {"live", "list-psyches"},
      {"live", "clear-psyche", "testid"},
      {"live", "psyche-download", "testid"},
      {"live", "context-save", "testid", "summary"},
      {"live", "pulse-wait", "10"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[1]);
    Sandbox sandbox;
    for (const std::filesystem::path& base : {sandbox.repo(), sandbox.repo() / ".ziv"}) {
      WriteBytes(base / "psyches/tracked/testid.md", "decoy context");
      WriteBytes(base / "live/decoy", "");
    }
    WriteBytes(sandbox.registry(), "not even JSON");
    const auto outside_data_home = [&] {
      Tree tree = Snapshot(sandbox.home());
      std::erase_if(tree, [](const auto& entry) { return entry.first.starts_with(".ziv"); });
      return tree;
    };
    const Tree before = outside_data_home();

    const Outcome outcome = sandbox.Run(args);
    EXPECT_EQ(outcome.out.find("decoy"), std::string::npos) << outcome.out;
    EXPECT_EQ(outside_data_home(), before);
  }
}

// A command that only reads creates nothing, not even the directories it
// looks into: neither a missing data home nor anything in one that exists.
TEST(DataHome, ReadingCommandsCreateNothing) {
  const std::vector<std::vector<std::string>> commands = {
      {"live", "list"},
      {"live", "list-psyches"},
      {"live", "psyche-download", "testid"},
      {"live", "clear-psyche", "testid"},
      {"live", "fork", "testid", "copy"},
  };
  for (const bool exists : {false, true}) {
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(args[1] + (exists ? " in a data home" : " without a data home"));
      Sandbox sandbox;
      if (exists) std::filesystem::create_directories(sandbox.data_home() / "psyches");
      sandbox.Run(args);
      EXPECT_EQ(std::filesystem::exists(sandbox.data_home()), exists);
      EXPECT_EQ(Snapshot(sandbox.data_home()), (exists ? Tree{{"psyches", "<dir>"}} : Tree{}));
    }
  }
}

// A data home that is there but cannot be opened is no empty one: every
// command fails, naming it and the cause.
TEST(DataHome, OneThatCannotBeOpenedIsAFailureNamingIt) {
  struct Row {
    const char* name;
    bool (*restrict_child)();
    std::string cause;
  };
  std::vector<Row> rows = {{"a regular file", nullptr, "Not a directory"}};
#if defined(__x86_64__)
  rows.push_back(
      {"a directory this user may not open", DirectoryOpensAreRefused, "Permission denied"});
#endif
  const std::vector<std::vector<std::string>> commands = {
      {"live", "list"},
      {"live", "list-psyches"},
      {"live", "psyche-download", "testid"},
      {"live", "clear-psyche", "testid"},
      {"live", "context-save", "testid", "summary"},
  };
  for (const Row& row : rows) {
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(std::string(row.name) + ", " + args[1]);
      Sandbox sandbox;
      const std::filesystem::path data_home = sandbox.home() / "data";
      if (row.restrict_child == nullptr) {
        WriteBytes(data_home, "a file");
      } else {
        std::filesystem::create_directories(data_home);
      }
      Invocation invocation = sandbox.Prepare(args);
      invocation.env["ZIV_HOME"] = data_home.string();
      invocation.restrict_child = row.restrict_child;
      const Outcome outcome = RunDeze(invocation);
      EXPECT_EQ(outcome.exit_code, 1);
      EXPECT_NE(
          outcome.err.find("cannot open the directory " + data_home.string() + ": " + row.cause),
          std::string::npos)
          << outcome.err;
      EXPECT_EQ(outcome.out, "");
    }
  }
}

#if defined(__x86_64__)
// A directory below the data home that cannot be made (the disk is full)
// is a failure naming it and the cause, not a directory found missing.
TEST(DataHome, ADirectoryThatCannotBeMadeIsAFailureNamingIt) {
  Sandbox sandbox;
  std::filesystem::create_directories(sandbox.data_home());
  Invocation invocation = sandbox.Prepare({"live", "context-save", "testid", "summary"});
  invocation.restrict_child = DirectoriesCannotBeMade;
  const Outcome outcome = RunDeze(invocation);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(
      outcome.err.find("cannot create the directory " + (sandbox.data_home() / "psyches").string() +
                       ": No space left on device"),
      std::string::npos)
      << outcome.err;
  EXPECT_EQ(Snapshot(sandbox.data_home()), Tree{});
}
#endif

// Started with standard input closed, the tool's first open takes
// descriptor 0, which is a file like any other.
TEST(DataHome, WorksWithStandardInputClosed) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("testid"), "the context");
  const auto run_without_stdin = [&](std::vector<std::string> args) {
    Invocation invocation = sandbox.Prepare(std::move(args));
    invocation.restrict_child = [] { return ::close(STDIN_FILENO) == 0; };
    return RunDeze(invocation);
  };
  const Outcome downloaded = run_without_stdin({"live", "psyche-download", "testid"});
  EXPECT_EQ(downloaded.exit_code, 0) << downloaded.err;
  EXPECT_EQ(downloaded.out, "the context");
  const Outcome listed = run_without_stdin({"live", "list-psyches"});
  EXPECT_EQ(listed.out, "testid\n") << listed.err;
  const Outcome saved = run_without_stdin({"live", "context-save", "other", "saved"});
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_EQ(ReadBytes(sandbox.tracked("other")), "saved");
}

// A data home whose path holds a line feed or an escape sequence is named
// with them escaped, like a rejected id, so a message cannot steer the
// terminal or forge a line of its own.
TEST(DataHome, PathsInMessagesAreEscaped) {
  Sandbox sandbox;
  const std::filesystem::path data_home = sandbox.home() / "da\nta\x1b[31m home \xc3\xa9";
  WriteBytes(data_home / "psyches", "a file where a directory belongs");
  Invocation invocation = sandbox.Prepare({"live", "list-psyches"});
  invocation.env["ZIV_HOME"] = data_home.string();
  const Outcome outcome = RunDeze(invocation);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("da\\x0ata\\x1b[31m home \xc3\xa9/psyches"), std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos) << outcome.err;
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
}

}  // namespace
}  // namespace deze_tests
