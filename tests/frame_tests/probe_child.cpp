// A child process for the frame's tests. Performs its arguments in order:
//   --out=N --err=N   write N bytes (byte i is i % 251) to stdout / stderr
//   --argv            print every argument, "arg:<text>"
//   --cwd             print "cwd:<working directory>"
//   --env             print every environment entry, "env:<name=value>"
//   --fds             print every open file descriptor, "fd:<n>"
//   --stdin           print "stdin:eof" when the first read finds end of input
//   --sleep=MS        sleep
//   --touch=PATH      create the file PATH
//   --pidfile=PATH    later grandchildren also write their pid to PATH
//   --grandchild=MS   fork a grandchild that sleeps MS holding stdout and
//                     stderr open; print "grandchild:<pid>"
//   --leave=MS        fork a grandchild that sleeps MS with its streams on
//                     /dev/null, in the probe's group; print "left:<pid>"
//   --zombie          fork a grandchild that exits at once, and go on once it
//                     has exited, without reaping it; print "zombie:<pid>"
//   --late-writer=DIR fork a grandchild that waits for the file DIR/go,
//                     writes 60 KiB to stdout and to stderr, creates the file
//                     DIR/written and sleeps 60 s holding both streams open
//   --signal=N        kill itself with signal N
//   --exit=N          exit with code N
// Arguments that do not start with "--" (such as the tool's "live") are
// ignored.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

extern char** environ;

namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      std::_Exit(120);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void PrintLine(std::string_view line) { WriteAll(STDOUT_FILENO, std::string(line) + "\n"); }

// In chunks of whole periods of the pattern, so that writing any amount
// takes little memory.
void WritePattern(int fd, long count) {
  std::string chunk;
  for (int i = 0; i < 251 * 256; ++i) chunk += static_cast<char>(i % 251);
  for (long left = count; left > 0; left -= static_cast<long>(chunk.size())) {
    WriteAll(fd, std::string_view(chunk).substr(0, static_cast<std::size_t>(left)));
  }
}

void PrintOpenDescriptors() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const long highest = limit.rlim_cur == RLIM_INFINITY ? 65536 : static_cast<long>(limit.rlim_cur);
  for (int fd = 0; fd < highest; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) PrintLine("fd:" + std::to_string(fd));
  }
}

void SleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void StartGrandchild(long ms, const std::string& pidfile) {
  pid_t pid = ::fork();
  if (pid < 0) std::_Exit(121);
  if (pid == 0) {
    SleepMs(ms);
    std::_Exit(0);
  }
  if (!pidfile.empty()) {
    // Renamed into place whole, so a reader never sees it half written.
    std::ofstream(pidfile + ".partial") << pid;
    std::filesystem::rename(pidfile + ".partial", pidfile);
  }
  PrintLine("grandchild:" + std::to_string(pid));
}

// Forks; the parent gets the pid, the grandchild runs `body` and exits.
template <typename Body>
pid_t ForkGrandchild(Body body) {
  const pid_t pid = ::fork();
  if (pid < 0) std::_Exit(121);
  if (pid == 0) {
    body();
    std::_Exit(0);
  }
  return pid;
}

void LeaveGrandchild(long ms) {
  const pid_t pid = ForkGrandchild([ms] {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0) {
      std::_Exit(122);
    }
    SleepMs(ms);
  });
  PrintLine("left:" + std::to_string(pid));
}

void LeaveZombie() {
  const pid_t pid = ForkGrandchild([] {});
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) std::_Exit(123);
  PrintLine("zombie:" + std::to_string(pid));
}

void StartLateWriter(const std::string& directory) {
  ForkGrandchild([&] {
    while (::access((directory + "/go").c_str(), F_OK) != 0) SleepMs(1);
    WritePattern(STDOUT_FILENO, 60 * 1024);
    WritePattern(STDERR_FILENO, 60 * 1024);
    ::close(::open((directory + "/written").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    SleepMs(60000);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string pidfile;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const std::string_view value = arg.substr(arg.find('=') + 1);
    const long number = std::atol(std::string(value).c_str());
    if (arg.starts_with("--out=")) {
      WritePattern(STDOUT_FILENO, number);
    } else if (arg.starts_with("--err=")) {
      WritePattern(STDERR_FILENO, number);
    } else if (arg == "--argv") {
      for (int j = 0; j < argc; ++j) PrintLine(std::string("arg:") + argv[j]);
    } else if (arg == "--cwd") {
      char buffer[4096];
      PrintLine(std::string("cwd:") + (::getcwd(buffer, sizeof buffer) ? buffer : "?"));
    } else if (arg == "--env") {
      for (char** entry = environ; *entry != nullptr; ++entry)
        PrintLine(std::string("env:") + *entry);
    } else if (arg == "--fds") {
      PrintOpenDescriptors();
    } else if (arg == "--stdin") {
      char byte;
      ssize_t count = ::read(STDIN_FILENO, &byte, 1);
      PrintLine(count == 0 ? "stdin:eof" : count > 0 ? "stdin:data" : "stdin:error");
    } else if (arg.starts_with("--sleep=")) {
      SleepMs(number);
    } else if (arg.starts_with("--touch=")) {
      std::ofstream(std::string(value)).flush();
    } else if (arg.starts_with("--pidfile=")) {
      pidfile = value;
    } else if (arg.starts_with("--grandchild=")) {
      StartGrandchild(number, pidfile);
    } else if (arg.starts_with("--leave=")) {
      LeaveGrandchild(number);
    } else if (arg == "--zombie") {
      LeaveZombie();
    } else if (arg.starts_with("--late-writer=")) {
      StartLateWriter(std::string(value));
    } else if (arg.starts_with("--signal=")) {
      ::raise(static_cast<int>(number));
    } else if (arg.starts_with("--exit=")) {
      return static_cast<int>(number);
    } else if (arg.starts_with("--")) {
      WriteAll(STDERR_FILENO, "probe_child: unknown argument " + std::string(arg) + "\n");
      return 125;
    }
  }
  return 0;
}
