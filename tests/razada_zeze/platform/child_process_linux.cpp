// The Linux child: started with posix_spawn in a process group of its own,
// waited for with one poll over both output pipes and a pidfd for its exit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

// A pipe holds 64 KiB by default, so one read never returns more.
constexpr std::size_t kReadChunk = 64 * 1024;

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

// Owns the posix_spawn attribute objects for the call.
class SpawnSettings {
 public:
  SpawnSettings() {
    if (int error = ::posix_spawn_file_actions_init(&actions_)) ThrowChildError(error);
    if (int error = ::posix_spawnattr_init(&attributes_)) {
      ::posix_spawn_file_actions_destroy(&actions_);
      ThrowChildError(error);
    }
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  ~SpawnSettings() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

void Check(int error) {
  if (error != 0) ThrowChildError(error);
}

// The child gets a process group of its own, so that it and whatever it
// starts can be killed together; an empty signal mask and default handling of
// the signals the harness blocks or ignores in its threads.
void ConfigureChild(SpawnSettings& settings, const Command& command, const Pipe& in,
                    const Pipe& out, const Pipe& err) {
  posix_spawnattr_t* attributes = settings.attributes();
  Check(::posix_spawnattr_setflags(
      attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  Check(::posix_spawnattr_setpgroup(attributes, 0));
  sigset_t empty;
  sigemptyset(&empty);
  Check(::posix_spawnattr_setsigmask(attributes, &empty));
  sigset_t to_default;
  sigemptyset(&to_default);
  sigaddset(&to_default, SIGINT);
  sigaddset(&to_default, SIGTERM);
  sigaddset(&to_default, SIGPIPE);
  Check(::posix_spawnattr_setsigdefault(attributes, &to_default));

  posix_spawn_file_actions_t* actions = settings.actions();
  Check(::posix_spawn_file_actions_adddup2(actions, in.read_end.get(), STDIN_FILENO));
  Check(::posix_spawn_file_actions_adddup2(actions, out.write_end.get(), STDOUT_FILENO));
  Check(::posix_spawn_file_actions_adddup2(actions, err.write_end.get(), STDERR_FILENO));
  // Nothing else reaches the child: files that other threads open without
  // close-on-exec (a case seeding its sandbox) would otherwise leak into it.
  Check(::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1));
  if (command.working_directory) {
    Check(::posix_spawn_file_actions_addchdir_np(actions, command.working_directory->c_str()));
  }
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

// The buffer reads go through, one per thread, since a thread reads one
// child at a time. Only the part reads fill is ever touched, and those pages
// serve every child the thread runs after: a buffer of its own for each child
// would land elsewhere in the heap each time, until a long run had touched
// all of it.
char* ReadScratch() {
  thread_local const std::unique_ptr<char[]> scratch =
      std::make_unique_for_overwrite<char[]>(kReadChunk);
  return scratch.get();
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
  // Reading goes through the scratch buffer rather than straight into the
  // result, which would first zero-fill a whole chunk of it: the first write
  // to fresh memory costs far more than a copy, and inside the read those
  // page faults are taken while the pipe is locked, holding up the child.
  ReadOutcome Read(OutputStream which) override {
    UniqueFd& stream = streams_[which == OutputStream::kStdout ? 0 : 1];
    if (!stream.is_open()) return ReadOutcome::End();
    char* const scratch = ReadScratch();
    const ssize_t count = ::read(stream.get(), scratch, kReadChunk);
    if (count > 0) return ReadOutcome::Bytes({scratch, static_cast<std::size_t>(count)});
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

  SpawnSettings settings;
  ConfigureChild(settings, command, in, out, err);

  std::vector<std::string> arg_texts;
  arg_texts.reserve(command.args.size() + 1);
  arg_texts.push_back(command.program);
  arg_texts.insert(arg_texts.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv = PointerArray(arg_texts);
  std::vector<std::string> env_texts = ChildEnvironment(command.env_overrides);
  std::vector<char*> envp = PointerArray(env_texts);

  std::unique_ptr<PosixChild> child;
  {
    // Whoever ends children elsewhere finds this one either not yet started
    // or registered.
    const std::unique_ptr<ChildHook::Held> starting = hook ? hook->HoldStart() : nullptr;
    pid_t pid = 0;
    if (int error = ::posix_spawnp(&pid, program.c_str(), settings.actions(), settings.attributes(),
                                   argv.data(), envp.data())) {
      ThrowChildError(error);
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
