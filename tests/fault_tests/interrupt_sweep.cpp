// Interrupts the real suite at random moments, against a fake tool that
// sleeps, one that keeps writing files into its sandbox, and one that leaves
// a process running in a session of its own, with SIGINT or SIGTERM, single
// or doubled. After each run it checks the exit status, that the report names
// the interrupt, that no process of the run is alive (zombies counted apart)
// and that no sandbox is left in the run's private TMPDIR; then it prints one
// table row per kind of run and exits 1 when any cell shows something left.
//
//   interrupt_sweep [--runs N] [--seed S] [--delays MIN-MAX] [--gaps MIN-MAX]
//
// Delays (to the first signal) default to 0-500 ms, gaps (to the second) to
// 0-200 ms. The runs take the kinds of run in turn.
//
// The sweep is this process's business alone: it is a child subreaper, so
// whatever the suite leaves running is handed to it, found, counted and
// ended. The delay is counted from the moment the suite holds its interrupts
// (seen in /proc), the first thing its main function does.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A run that has not ended this long after its interrupt hangs.
constexpr auto kHangBound = std::chrono::seconds(60);

enum class Fake { kSleeps, kWrites, kLeavesADaemon };

const char* FakeName(Fake fake) {
  switch (fake) {
    case Fake::kSleeps:
      return "sleeping tool";
    case Fake::kWrites:
      return "writing tool";
    case Fake::kLeavesADaemon:
      return "tool with a daemon";
  }
  return "";
}

const char* SignalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

struct Kind {
  int signal;
  bool doubled;
  Fake fake;
};

struct Row {
  Kind kind;
  int runs = 0;
  int wrong_status = 0;
  int no_report = 0;
  int processes_alive = 0;
  int zombies = 0;
  int sandboxes = 0;
  int hung = 0;
  milliseconds slowest_exit{0};
};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "interrupt_sweep: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the process holds both SIGINT and SIGTERM blocked. A process that
// ends while its file is read shows an empty or cut file: not holding them.
bool HoldsInterrupts(pid_t pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("SigBlk:")) continue;
    const std::size_t digits = line.find_first_not_of(" \t", 7);
    if (digits == std::string::npos) return false;
    unsigned long long mask = 0;
    const char* end = line.data() + line.size();
    if (std::from_chars(line.data() + digits, end, mask, 16).ec != std::errc{}) return false;
    const unsigned long long wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    return (mask & wanted) == wanted;
  }
  return false;
}

// Starts the suite with its output in `output`; returns once it runs the
// suite's program (the exec has happened) and holds its interrupts.
pid_t StartSuite(const std::vector<std::string>& environment, const fs::path& output) {
  int exec_pipe[2];
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) Die("pipe");
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(RAZADA_ZEZE_PATH), nullptr};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    // Ends with the sweep, also one killed for its time bound.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execve(RAZADA_ZEZE_PATH, argv, envp.data());
    const int error = errno;
    (void)!::write(exec_pipe[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(exec_pipe[1]);
  int error = 0;
  // End of file: the write end closed on exec.
  if (::read(exec_pipe[0], &error, sizeof error) > 0) {
    errno = error;
    Die(std::string("starting ") + RAZADA_ZEZE_PATH);
  }
  ::close(exec_pipe[0]);
  while (!HoldsInterrupts(pid)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "interrupt_sweep: the suite ended before it held interrupts\n%s",
                   ReadFile(output).c_str());
      std::exit(2);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return pid;
}

struct Leftovers {
  int alive = 0;
  int zombies = 0;
};

// Children of this process other than the suite: whatever the suite left
// behind was handed to this process. Counts them, then kills and reaps them.
// Processes end while /proc is read: an entry that is gone, or a file that
// reads empty, is skipped.
Leftovers EndLeftovers() {
  Leftovers left;
  const pid_t self = ::getpid();
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    pid_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr !=
        name.data() + name.size()) {
      continue;
    }
    const std::string stat = ReadFile(entry->path() / "stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(stat.substr(name_end + 1));
    char state = 0;
    pid_t parent = 0;
    if (!(fields >> state >> parent) || parent != self) continue;
    if (state == 'Z') {
      ++left.zombies;
    } else {
      ++left.alive;
      ::kill(pid, SIGKILL);
    }
  }
  if (error) Die("reading /proc");
  while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  return left;
}

std::vector<std::string> Environment(const fs::path& scratch, Fake fake) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (text.starts_with("TMPDIR=") || text.starts_with("DEZE_BINARY=") ||
        text.starts_with("FAKE_DEZE_")) {
      continue;
    }
    environment.push_back(text);
  }
  environment.push_back("TMPDIR=" + (scratch / "tmp").string());
  environment.push_back(std::string("DEZE_BINARY=") + FAKE_DEZE_PATH);
  // A daemon, which outlives the suite, ends with the sweep.
  environment.push_back("FAKE_DEZE_LIFELINE=" + std::to_string(::getpid()));
  switch (fake) {
    case Fake::kSleeps:
      environment.push_back("FAKE_DEZE_SLEEP=600");
      break;
    case Fake::kWrites:
      environment.push_back("FAKE_DEZE_KEEP_WRITING=1");
      break;
    case Fake::kLeavesADaemon:
      environment.push_back("FAKE_DEZE_DAEMON=600");
      environment.push_back("FAKE_DEZE_SLEEP=600");
      break;
  }
  return environment;
}

// One run; adds what it saw to `row`. Returns a description of what went
// wrong, or nothing.
struct Range {
  int min;
  int max;
};

std::string RunOnce(Row& row, std::mt19937& random, const fs::path& scratch, Range delays,
                    Range gaps) {
  fs::remove_all(scratch / "tmp");
  fs::create_directories(scratch / "tmp");
  const milliseconds delay{std::uniform_int_distribution<int>(delays.min, delays.max)(random)};
  const milliseconds gap{std::uniform_int_distribution<int>(gaps.min, gaps.max)(random)};
  const fs::path output = scratch / "output";

  const pid_t suite = StartSuite(Environment(scratch, row.kind.fake), output);
  std::this_thread::sleep_for(delay);
  ::kill(suite, row.kind.signal);
  const auto signalled = Clock::now();
  if (row.kind.doubled) {
    std::this_thread::sleep_for(gap);
    ::kill(suite, row.kind.signal);  // still unreaped: the id is the suite's
  }
  int status = 0;
  bool hung = false;
  while (::waitpid(suite, &status, WNOHANG) != suite) {
    if (!hung && Clock::now() - signalled > kHangBound) {
      hung = true;
      ::kill(suite, SIGKILL);
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  row.hung += hung;
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - signalled);
  row.slowest_exit = std::max(row.slowest_exit, took);
  ++row.runs;

  std::string wrong;
  const int expected = 128 + row.kind.signal;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) {
    ++row.wrong_status;
    wrong += " status " + std::to_string(status);
  }
  const std::string report = ReadFile(output);
  if (report.find(std::string("interrupted by ") + SignalName(row.kind.signal)) ==
      std::string::npos) {
    ++row.no_report;
    wrong += " no report";
  }
  const Leftovers left = EndLeftovers();
  row.processes_alive += left.alive;
  row.zombies += left.zombies;
  if (left.alive + left.zombies > 0) {
    wrong +=
        " " + std::to_string(left.alive) + " alive, " + std::to_string(left.zombies) + " zombies";
  }
  const auto sandboxes = std::distance(fs::directory_iterator(scratch / "tmp"), {});
  row.sandboxes += static_cast<int>(sandboxes);
  if (sandboxes > 0) wrong += " " + std::to_string(sandboxes) + " sandboxes";
  if (wrong.empty()) return "";
  return "delay " + std::to_string(delay.count()) + " ms" +
         (row.kind.doubled ? ", gap " + std::to_string(gap.count()) + " ms" : "") + ":" + wrong +
         "\n" + report;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 12;
  unsigned seed = std::random_device{}();
  Range delays{0, 500};
  Range gaps{0, 200};
  const auto range = [](const std::string& text) {
    const std::size_t dash = text.find('-');
    return Range{std::stoi(text.substr(0, dash)), std::stoi(text.substr(dash + 1))};
  };
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (value.empty()) {
      std::fprintf(stderr, "interrupt_sweep: %s needs a value\n", option.c_str());
      return 2;
    } else if (option == "--runs") {
      runs = std::stoi(value);
    } else if (option == "--seed") {
      seed = static_cast<unsigned>(std::stoul(value));
    } else if (option == "--delays") {
      delays = range(value);
    } else if (option == "--gaps") {
      gaps = range(value);
    } else {
      std::fprintf(stderr,
                   "usage: interrupt_sweep [--runs N] [--seed S] [--delays MIN-MAX] "
                   "[--gaps MIN-MAX]\n");
      return 2;
    }
  }
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) Die("becoming a child subreaper");
  std::mt19937 random(seed);
  std::printf("seed %u, %d runs, delays %d-%d ms, gaps %d-%d ms\n", seed, runs, delays.min,
              delays.max, gaps.min, gaps.max);

  std::vector<Row> rows;
  for (int signal : {SIGINT, SIGTERM}) {
    for (bool doubled : {false, true}) {
      for (Fake fake : {Fake::kSleeps, Fake::kWrites, Fake::kLeavesADaemon}) {
        rows.push_back(Row{Kind{signal, doubled, fake}});
      }
    }
  }
  // A name of its own, so that sweeps on one machine never share one.
  std::string scratch_template = (fs::temp_directory_path() / "interrupt_sweep_XXXXXX").string();
  if (::mkdtemp(scratch_template.data()) == nullptr) Die("making " + scratch_template);
  const fs::path scratch = scratch_template;
  int failed_runs = 0;
  for (int run = 0; run < runs; ++run) {
    Row& row = rows[run % rows.size()];
    const std::string wrong = RunOnce(row, random, scratch, delays, gaps);
    if (!wrong.empty()) {
      ++failed_runs;
      std::printf("run %d (%s, %s%s): %s\n", run, SignalName(row.kind.signal),
                  row.kind.doubled ? "doubled, " : "", FakeName(row.kind.fake), wrong.c_str());
    }
  }
  fs::remove_all(scratch);

  std::printf(
      "\n| what | runs | wrong exit status | no report | processes alive | zombies | sandboxes "
      "| hung | slowest exit |\n|---|---|---|---|---|---|---|---|---|\n");
  for (const Row& row : rows) {
    if (row.runs == 0) continue;
    std::printf("| %s%s, %s | %d | %d | %d | %d | %d | %d | %d | %lld ms |\n",
                row.kind.doubled ? "two " : "one ", SignalName(row.kind.signal),
                FakeName(row.kind.fake), row.runs, row.wrong_status, row.no_report,
                row.processes_alive, row.zombies, row.sandboxes, row.hung,
                static_cast<long long>(row.slowest_exit.count()));
  }
  std::printf("\n%d of %d runs left something behind or ended wrongly\n", failed_runs, runs);
  return failed_runs == 0 ? 0 : 1;
}
