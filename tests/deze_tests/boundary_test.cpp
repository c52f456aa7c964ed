// The data home is a boundary: below it the tool follows no symbolic link,
// and every subcommand refuses a link the same way, naming it. The data
// home itself may be a link.
#include <gtest/gtest.h>

#include "deze_runner.h"
#include "failing_calls.h"

namespace deze_tests {
namespace {

namespace fs = std::filesystem;

// The layouts are plain function pointers, which works because the lambdas in the table capture
// nothing.
struct LinkLayout {
  const char* name;
  // Lays out the data home (and the directory "outside" beside it) and
  // returns the path of the link that the tool must name.
  fs::path (*lay_out)(const Sandbox& sandbox);
};

fs::path Outside(const Sandbox& sandbox) { return sandbox.home() / "outside"; }

// Where the link leads to files, each holds the word "context", so a tool that followed the link
// would show it in its output.
const std::vector<LinkLayout> kLayouts = {
    {"psyches/tracked links out",
     [](const Sandbox& sandbox) {
       WriteBytes(Outside(sandbox) / "x.md", "outside context");
       WriteBytes(Outside(sandbox) / "a.md", "outside context");
       // Only the parent is created here, because the link itself has to take the name "tracked".
       fs::create_directories(sandbox.data_home() / "psyches");
       fs::create_directory_symlink(Outside(sandbox), sandbox.data_home() / "psyches" / "tracked");
       return sandbox.data_home() / "psyches" / "tracked";
     }},
    {"psyches links out",
     [](const Sandbox& sandbox) {
       // The link sits one level higher in this layout, so "outside" needs its own "tracked" for
       // the ids to resolve through it.
       WriteBytes(Outside(sandbox) / "tracked" / "x.md", "outside context");
       WriteBytes(Outside(sandbox) / "tracked" / "a.md", "outside context");
       fs::create_directories(sandbox.data_home());
       fs::create_directory_symlink(Outside(sandbox), sandbox.data_home() / "psyches");
       return sandbox.data_home() / "psyches";
     }},
    {"a tracked file links out",
     [](const Sandbox& sandbox) {
       WriteBytes(Outside(sandbox) / "secret", "outside context");
       // "a" stays a regular file, so a fork from "a" to "x" has a good source and only the link
       // at "x" can stop it.
       WriteBytes(sandbox.tracked("a"), "inside context");
       fs::create_symlink(Outside(sandbox) / "secret", sandbox.tracked("x"));
       return sandbox.tracked("x");
     }},
    {"a tracked file links to another inside",
     [](const Sandbox& sandbox) {
       WriteBytes(sandbox.tracked("a"), "inside context");
       // The relative target resolves in the link's own directory. The link never leaves the data
       // home and must be refused all the same.
       fs::create_symlink("a.md", sandbox.tracked("x"));
       return sandbox.tracked("x");
     }},
    {"a tracked file is a dangling link",
     [](const Sandbox& sandbox) {
       WriteBytes(sandbox.tracked("a"), "inside context");
       // The target is never created. A check that follows links would report "x" as absent, and a
       // writer would then take the name for free.
       fs::create_symlink(Outside(sandbox) / "nothing", sandbox.tracked("x"));
       return sandbox.tracked("x");
     }},
};

// Every subcommand that meets the link. They agree: the id's entry is there
// and it is refused.
const std::vector<std::vector<std::string>> kCommandsMeetingTheLink = {
    {"live", "psyche-download", "x"},
    {"live", "fork", "x", "fresh"},
    {"live", "fork", "a", "x"},
    {"live", "clear-psyche", "x"},
    {"live", "context-save", "x", "new context"},
    {"live", "list-psyches"},
};

// Runs each command against each layout, 5 by 6, so 30 runs.
TEST(Boundary, NoLinkBelowTheDataHomeIsFollowedAndEachIsNamed) {
  for (const LinkLayout& layout : kLayouts) {
    for (const std::vector<std::string>& args : kCommandsMeetingTheLink) {
      SCOPED_TRACE(std::string(layout.name) + ": " + testing::PrintToString(args));
      // A new sandbox for each pair keeps one run's changes out of the next.
      Sandbox sandbox;
      const fs::path link = layout.lay_out(sandbox);
      // Taken once the link is in place and over the whole home, so the comparison at the end also
      // notices a write that went through the link into "outside".
      const Tree before = Snapshot(sandbox.home());

      const Outcome outcome = sandbox.Run(args);

      EXPECT_EQ(outcome.exit_code, 1);
      EXPECT_NE(
          outcome.err.find(link.string() + " is a symbolic link; deze follows no links below " +
                           sandbox.data_home().string()),
          std::string::npos)
          << outcome.err;
      // The output need not be empty, since a listing may still print the regular files, but it
      // must hold nothing of a file's content.
      EXPECT_EQ(outcome.out.find("context"), std::string::npos) << outcome.out;
      EXPECT_EQ(Snapshot(sandbox.home()), before);
    }
  }
}

#if defined(__x86_64__)
// A context that another process swapped for a link after the tool looked
// at it, or that this user may not read, is refused when it is opened: the
// link as any link is, the refusal with its cause.
TEST(Boundary, AContextThatCannotBeOpenedAfterTheLookIsRefusedForWhatItIs) {
  struct Row {
    const char* name;
    bool (*restrict_child)();
    // The message is a function because the paths in it belong to a sandbox that is made anew for
    // each run.
    std::string (*message)(const Sandbox& sandbox);
  };
  const std::vector<Row> rows = {
      {"swapped for a link", FileOpensMeetALink,
       [](const Sandbox& sandbox) {
         return sandbox.tracked("x").string() +
                " is a symbolic link; deze follows no links below " + sandbox.data_home().string();
       }},
      {"not readable by this user", FileOpensAreRefused,
       [](const Sandbox& sandbox) {
         return "cannot open " + sandbox.tracked("x").string() + ": Permission denied";
       }},
  };
  for (const Row& row : rows) {
    // The first element spells out its type because the element type cannot be deduced from nested
    // braces alone.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"live", "psyche-download", "x"},
          {"live", "fork", "x", "copy"}}) {
      SCOPED_TRACE(std::string(row.name) + ": " + args[1]);
      Sandbox sandbox;
      // An ordinary file, so the look at the entry finds nothing to refuse and only the open can
      // fail.
      WriteBytes(sandbox.tracked("x"), "the context");
      Invocation invocation = sandbox.Prepare(args);
      invocation.restrict_child = row.restrict_child;
      const Outcome outcome = RunDeze(invocation);
      EXPECT_EQ(outcome.exit_code, 1);
      EXPECT_NE(outcome.err.find(row.message(sandbox)), std::string::npos) << outcome.err;
      EXPECT_EQ(outcome.out, "");
      // This matters for the fork, which must not leave a destination behind when its source could
      // not be opened.
      EXPECT_FALSE(fs::exists(sandbox.tracked("copy")));
    }
  }
}
#endif

// An entry that is not a regular file makes the listing fail without cutting it short: "c" is
// still printed although "b" before it is a link.
TEST(Boundary, ListingsShowTheRegularFilesAndNameTheRest) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("a"), "a");
  WriteBytes(sandbox.tracked("c"), "c");
  fs::create_symlink("a.md", sandbox.tracked("b"));
  fs::create_directories(sandbox.tracked("d"));
  const Outcome listed = sandbox.Run({"live", "list-psyches"});
  EXPECT_EQ(listed.exit_code, 1);
  EXPECT_EQ(listed.out, "a\nc\n");
  EXPECT_NE(listed.err.find(sandbox.tracked("b").string() + " is a symbolic link"),
            std::string::npos)
      << listed.err;
  EXPECT_NE(listed.err.find(sandbox.tracked("d").string() + " is a directory"), std::string::npos)
      << listed.err;
  // The notice for an empty listing must not appear beside entries that were listed.
  EXPECT_EQ(listed.err.find("No psyche agents."), std::string::npos) << listed.err;
}

// The steps share one sandbox and build on each other, so their order matters: the save makes the
// source of the fork, and the clear removes that source but must leave the copy.
TEST(Boundary, TheDataHomeItselfMayBeALink) {
  Sandbox sandbox;
  fs::create_directories(sandbox.home() / "real data");
  // Only the link's target is made beforehand; the directories below it are left for the first
  // save to create.
  fs::create_directory_symlink(sandbox.home() / "real data", sandbox.data_home());
  // Expects success and returns the standard output. A failed expectation does not stop the test,
  // so later steps may fail as a consequence of an earlier one.
  const auto run = [&](std::vector<std::string> args) {
    const Outcome outcome = sandbox.Run(std::move(args));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    return outcome.out;
  };
  run({"live", "context-save", "a", "through the link"});
  // Read by its real path and not through the link, which shows that the save landed in the linked
  // directory and did not replace the link with a directory of its own.
  EXPECT_EQ(ReadBytes(sandbox.home() / "real data" / "psyches" / "tracked" / "a.md"),
            "through the link");
  EXPECT_EQ(run({"live", "psyche-download", "a"}), "through the link");
  run({"live", "fork", "a", "b"});
  EXPECT_EQ(run({"live", "list-psyches"}), "a\nb\n");
  run({"live", "clear-psyche", "a"});
  EXPECT_EQ(run({"live", "list-psyches"}), "b\n");
}

}  // namespace
}  // namespace deze_tests
