// The Linux child: started with vfork in a process group of its own, killed
// with the thread that started it, waited for with one poll over both output
// pipes and a pidfd for its exit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
// Some C libraries ship this header without C++ linkage declarations.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/proc_stat_linux.h"
#include "platform/unique_fd_posix.h"

extern char** environ;

namespace platform {
namespace {

std::string ErrorText(int error) { return std::system_category().message(error); }

[[noreturn]] void ThrowChildError(int error) { throw ChildError(ErrorText(error)); }

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Both ends close on exec, so a child spawned by another thread at the same
// moment never inherits them; the spawn's dup2 clears the flag on the copy
// that becomes the child's own standard stream.
Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) ThrowChildError(errno);
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  // dup2 onto the same number keeps close-on-exec set, so an end that landed
  // on 0, 1 or 2 (the suite's own stream closed) is moved above them.
  for (UniqueFd* end : {&pipe.read_end, &pipe.write_end}) {
    if (end->get() > 2) continue;
    int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) ThrowChildError(errno);
    *end = UniqueFd(moved);
  }
  return pipe;
}

// What the child does between its start and the program's, prepared in full
// beforehand: until it executes the program, the child runs on the memory of
// the suite's thread that started it, so it may call nothing that allocates
// or takes a lock.
struct ChildPlan {
  const char* program;  // a bare name is looked up on PATH
  char* const* argv;
  char* const* envp;
  const char* working_directory;  // null: the suite's own
  int streams[3];                 // become the child's 0, 1 and 2; each above 2
  pid_t parent;
  volatile int error = 0;  // set by the child: the errno of the step that failed
};

// Signals the harness blocks or ignores in its threads, which the child gets
// with their default handling.
bool SetToDefault(int signal) { return signal == SIGINT || signal == SIGTERM || signal == SIGPIPE; }

[[noreturn]] void FailStep(ChildPlan& plan) {
  plan.error = errno;
  ::_exit(127);
}

// The child's side of the start. A process group of its own, so that it and
// whatever it starts can be killed together; killed with the thread that
// started it, so that a suite ended by SIGKILL leaves no tool running; only
// its three streams open; an empty signal mask.
[[noreturn]] void BecomeProgram(ChildPlan& plan) {
  if (::setpgid(0, 0) != 0) FailStep(plan);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) FailStep(plan);
  // The suite ended before the line above: the child was handed to another.
  if (::getppid() != plan.parent) ::_exit(127);
  for (int fd = 0; fd < 3; ++fd) {
    if (::dup2(plan.streams[fd], fd) < 0) FailStep(plan);
  }
  // Nothing else reaches the child: files that other threads open without
  // close-on-exec (a case seeding its sandbox) would otherwise leak into it.
  if (::close_range(STDERR_FILENO + 1, ~0U, 0) != 0) FailStep(plan);
  if (plan.working_directory && ::chdir(plan.working_directory) != 0) FailStep(plan);
  // A handler of the suite's must not run in the child, on the suite's
  // memory, once signals are unblocked below.
  struct sigaction action = {};
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    if (!SetToDefault(signal)) {
      // Fails only for the C library's own signals, which it keeps.
      if (::sigaction(signal, nullptr, &action) != 0) continue;
      if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN) continue;
    }
    action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execvpe(plan.program, plan.argv, plan.envp);
  FailStep(plan);
}

// vfork, since the parent-death signal can only be set by the child itself:
// as fast as posix_spawn, which starts its children the same way. Returns the
// child's pid, or -1 with errno set. Every signal is blocked around it, so
// that nothing runs in the child before its handlers are reset.
pid_t StartPlanned(ChildPlan& plan) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::vfork();
  if (pid == 0) BecomeProgram(plan);
  const int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return pid;
}

// The suite's environment with every variable named in `overrides` dropped
// (all copies), then the overrides appended: one copy of each reaches the
// child.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool overridden = false;
    for (const auto& [override_name, value] : overrides) overridden |= name == override_name;
    if (!overridden) entries.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> PointerArray(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A program with a directory part is found from the suite's working
// directory, also when the child is to start elsewhere; a bare name is looked
// up on PATH.
std::string ProgramToExecute(const std::string& program) {
  if (program.find('/') == std::string::npos || program.front() == '/') return program;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(program, error);
  if (error) ThrowChildError(error.value());
  return absolute.string();
}

// Whether a process in group `group` is running or sleeping (not a zombie).
// When /proc cannot be read, any member counts.
bool GroupHasRunningMember(pid_t group) {
  const std::optional<std::vector<ProcStat>> processes = ListProcesses();
  if (!processes) return true;
  for (const ProcStat& process : *processes) {
    if (process.group == group && process.state != 'Z' && process.state != 'X') return true;
  }
  return false;
}

// A started child, in a process group of its own whose id is its pid. Until
// it is reaped the group id cannot be reused, so killing the group is safe;
// until then the hook may have the group killed too.
class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, UniqueFd out, UniqueFd err, ChildHook* hook)
      : pid_(pid), streams_{std::move(out), std::move(err)} {
    try {
      if (hook) registration_ = hook->Register(pid, [pid] { ::kill(-pid, SIGKILL); });
    } catch (...) {
      KillAndReap();
      throw;
    }
  }
  PosixChild(const PosixChild&) = delete;
  PosixChild& operator=(const PosixChild&) = delete;
  ~PosixChild() override {
    if (!reaped_) KillAndReap();
  }

  // A separate step, so that the destructor ends the child when it fails.
  void OpenExitFd() {
    exit_fd_ = UniqueFd(::pidfd_open(pid_, 0));
    if (!exit_fd_.is_open()) ThrowChildError(errno);
  }

  void WaitForActivity(std::optional<RunClock::time_point> until) override {
    pollfd fds[3];
    nfds_t count = 0;
    for (const UniqueFd& stream : streams_) {
      if (stream.is_open()) fds[count++] = {stream.get(), POLLIN, 0};
    }
    const nfds_t exit_entry = count;
    if (!exited_) fds[count++] = {exit_fd_.get(), POLLIN, 0};
    if (::poll(fds, count, WaitMilliseconds(until)) < 0) {
      if (errno == EINTR) return;
      ThrowChildError(errno);
    }
    if (!exited_ && fds[exit_entry].revents != 0) exited_ = true;
  }

  // The read ends are non-blocking: a read finds what is there and returns.
  ReadOutcome Read(OutputStream which, std::span<char> into) override {
    UniqueFd& stream = streams_[which == OutputStream::kStdout ? 0 : 1];
    if (!stream.is_open()) return ReadOutcome::End();
    const ssize_t count = ::read(stream.get(), into.data(), into.size());
    if (count > 0) return ReadOutcome::Bytes(into.first(static_cast<std::size_t>(count)));
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return ReadOutcome::NothingReady();
    const int error = errno;
    stream.Reset();
    if (count == 0) return ReadOutcome::End();
    return ReadOutcome::Error(ErrorText(error));
  }

  bool Exited() override { return exited_; }

  void EndGroup() override {
    if (!reaped_) ::kill(-pid_, SIGKILL);
  }

  ChildEnding Finish() override {
    int status = 0;
    if (int error = Reap(status)) ThrowChildError(error);
    ChildEnding ending;
    ending.others_were_left = EndWhatIsLeftOfTheGroup();
    if (WIFEXITED(status)) {
      ending.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      const int number = WTERMSIG(status);
      const char* abbreviation = ::sigabbrev_np(number);
      ending.signal = EndingSignal{number, abbreviation ? std::string("SIG") + abbreviation : ""};
    }
    return ending;
  }

 private:
  // Once the child is reaped, its id stays taken only while something is
  // still in its group, so a signal to the group finds nothing or only what
  // the child left. Zombies (ended, not yet reaped by their new parent) were
  // not left running.
  bool EndWhatIsLeftOfTheGroup() const {
    if (::kill(-pid_, 0) != 0) return false;
    const bool running = GroupHasRunningMember(pid_);
    ::kill(-pid_, SIGKILL);
    return running;
  }

  void KillAndReap() {
    ::kill(-pid_, SIGKILL);
    int ignored;
    Reap(ignored);
  }

  // Returns 0, or the error of the wait.
  int Reap(int& status) {
    registration_.reset();
    reaped_ = true;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  pid_t pid_;
  bool reaped_ = false;
  bool exited_ = false;
  UniqueFd exit_fd_;
  UniqueFd streams_[2];  // stdout, stderr; closed once ended
  std::unique_ptr<ChildHook::Held> registration_;
};

// The read end of an output pipe, made non-blocking; the child's end stays
// blocking, since the flag belongs to each end's own open file.
UniqueFd NonBlockingReadEnd(Pipe& pipe) {
  const int flags = ::fcntl(pipe.read_end.get(), F_GETFL);
  if (flags < 0 || ::fcntl(pipe.read_end.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    ThrowChildError(errno);
  }
  return std::move(pipe.read_end);
}

}  // namespace

std::unique_ptr<ChildProcess> StartChild(const Command& command, ChildHook* hook) {
  const std::string program = ProgramToExecute(command.program);

  Pipe in = MakePipe();
  in.write_end.Reset();  // nothing is written: the child reads end of input at once
  Pipe out = MakePipe();
  Pipe err = MakePipe();
  UniqueFd out_read_end = NonBlockingReadEnd(out);
  UniqueFd err_read_end = NonBlockingReadEnd(err);

  std::vector<std::string> arg_texts;
  arg_texts.reserve(command.args.size() + 1);
  arg_texts.push_back(command.program);
  arg_texts.insert(arg_texts.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv = PointerArray(arg_texts);
  std::vector<std::string> env_texts = ChildEnvironment(command.env_overrides);
  std::vector<char*> envp = PointerArray(env_texts);
  ChildPlan plan{
      .program = program.c_str(),
      .argv = argv.data(),
      .envp = envp.data(),
      .working_directory = command.working_directory ? command.working_directory->c_str() : nullptr,
      .streams = {in.read_end.get(), out.write_end.get(), err.write_end.get()},
      .parent = ::getpid(),
  };

  std::unique_ptr<PosixChild> child;
  {
    // Whoever ends children elsewhere finds this one either not yet started
    // or registered.
    const std::unique_ptr<ChildHook::Held> starting = hook ? hook->HoldStart() : nullptr;
    const pid_t pid = StartPlanned(plan);
    if (pid < 0) ThrowChildError(errno);
    if (plan.error != 0) {
      int ignored;
      while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
      ThrowChildError(plan.error);
    }
    child =
        std::make_unique<PosixChild>(pid, std::move(out_read_end), std::move(err_read_end), hook);
  }
  // Only the child holds the other ends now, so the streams end when it and
  // whatever it started have closed them.
  in.read_end.Reset();
  out.write_end.Reset();
  err.write_end.Reset();
  child->OpenExitFd();
  return child;
}

}  // namespace platform
