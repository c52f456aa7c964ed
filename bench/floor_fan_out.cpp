// The floor of a suite run: the fourteen `deze live` commands of the cases,
// all started at once and then waited for. No harness, no sandbox per case,
// no pipes: output goes to /dev/null. The home variables point at a scratch
// directory so the real home is never touched.
//
//   bench_floor_fan_out <deze> <scratch home>   (<scratch home>/repo must exist)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "spawn_actions.h"
#include "tool_calls.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <deze> <scratch home>\n", argv[0]);
    return 2;
  }
  // Absolute, since some children start in the repo directory.
  const std::string tool = std::filesystem::absolute(argv[1]).string();
  const std::string home = argv[2];
  const std::string repo = home + "/repo";
  std::vector<std::string> environment = ChildEnvironment(home);
  std::vector<char*> envp = PointerArray(environment);

  std::vector<pid_t> children;
  for (const ToolCall& call : kToolCalls) {
    std::vector<std::string> arg_texts = {tool, "live"};
    arg_texts.insert(arg_texts.end(), call.args.begin(), call.args.end());
    std::vector<char*> argv_child = PointerArray(arg_texts);

    // Standard streams on /dev/null and, for calls in the repo, its directory.
    SpawnActions actions;
    actions.Discard(STDIN_FILENO).Discard(STDOUT_FILENO).Discard(STDERR_FILENO);
    if (call.in_repo) actions.ChangeDirectory(repo.c_str());
    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, tool.c_str(), actions.get(), nullptr, argv_child.data(), envp.data());
    if (error != 0) {
      std::fprintf(stderr, "cannot start %s: %s\n", tool.c_str(), std::strerror(error));
      return 1;
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) {
      std::perror("waitpid");
      return 1;
    }
  }
  return 0;
}
