// Only regular files are read, at once and in bounded memory: a FIFO, a
// device or a directory where a context or the registry belongs is refused
// without waiting, and a huge context is streamed, never held whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "deze_runner.h"

namespace deze_tests {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

// What a context or the registry may wrongly be. Each returns false when
// the machine does not allow making it.
struct SpecialFile {
  const char* name;
  bool (*make)(const fs::path& path);
  const char* refusal;  // what the tool must say after the path
};

const std::vector<SpecialFile> kSpecialFiles = {
    {"FIFO", [](const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
     " is not a regular file"},
    {"character device",
     [](const fs::path& path) {
       return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;  // like /dev/zero
     },
     " is not a regular file"},
    {"directory", [](const fs::path& path) { return fs::create_directory(path); },
     " is a directory"},
};

// Ends a run that wrongly waits, so that the test fails instead of hanging.
Outcome RunBounded(const Sandbox& sandbox, std::vector<std::string> args) {
  Invocation invocation = sandbox.Prepare(std::move(args));
  invocation.interrupt_after = std::chrono::seconds{30};
  return RunDeze(invocation);
}

TEST(SpecialFiles, AreRefusedAtOnceNamingThePath) {
  struct Use {
    std::vector<std::string> args;
    bool at_registry;
  };
  const std::vector<Use> uses = {
      {{"live", "psyche-download", "x"}, false},
      {{"live", "fork", "x", "fresh"}, false},
      {{"live", "clear-psyche", "x"}, false},
      {{"live", "context-save", "x", "summary"}, false},
      {{"live", "fork", "a", "x"}, false},
      {{"live", "pick-spec"}, true},
      {{"live", "pick-spec", "--resolve", "doyle"}, true},
  };
  for (const SpecialFile& special : kSpecialFiles) {
    for (const Use& use : uses) {
      SCOPED_TRACE(std::string(special.name) + ": " + testing::PrintToString(use.args));
      Sandbox sandbox;
      WriteBytes(sandbox.tracked("a"), "a context");
      fs::create_directories(sandbox.registry().parent_path());
      const fs::path path = use.at_registry ? sandbox.registry() : sandbox.tracked("x");
      if (!special.make(path))
        GTEST_SKIP() << "cannot make a " << special.name << " here: " << strerror(errno);
      const Tree before = Snapshot(sandbox.home());

      const Outcome outcome = RunBounded(sandbox, use.args);

      EXPECT_EQ(outcome.exit_code, 1) << "signal " << outcome.signal;
      // The registry is named as the tool finds it: relative to its working directory.
      const std::string named = use.at_registry ? ".claude/LIVE_AGENT_IDS.json" : path.string();
      EXPECT_NE(outcome.err.find(named + special.refusal), std::string::npos) << outcome.err;
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(Snapshot(sandbox.home()), before);
    }
  }
}

// A file of `size` bytes that takes no disk space but its first and last
// bytes, which are marked.
void MakeSparseFile(const fs::path& path, std::uint64_t size) {
  WriteBytes(path, "head");
  fs::resize_file(path, size);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "tail", 4, static_cast<off_t>(size - 4)), 4);
  ::close(fd);
}

// Far less than the files below: a tool that holds one whole fails.
constexpr rlim_t kAddressSpaceLimit = 64 * kMiB;

bool LimitAddressSpace() {
  const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// The tests that cap the tool's address space; a sanitized tool cannot
// start under the cap.
class BoundedMemory : public testing::Test {
 protected:
  void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer needs memory of its own, which the cap would refuse";
#endif
  }
};

Outcome RunWithLimitedMemory(const Sandbox& sandbox, std::vector<std::string> args,
                             fs::path stdout_file = {}) {
  Invocation invocation = sandbox.Prepare(std::move(args));
  invocation.restrict_child = LimitAddressSpace;
  invocation.stdout_file = std::move(stdout_file);
  return RunDeze(invocation);
}

TEST_F(BoundedMemory, TheLimitLeavesRoomForOrdinaryWork) {
  Sandbox sandbox;
  WriteBytes(sandbox.tracked("a"), "small context");
  const Outcome outcome = RunWithLimitedMemory(sandbox, {"live", "psyche-download", "a"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "small context");
}

TEST_F(BoundedMemory, AHugeContextIsDownloadedInChunks) {
  Sandbox sandbox;
  MakeSparseFile(sandbox.tracked("huge"), kGiB);
  // To /dev/null, so that the test holds none of it either.
  const Outcome outcome =
      RunWithLimitedMemory(sandbox, {"live", "psyche-download", "huge"}, "/dev/null");
  EXPECT_EQ(outcome.exit_code, 0) << "signal " << outcome.signal << ": " << outcome.err;
}

TEST_F(BoundedMemory, AForkCopiesAContextLargerThanItsMemoryWhole) {
  Sandbox sandbox;
  constexpr std::uint64_t kSize = 80 * kMiB;
  MakeSparseFile(sandbox.tracked("large"), kSize);
  const Outcome outcome = RunWithLimitedMemory(sandbox, {"live", "fork", "large", "copy"});
  ASSERT_EQ(outcome.exit_code, 0) << "signal " << outcome.signal << ": " << outcome.err;
  ASSERT_EQ(fs::file_size(sandbox.tracked("copy")), kSize);
  std::ifstream copy(sandbox.tracked("copy"), std::ios::binary);
  std::string head(4, '\0');
  std::string tail(4, '\0');
  copy.read(head.data(), 4);
  copy.seekg(static_cast<std::streamoff>(kSize - 4));
  copy.read(tail.data(), 4);
  EXPECT_EQ(head + tail, "headtail");
}

TEST_F(BoundedMemory, AHugeRegistryIsRefusedWithoutReadingIt) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"live", "pick-spec"},
                                               {"live", "pick-spec", "--resolve", "doyle"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Sandbox sandbox;
    MakeSparseFile(sandbox.registry(), kGiB);
    const Outcome outcome = RunWithLimitedMemory(sandbox, args);
    EXPECT_EQ(outcome.exit_code, 1) << "signal " << outcome.signal;
    EXPECT_NE(outcome.err.find(".claude/LIVE_AGENT_IDS.json is larger than 16 MiB"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
}

// Up to 16 MiB a registry is read; one byte more and it is refused unread.
TEST(RegistrySize, TheCapIsSixteenMiB) {
  for (const std::uint64_t size : {16 * kMiB, 16 * kMiB + 1}) {
    SCOPED_TRACE(size);
    Sandbox sandbox;
    std::string registry =
        R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00Z"}]})";
    registry.resize(size, ' ');
    WriteBytes(sandbox.registry(), registry);
    const Outcome outcome = sandbox.Run({"live", "pick-spec"});
    if (size == 16 * kMiB) {
      EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
      EXPECT_NE(outcome.out.find(R"("kind":"auto")"), std::string::npos) << outcome.out;
    } else {
      EXPECT_EQ(outcome.exit_code, 1);
      EXPECT_NE(outcome.err.find(".claude/LIVE_AGENT_IDS.json is larger than 16 MiB"),
                std::string::npos)
          << outcome.err;
    }
  }
}

// Whatever a registry up to the cap holds, reading it and printing the
// answer take far less memory than a document built of it would.
TEST_F(BoundedMemory, AnyRegistryUpToTheCapIsReadInLittleMemory) {
  constexpr std::size_t kCap = 16 * kMiB;
  const auto fill = [&](std::string head, std::string_view unit, std::string_view tail) {
    while (head.size() + unit.size() + tail.size() <= kCap) head += unit;
    return head + std::string(tail);
  };
  std::string agents = R"({"version":2,"ids":[)";
  std::size_t agent_count = 0;
  for (;; ++agent_count) {
    std::string id = std::to_string(agent_count);
    id = "a" + std::string(63 - id.size(), '0') + id;
    const std::string entry = R"({"id":")" + id + R"(","last_active":"2026-05-10T14:00:00Z"},)";
    if (agents.size() + entry.size() + 2 > kCap) break;
    agents += entry;
  }
  agents.back() = ']';
  agents += '}';
  struct Row {
    const char* name;
    std::string registry;
    int exit_code;
    std::string output_start;
  };
  const std::vector<Row> rows = {
      {"nested without end", std::string(kCap, '['), 1,
       "deze live pick-spec: .claude/LIVE_AGENT_IDS.json is not"},
      {"an unknown member of many arrays", fill(R"({"version":2,"ids":[],"x":[[])", ",[]", "]}"), 0,
       R"({"kind":"prompt-new")"},
      {"an unknown member of one long string", fill(R"({"version":2,"ids":[],"x":")", "a", "\"}"),
       1, "deze live pick-spec: .claude/LIVE_AGENT_IDS.json is not"},
      {"as many agents as fit", agents, 0, R"({"kind":"pick","options":[{"label":"a0)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Sandbox sandbox;
    WriteBytes(sandbox.registry(), row.registry);
    const Outcome outcome = RunWithLimitedMemory(sandbox, {"live", "pick-spec"});
    EXPECT_EQ(outcome.exit_code, row.exit_code)
        << "signal " << outcome.signal << ": " << outcome.err;
    EXPECT_TRUE((outcome.out + outcome.err).starts_with(row.output_start))
        << outcome.out.substr(0, 200) << outcome.err;
    if (row.registry == agents) {
      EXPECT_EQ(nlohmann::json::parse(outcome.out)["options"].size(), agent_count);
    }
  }
}

// Room for the tool and a few chunks of the file, but not for half of a
// file of the cap again, as a token or white space kept whole would need.
bool LimitAddressSpaceTo24MiB() {
  const rlimit limit{24 * kMiB, 24 * kMiB};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Memory is held to a constant plus the agents whatever one token of the
// registry is like: white space of any length is read through, and a
// string or number far longer than any registry holds is refused at its
// start, saying what it is.
TEST_F(BoundedMemory, ALongTokenInTheRegistryCostsNoMemory) {
  constexpr std::size_t kCap = 16 * kMiB;
  const std::string agent =
      R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00Z"}]})";
  const std::string head = R"({"version":2,"ids":[],"x":)";  // the token starts at column 27
  struct Row {
    const char* name;
    std::string registry;
    int exit_code;
    std::string expected;  // in stdout or stderr
  };
  const std::vector<Row> rows = {
      {"a number of sixteen million digits", head + std::string(kCap - head.size() - 1, '7') + "}",
       1, "a number longer than 128 characters at line 1, column 27"},
      {"one agent and white space up to the cap", agent + std::string(kCap - agent.size(), ' '), 0,
       R"({"kind":"auto","id":"doyle")"},
      {"a string up to the cap", head + '"' + std::string(kCap - head.size() - 3, 's') + "\"}", 1,
       "a string longer than 65536 bytes at line 1, column 27"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(row.registry.size(), kCap);
    Sandbox sandbox;
    WriteBytes(sandbox.registry(), row.registry);
    Invocation invocation = sandbox.Prepare({"live", "pick-spec"});
    invocation.restrict_child = LimitAddressSpaceTo24MiB;
    const Outcome outcome = RunDeze(invocation);
    EXPECT_EQ(outcome.exit_code, row.exit_code)
        << "signal " << outcome.signal << ": " << outcome.err;
    EXPECT_NE((outcome.out + outcome.err).find(row.expected), std::string::npos)
        << outcome.out.substr(0, 200) << outcome.err;
  }
}

TEST_F(BoundedMemory, AContextThatLinksToAnEndlessDeviceIsRefused) {
  Sandbox sandbox;
  fs::create_directories(sandbox.tracked("x").parent_path());
  fs::create_symlink("/dev/zero", sandbox.tracked("zero"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"live", "psyche-download", "zero"},
        {"live", "fork", "zero", "copy"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome outcome = RunWithLimitedMemory(sandbox, args);
    EXPECT_EQ(outcome.exit_code, 1) << "signal " << outcome.signal;
    EXPECT_NE(outcome.err.find(sandbox.tracked("zero").string() + " is a symbolic link"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
}

}  // namespace
}  // namespace deze_tests
