// Per-call costs of the runner's pieces next to the bare system calls they
// wrap: frame::Run of the empty program against posix_spawn and waitpid with
// output on /dev/null; and how fast well-formed output is recognised, which
// is all the text form does with it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/utf8.h"
#include "frame/process.h"
#include "frame/text_form.h"
#include "spawn_actions.h"
#include "stream_text.h"

extern char** environ;

namespace {

void BM_BareSpawn(benchmark::State& state) {
  SpawnActions actions;
  actions.Discard(STDOUT_FILENO).Discard(STDERR_FILENO);
  char program[] = BENCH_EMPTY_MAIN;
  char* argv[] = {program, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, program, actions.get(), nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_BareSpawn)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_FrameRun(benchmark::State& state) {
  frame::Command command;
  command.program = BENCH_EMPTY_MAIN;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame::Run(command, std::chrono::seconds(0)));
  }
}
BENCHMARK(BM_FrameRun)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 1 MiB of the stream writer's lines, `ascii_run` ASCII lines before each
// multi-byte one.
std::string WellFormedText(int ascii_run) {
  std::string text;
  for (int line = 0; text.size() < (1u << 20); ++line) {
    text += line % (ascii_run + 1) == ascii_run ? bench::kMultiByteLine : bench::kAsciiLine;
  }
  return text;
}

void BM_IsValidUtf8(benchmark::State& state) {
  const std::string bytes = WellFormedText(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(base::IsValidUtf8(bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_IsValidUtf8)
    ->Arg(bench::kTypicalAsciiRun)
    ->Arg(bench::kDenseAsciiRun)
    ->ArgName("ascii_run");

}  // namespace

BENCHMARK_MAIN();
