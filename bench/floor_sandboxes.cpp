// The floor of a suite run with its file-system work: the fourteen `deze
// live` commands of the cases, each in a sandbox of its own beneath TMPDIR
// (else /tmp) made the way the suite makes it (directory, settings file, the
// case's seed), and each sandbox removed with everything the tool left in it.
// Nothing else: no harness, no pipes (output goes to /dev/null), no checks.
//
// The least system calls: every entry made relative to the sandbox's open
// directory, each tree removed by reading each directory once. Sandboxes are
// made one after the other, each child spawned as soon as its sandbox is
// ready; a tree is removed as soon as its child has ended, on a thread of its
// own, since removal waits on the disk (on ext4 with `discard` each rmdir
// waits for its discard) and one thread would add the waits up.
//
// With an iteration count, the fourteen run that many times, one iteration
// after the other: the floor of a suite run with --repeat.
//
//   bench_floor_sandboxes <deze> [iterations]
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "spawn_actions.h"
#include "tool_calls.h"

namespace {

std::atomic<int> failures{0};

void Check(bool ok, const char* what, const std::string& path) {
  if (ok) return;
  std::fprintf(stderr, "bench_floor_sandboxes: %s %s: %s\n", what, path.c_str(),
               std::strerror(errno));
  ++failures;
}

void WriteFile(int directory, const char* name, std::string_view bytes) {
  const int fd = openat(directory, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  Check(fd >= 0, "create", name);
  if (fd < 0) return;
  Check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write", name);
  close(fd);
}

std::string Registry(std::string_view entries) {
  return std::string(R"({"version":2,"ids":[)") + std::string(entries) +
         R"(],"last_used":"doyle"})";
}

// The sandbox the suite would make for `call`, with `settings` as its
// settings text; returns its path.
std::string MakeSandbox(const std::string& parent, const ToolCall& call,
                        const std::string& settings) {
  std::string path = parent + "/.tmpXXXXXX";
  Check(mkdtemp(path.data()) != nullptr, "create", path);
  const int home = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(home >= 0, "open", path);
  Check(mkdirat(home, ".claude", 0777) == 0, "create", ".claude");
  WriteFile(home, ".claude/settings.json", settings);
  switch (call.seed) {
    case Seed::kNothing:
      break;
    case Seed::kRepo:
      Check(mkdirat(home, "repo", 0777) == 0, "create", "repo");
      break;
    case Seed::kOneAgentRegistry:
    case Seed::kThreeAgentRegistry:
      Check(mkdirat(home, "repo", 0777) == 0, "create", "repo");
      Check(mkdirat(home, "repo/.claude", 0777) == 0, "create", "repo/.claude");
      WriteFile(home, "repo/.claude/LIVE_AGENT_IDS.json",
                call.seed == Seed::kOneAgentRegistry
                    ? Registry(R"({"id":"doyle","last_active":"2026-05-10T14:00:00Z"})")
                    : Registry(R"({"id":"deployah","last_active":"2026-05-05T14:00:00Z"},)"
                               R"({"id":"doyle","last_active":"2026-05-10T11:00:00Z"},)"
                               R"({"id":"todlando","last_active":"2026-05-09T14:00:00Z"})"));
      break;
    case Seed::kTrackedContext:
      Check(mkdirat(home, ".ziv", 0777) == 0, "create", ".ziv");
      Check(mkdirat(home, ".ziv/psyches", 0777) == 0, "create", ".ziv/psyches");
      Check(mkdirat(home, ".ziv/psyches/tracked", 0777) == 0, "create", ".ziv/psyches/tracked");
      WriteFile(home, ".ziv/psyches/tracked/testid.md", "test context");
      break;
  }
  close(home);
  return path;
}

// Removes the directory `name` in `parent` with everything in it.
void RemoveDirectory(int parent, const char* name) {
  const int directory = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  Check(directory >= 0, "open", name);
  if (directory < 0) return;
  char buffer[8192];
  for (;;) {
    const ssize_t size = getdents64(directory, buffer, sizeof buffer);
    if (size <= 0) break;
    for (ssize_t offset = 0; offset < size;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      if (entry->d_type == DT_DIR) {
        RemoveDirectory(directory, entry->d_name);
      } else {
        Check(unlinkat(directory, entry->d_name, 0) == 0, "remove", entry->d_name);
      }
    }
  }
  close(directory);
  Check(unlinkat(parent, name, AT_REMOVEDIR) == 0, "remove", name);
}

// One iteration: the fourteen commands, each in its sandbox, all removed.
int RunOnce(const std::string& tool, const std::string& parent, const std::string& settings) {
  std::map<pid_t, std::string> sandbox_of;
  for (const ToolCall& call : kToolCalls) {
    const std::string home = MakeSandbox(parent, call, settings);
    std::vector<std::string> arg_texts = {tool, "live"};
    arg_texts.insert(arg_texts.end(), call.args.begin(), call.args.end());
    std::vector<char*> child_argv = PointerArray(arg_texts);
    std::vector<std::string> environment = ChildEnvironment(home);
    std::vector<char*> envp = PointerArray(environment);
    const std::string repo = home + "/repo";

    SpawnActions actions;
    actions.Discard(STDIN_FILENO).Discard(STDOUT_FILENO).Discard(STDERR_FILENO);
    if (call.in_repo) actions.ChangeDirectory(repo.c_str());
    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, tool.c_str(), actions.get(), nullptr, child_argv.data(), envp.data());
    if (error != 0) {
      std::fprintf(stderr, "cannot start %s: %s\n", tool.c_str(), std::strerror(error));
      return 1;
    }
    sandbox_of[pid] = home;
  }

  std::vector<std::thread> removals;
  while (!sandbox_of.empty()) {
    const pid_t pid = waitpid(-1, nullptr, 0);
    if (pid < 0) {
      std::perror("waitpid");
      return 1;
    }
    const auto ended = sandbox_of.find(pid);
    if (ended == sandbox_of.end()) continue;
    removals.emplace_back([home = ended->second] { RemoveDirectory(AT_FDCWD, home.c_str()); });
    sandbox_of.erase(ended);
  }
  for (std::thread& removal : removals) removal.join();
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc == 3 ? std::atoi(argv[2]) : 1;
  if ((argc != 2 && argc != 3) || iterations < 1) {
    std::fprintf(stderr, "usage: %s <deze> [iterations]\n", argv[0]);
    return 2;
  }
  const std::string tool = std::filesystem::absolute(argv[1]).string();
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string parent = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  const std::string settings =
      R"({"env":{"DEZE":")" + tool + R"(","LIVE":")" + tool + R"( live"},"hooks":{}})";
  for (int iteration = 0; iteration < iterations; ++iteration) {
    if (RunOnce(tool, parent, settings) != 0) return 1;
  }
  return 0;
}
