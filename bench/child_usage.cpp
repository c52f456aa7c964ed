// Page faults and peak resident memory of a program, which do not vary with
// the machine's load: runs it <runs> times with its output on /dev/null and
// prints the median of each figure from wait4's resource usage.
//
//   bench_child_usage <runs> <program> [args...]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "spawn_actions.h"

extern char** environ;

namespace {

long Median(std::vector<long> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 2 ? std::atoi(argv[1]) : 0;
  if (runs < 1) {
    std::fprintf(stderr, "usage: %s <runs> <program> [args...]\n", argv[0]);
    return 2;
  }
  SpawnActions actions;
  actions.Discard(STDIN_FILENO).Discard(STDOUT_FILENO).Discard(STDERR_FILENO);
  std::vector<long> minor_faults;
  std::vector<long> major_faults;
  std::vector<long> peak_kib;
  for (int run = 0; run < runs; ++run) {
    pid_t pid = 0;
    if (const int error = posix_spawn(&pid, argv[2], actions.get(), nullptr, argv + 2, environ)) {
      std::fprintf(stderr, "cannot start %s: %s\n", argv[2], std::strerror(error));
      return 1;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) {
      std::perror("wait4");
      return 1;
    }
    minor_faults.push_back(usage.ru_minflt);
    major_faults.push_back(usage.ru_majflt);
    peak_kib.push_back(usage.ru_maxrss);
  }
  std::printf("minor page faults: %ld\nmajor page faults: %ld\npeak resident memory: %ld KiB\n",
              Median(minor_faults), Median(major_faults), Median(peak_kib));
  return 0;
}
