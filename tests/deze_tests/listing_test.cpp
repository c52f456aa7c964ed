// list and list-psyches: one id per line, sorted, only real agents.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "deze_runner.h"
#include "interposed_calls.h"
#include "live/data_home.h"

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
    WriteBytes(directory / ("." + std::string("doyle") + row.suffix + ".Ab12Cd"),
               "");  // a save in progress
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
      SCOPED_TRACE(std::string(row.subcommand) +
                   (directory_exists ? " (empty directory)" : " (no directory)"));
      Sandbox sandbox;
      if (directory_exists)
        std::filesystem::create_directories(sandbox.data_home() / row.directory);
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

// One pass over a directory can miss a context that another process
// renames over meanwhile. A listing reads the directory again until two
// passes agree, eight times at most, and names every context that any pass
// saw. Here each pass finds the contexts its row gives.
TEST(Listing, ReadsUntilTwoPassesAgreeAndKeepsWhatAnyPassSaw) {
  struct Row {
    const char* name;
    std::vector<std::set<std::string>> passes;  // the last one holds for any later pass
    std::vector<std::string> listed;
    int passes_made;
  };
  std::vector<std::set<std::string>> never_agreeing;
  std::vector<std::string> seen_in_eight = {"a"};
  for (int pass = 0; pass < 10; ++pass) {
    never_agreeing.push_back({"a", "n" + std::to_string(pass)});
    if (pass < 8) seen_in_eight.push_back("n" + std::to_string(pass));
  }
  const std::vector<Row> rows = {
      {"two passes agree at once: what comes later is not listed",
       {{"a", "b"}, {"a", "b"}, {"a", "b", "later"}},
       {"a", "b"},
       2},
      {"a context that the first two passes miss",
       {{"a", "b"}, {"a"}, {"a", "b", "x"}},
       {"a", "b", "x"},
       4},
      {"passes that never agree", never_agreeing, seen_in_eight, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sandbox sandbox;
    const std::filesystem::path tracked = sandbox.tracked("a").parent_path();
    std::filesystem::create_directories(tracked);
    int passes_made = 0;
    const DirectoryReads reads([&] {
      const std::set<std::string>& found =
          row.passes[std::min<std::size_t>(passes_made, row.passes.size() - 1)];
      ++passes_made;
      for (const auto& entry : std::filesystem::directory_iterator(tracked)) {
        std::filesystem::remove(entry.path());
      }
      for (const std::string& id : found) WriteBytes(tracked / (id + ".md"), "context");
    });
    const deze::live::IdListing listing = deze::live::TrackedContexts(sandbox.data_home()).List();
    EXPECT_EQ(listing.ids, row.listed);
    EXPECT_EQ(passes_made, row.passes_made);
  }
}

// Other processes replace contexts while one lists them: every context
// exists throughout, so every listing names all of them. On tmpfs a single
// pass over the directory misses some now and then.
TEST(Listing, SeesEveryContextWhileOthersAreReplaced) {
#ifdef __SANITIZE_ADDRESS__
  // The other listing tests run the same code sanitized; this one needs
  // hundreds of fast runs to meet the race.
  GTEST_SKIP() << "a race that takes many fast runs to meet: the plain build runs it";
#endif
  const std::filesystem::path shared_memory = "/dev/shm";
  if (!std::filesystem::is_directory(shared_memory)) GTEST_SKIP() << "no tmpfs at /dev/shm";
  Sandbox sandbox;
  char pattern[] = "/dev/shm/deze_listing.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr) << std::strerror(errno);
  const std::filesystem::path data_home = pattern;
  struct Remove {
    std::filesystem::path path;
    ~Remove() { std::filesystem::remove_all(path); }
  } remove{data_home};
  const std::filesystem::path tracked = data_home / "psyches" / "tracked";
  constexpr int kContexts = 3000;
  const auto id_of = [](int i) { return "psyche-" + std::to_string(i) + std::string(40, 'x'); };
  for (int i = 0; i < kContexts; ++i) WriteBytes(tracked / (id_of(i) + ".md"), "context");

  std::atomic<bool> stop = false;
  const auto replace_at_random = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, kContexts - 1);
    for (int n = 0; !stop; ++n) {
      const std::string id = id_of(pick(random));
      const std::filesystem::path temporary =
          tracked / ("." + id + ".md." + std::to_string(seed) + "x" + std::to_string(n));
      WriteBytes(temporary, "replaced");
      std::filesystem::rename(temporary, tracked / (id + ".md"));
      // Thousands of replacements a second, leaving the cores to the tool.
      std::this_thread::sleep_for(std::chrono::microseconds{200});
    }
  };
  std::thread first(replace_at_random, 1);
  std::thread second(replace_at_random, 2);
  int short_listings = 0;
  for (int run = 0; run < 300; ++run) {
    Invocation invocation = sandbox.Prepare({"live", "list-psyches"});
    invocation.env["ZIV_HOME"] = data_home.string();
    const Outcome outcome = RunDeze(invocation);
    if (std::count(outcome.out.begin(), outcome.out.end(), '\n') != kContexts) ++short_listings;
  }
  stop = true;
  first.join();
  second.join();
  EXPECT_EQ(short_listings, 0);
}

}  // namespace
}  // namespace deze_tests
