// The POSIX runner: posix_spawn, one poll loop over both output pipes and a
// pidfd for the child's exit, all on the calling thread.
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

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "frame/process.h"
#include "harness/interrupt.h"

extern char** environ;

namespace frame {
namespace {

using Clock = std::chrono::steady_clock;

// After the child has exited, how long processes it left behind may keep its
// output streams open before they are killed and reading stops.
constexpr std::chrono::milliseconds kGracePeriod{200};

// A pipe holds 64 KiB by default, so one read never returns more.
constexpr std::size_t kReadChunk = 64 * 1024;

// How much a stream's buffer grows when full. Each growth copies what came
// before into fresh memory, whose first touch costs more than the copy, while
// capacity never touched costs nothing: so a large factor, not doubling.
constexpr std::size_t kGrowthFactor = 8;

std::string ErrorText(int error) { return std::system_category().message(error); }

[[noreturn]] void ThrowRunError(int error) { throw RunError(ErrorText(error)); }

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Both ends close on exec, so a child spawned by another thread at the same
// moment never inherits them; the spawn's dup2 clears the flag on the copy
// that becomes the child's own standard stream.
Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) ThrowRunError(errno);
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  // dup2 onto the same number keeps close-on-exec set, so an end that landed
  // on 0, 1 or 2 (the suite's own stream closed) is moved above them.
  for (UniqueFd* end : {&pipe.read_end, &pipe.write_end}) {
    if (end->get() > 2) continue;
    int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) ThrowRunError(errno);
    *end = UniqueFd(moved);
  }
  return pipe;
}

// Owns the posix_spawn attribute objects for the call.
class SpawnSettings {
 public:
  SpawnSettings() {
    if (int error = ::posix_spawn_file_actions_init(&actions_)) ThrowRunError(error);
    if (int error = ::posix_spawnattr_init(&attributes_)) {
      ::posix_spawn_file_actions_destroy(&actions_);
      ThrowRunError(error);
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
  if (error != 0) ThrowRunError(error);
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
  if (error) ThrowRunError(error.value());
  return absolute.string();
}

// A started child, in a process group of its own whose id is its pid. Until
// it is reaped the group id cannot be reused, so killing the group is safe;
// until then an interrupted suite kills the group too.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {
    try {
      kill_on_interrupt_.emplace([pid] { ::kill(-pid, SIGKILL); });
    } catch (...) {
      KillGroup();
      int ignored;
      Wait(ignored);
      throw;
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (reaped_) return;
    KillGroup();
    int ignored;
    Wait(ignored);
  }

  void KillGroup() const { ::kill(-pid_, SIGKILL); }

  // Waits for the child to end, releases it and returns its wait status.
  int Reap() {
    int status = 0;
    if (int error = Wait(status)) ThrowRunError(error);
    return status;
  }

 private:
  // Returns 0, or the error of the wait.
  int Wait(int& status) {
    kill_on_interrupt_.reset();
    reaped_ = true;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  pid_t pid_;
  bool reaped_ = false;
  std::optional<harness::InterruptCleanup> kill_on_interrupt_;
};

// One of the child's output streams, read until its end.
struct OutputStream {
  explicit OutputStream(int read_end) : fd(read_end) {}

  int fd;  // -1 once the end has been reached or reading stopped
  std::string bytes;
  bool read_failed = false;

  // One read into `scratch`, whose bytes are then appended to `bytes`.
  // Reading straight into `bytes` would first zero-fill a whole chunk of it,
  // and the first write to fresh memory costs far more than a copy: inside
  // the read, those page faults are taken while the pipe is locked, holding
  // up the child. It would also grow the buffer of a stream that turns out to
  // have ended.
  void ReadSome(std::span<char> scratch) {
    const ssize_t count = ::read(fd, scratch.data(), scratch.size());
    if (count > 0) {
      const auto size = static_cast<std::size_t>(count);
      if (bytes.capacity() - bytes.size() < size) {
        bytes.reserve(std::max(kGrowthFactor * bytes.capacity(), bytes.size() + size));
      }
      bytes.append(scratch.data(), size);
      return;
    }
    if (count < 0 && errno == EINTR) return;
    read_failed = count < 0;
    fd = -1;
  }
};

int PollTimeoutMs(Clock::time_point now, std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  if (*deadline <= now) return 0;
  auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
  return static_cast<int>(std::min<long long>(remaining.count(), 1'000'000));
}

std::optional<Clock::time_point> Earlier(std::optional<Clock::time_point> a,
                                         std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// Reads both streams as data arrives until the child has exited and both have
// ended, or the child has exited and the grace period for what it left
// behind has passed. Fills the streams and left_processes_behind of
// `result`; returns false when `run_deadline` came first.
bool Collect(const Child& child, int out_fd, int err_fd, int exit_fd,
             std::optional<Clock::time_point> run_deadline, RunResult& result) {
  OutputStream out(out_fd);
  OutputStream err(err_fd);
  std::array<char, kReadChunk> scratch;  // only the part a read fills is ever touched
  std::optional<Clock::time_point> grace_deadline;
  pollfd fds[3] = {{out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}, {exit_fd, POLLIN, 0}};
  while (fds[2].fd >= 0 || out.fd >= 0 || err.fd >= 0) {
    const Clock::time_point now = Clock::now();
    if (run_deadline && *run_deadline <= now) return false;
    if (grace_deadline && *grace_deadline <= now) {
      child.KillGroup();
      result.left_processes_behind = true;
      break;
    }
    if (::poll(fds, 3, PollTimeoutMs(now, Earlier(run_deadline, grace_deadline))) < 0) {
      if (errno == EINTR) continue;
      ThrowRunError(errno);
    }
    for (auto [stream, poll_entry] : {std::pair{&out, &fds[0]}, std::pair{&err, &fds[1]}}) {
      if (stream->fd < 0 || poll_entry->revents == 0) continue;
      stream->ReadSome(scratch);
      poll_entry->fd = stream->fd;
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      fds[2].fd = -1;  // the child has exited
      grace_deadline = Clock::now() + kGracePeriod;
    }
  }
  // A stream whose reading failed counts as empty.
  result.stdout_bytes = out.read_failed ? std::string() : std::move(out.bytes);
  result.stderr_bytes = err.read_failed ? std::string() : std::move(err.bytes);
  return true;
}

}  // namespace

RunResult Run(const Command& command, std::chrono::seconds timeout) {
  const std::string program = ProgramToExecute(command.program);

  Pipe in = MakePipe();
  in.write_end.Reset();  // nothing is written: the child reads end of input at once
  Pipe out = MakePipe();
  Pipe err = MakePipe();

  SpawnSettings settings;
  ConfigureChild(settings, command, in, out, err);

  std::vector<std::string> arg_texts;
  arg_texts.reserve(command.args.size() + 1);
  arg_texts.push_back(command.program);
  arg_texts.insert(arg_texts.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv = PointerArray(arg_texts);
  std::vector<std::string> env_texts = ChildEnvironment(command.env_overrides);
  std::vector<char*> envp = PointerArray(env_texts);

  const Clock::time_point started = Clock::now();
  pid_t pid = 0;
  if (int error = ::posix_spawnp(&pid, program.c_str(), settings.actions(),
                                 settings.attributes(), argv.data(), envp.data())) {
    ThrowRunError(error);
  }
  Child child(pid);

  in.read_end.Reset();
  out.write_end.Reset();
  err.write_end.Reset();

  UniqueFd exit_fd(::pidfd_open(pid, 0));
  if (!exit_fd.is_open()) ThrowRunError(errno);

  std::optional<Clock::time_point> run_deadline;
  if (timeout.count() > 0) run_deadline = started + timeout;
  RunResult result;
  if (!Collect(child, out.read_end.get(), err.read_end.get(), exit_fd.get(), run_deadline,
               result)) {
    child.KillGroup();
    child.Reap();
    throw RunError("timed out after " + std::to_string(timeout.count()) + " s");
  }
  const int status = child.Reap();
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace frame
