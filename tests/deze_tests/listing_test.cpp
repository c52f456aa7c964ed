// list and list-psyches: one id per line, sorted, only real agents.
#include <gtest/gtest.h>

#include "deze_runner.h"

namespace deze_tests {
namespace {

struct ListingRow {
  const char* subcommand;
  std::filesystem::path directory;  // relative to the data home
  std::string suffix;
  const char* note_when_none;
};

const std::vector<ListingRow> kListings = {
    {"list", "live", "", "No live agents."},
    {"list-psyches", "psyches/tracked", ".md", "No psyche agents."},
};

TEST(Listing, PrintsTheAgentsSortedAndSkipsWhatIsNoAgent) {
  for (const ListingRow& row : kListings) {
    SCOPED_TRACE(row.subcommand);
    Sandbox sandbox;
    const std::filesystem::path directory = sandbox.data_home() / row.directory;
    // "a-b.md" sorts before "a.md": the ids are sorted, not the file names.
    for (const char* id : {"todlando", "deployah", "doyle", "a-b", "a"}) {
      WriteBytes(directory / (id + row.suffix), "");
    }
    WriteBytes(directory / ("." + std::string("doyle") + row.suffix + ".Ab12Cd"), "");  // a save in progress
    WriteBytes(directory / ("two words" + row.suffix), "");
    std::filesystem::create_directories(directory / "folder without an id.x");
    const Outcome listed = sandbox.Run({"live", row.subcommand});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, "a\na-b\ndeployah\ndoyle\ntodlando\n");
    EXPECT_EQ(listed.err, "");
  }
}

TEST(Listing, WithNoAgentsWritesNothingToStdoutAndANoteToStderr) {
  for (const ListingRow& row : kListings) {
    for (const bool directory_exists : {false, true}) {
      SCOPED_TRACE(std::string(row.subcommand) + (directory_exists ? " (empty directory)" : " (no directory)"));
      Sandbox sandbox;
      if (directory_exists) std::filesystem::create_directories(sandbox.data_home() / row.directory);
      const Outcome listed = sandbox.Run({"live", row.subcommand});
      EXPECT_EQ(listed.exit_code, 0);
      EXPECT_EQ(listed.out, "");
      EXPECT_NE(listed.err.find(row.note_when_none), std::string::npos) << listed.err;
    }
  }
}

TEST(Listing, AnUnreadableDirectoryIsAFailureNamingIt) {
  for (const ListingRow& row : kListings) {
    SCOPED_TRACE(row.subcommand);
    Sandbox sandbox;
    const std::filesystem::path directory = sandbox.data_home() / row.directory;
    WriteBytes(directory, "a file where the directory belongs");
    const Outcome listed = sandbox.Run({"live", row.subcommand});
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_NE(listed.err.find(directory.string()), std::string::npos) << listed.err;
    EXPECT_EQ(listed.err.find(row.note_when_none), std::string::npos) << listed.err;
  }
}

}  // namespace
}  // namespace deze_tests
