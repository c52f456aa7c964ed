/*
 * Starts the tool as a child process, collects its two output streams and how it ended, and gives
 * tests a temporary home to run it in. A Sandbox fills an Invocation; RunDeze builds the argument
 * and environment arrays, forks, drains the pipes, reaps the child and returns an Outcome. A text
 * form of each finished run also goes to a gtest listener, which prints it if the test fails. The
 * file helpers let a test set up a directory and compare it around a run.
 */
#include "deze_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/shell_word.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

extern char** environ;

namespace deze_tests {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::system_category(), what);
}

// One end of a pipe, closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // The swap hands the old descriptor to `other`, so assigning a temporary, as in `out_write =
  // Fd()`, closes the old one when that temporary dies at the end of the statement.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::pair<Fd, Fd> MakePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) ThrowErrno("pipe");
  return {Fd(ends[0]), Fd(ends[1])};
}

// Inherited entries whose name appears in `invocation.env` are dropped first, so an override does
// not compete with the inherited value and a nullopt simply leaves the name out. With HOME=/root
// inherited and HOME set to /tmp/x, the child gets HOME=/tmp/x.
std::vector<std::string> ChildEnvironment(const Invocation& invocation) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (!invocation.env.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : invocation.env) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// The result points into `texts`, so that vector and its strings must stay alive and unchanged
// until execve has used them. The closing null is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(const Invocation& invocation, int out_fd, int err_fd, char** argv,
                            char** envp) {
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  const int null_input = ::open("/dev/null", O_RDONLY);
  ::dup2(null_input, STDIN_FILENO);
  // A test runner may ignore SIGINT; the tool must meet its default.
  ::signal(SIGINT, SIG_DFL);
  if (!invocation.working_directory.empty() && ::chdir(invocation.working_directory.c_str()) != 0)
    ::_exit(126);
  // Comes after the redirections and chdir so that its limits do not hit them; the execve below
  // does run under them. Exit codes 125, 126 and 127 mark a failed restriction, chdir and exec,
  // and reach the test as ordinary exit codes.
  if (invocation.restrict_child != nullptr && !invocation.restrict_child()) ::_exit(125);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

// A run as a person reads it: the line that repeats it in a shell, how it
// ended, and both streams whole.
std::string Describe(const Invocation& invocation, const Outcome& outcome) {
  std::string text = "deze run: cd " +
                     base::ShellWord(invocation.working_directory.empty()
                                         ? fs::current_path().string()
                                         : invocation.working_directory.string()) +
                     " &&";
  for (const auto& [name, value] : invocation.env) {
    text += value ? " " + name + "=" + base::ShellWord(*value) : " unset " + name + " &&";
  }
  text += " " + base::ShellWord(DEZE_PATH);
  for (const std::string& arg : invocation.args) text += " " + base::ShellWord(arg);
  if (!invocation.stdout_file.empty())
    text += " > " + base::ShellWord(invocation.stdout_file.string());
  text += outcome.signal != 0 ? "\nended by signal " + std::to_string(outcome.signal)
                              : "\nexit code: " + std::to_string(outcome.exit_code);
  text += "\nstdout (" + std::to_string(outcome.out.size()) + " bytes):\n" + outcome.out;
  text += "\nstderr (" + std::to_string(outcome.err.size()) + " bytes):\n" + outcome.err + "\n";
  return text;
}

// The runs of the test going on, printed only when it fails.
class RunRecord : public testing::EmptyTestEventListener {
 public:
  void Add(std::string run) {
    std::lock_guard lock(mutex_);
    runs_.push_back(std::move(run));
  }

 private:
  void OnTestStart(const testing::TestInfo&) override {
    std::lock_guard lock(mutex_);
    runs_.clear();
  }
  void OnTestEnd(const testing::TestInfo& test) override {
    std::lock_guard lock(mutex_);
    if (test.result()->Failed()) {
      for (const std::string& run : runs_) std::cout << run;
      std::cout << std::flush;
    }
    runs_.clear();
  }

  std::mutex mutex_;
  std::vector<std::string> runs_;
};

// Registered before main, so every test of this program reports its runs.
RunRecord& Record() {
  static RunRecord* const record = [] {
    auto* listener = new RunRecord;  // owned by gtest from here on
    testing::UnitTest::GetInstance()->listeners().Append(listener);
    return listener;
  }();
  return *record;
}
[[maybe_unused]] const bool record_registered = (Record(), true);

}  // namespace

Outcome RunDeze(const Invocation& invocation) {
  std::vector<std::string> args = {DEZE_PATH};
  args.insert(args.end(), invocation.args.begin(), invocation.args.end());
  std::vector<std::string> env = ChildEnvironment(invocation);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);

  // Close-on-exec keeps the original pipe ends out of the tool; the copies that dup2 puts on its
  // stdout and stderr lack that flag and survive.
  auto [out_read, out_write] = MakePipe();
  auto [err_read, err_write] = MakePipe();
  Fd out_file;
  if (!invocation.stdout_file.empty()) {
    out_file = Fd(::open(invocation.stdout_file.c_str(), O_WRONLY | O_CLOEXEC));
    if (out_file.get() < 0) ThrowErrno("open " + invocation.stdout_file.string());
  }
  const int child_stdout = out_file.get() >= 0 ? out_file.get() : out_write.get();

  const pid_t pid = ::fork();
  if (pid < 0) ThrowErrno("fork");
  if (pid == 0) ExecChild(invocation, child_stdout, err_write.get(), argv.data(), envp.data());
  // The parent must drop its write ends: while it held one, read would not report end of file and
  // the loop below would not finish.
  out_write = Fd();
  err_write = Fd();
  out_file = Fd();

  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  bool interrupted = false;
  std::vector<std::pair<int, std::string*>> open_streams = {{out_read.get(), &outcome.out},
                                                            {err_read.get(), &outcome.err}};
  // Draining both pipes together, and before waitpid, keeps the child from blocking on a full
  // pipe. The 20 ms poll limit lets the interrupt check run even while the child is silent.
  while (!open_streams.empty()) {
    std::vector<pollfd> polled;
    for (const auto& stream : open_streams) polled.push_back({stream.first, POLLIN, 0});
    const int ready = ::poll(polled.data(), polled.size(), 20);
    if (ready < 0 && errno != EINTR) ThrowErrno("poll");
    // Goes backwards so that erasing stream i leaves the smaller indexes valid: if both end in one
    // round, 1 is erased, then 0. After an interrupted poll each revents is still 0 and the round
    // reads nothing.
    for (std::size_t i = polled.size(); i-- > 0;) {
      // A closed pipe may report POLLHUP without POLLIN, so any event leads to a read; a count of
      // 0 or an error then retires the stream.
      if (polled[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = ::read(polled[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        open_streams[i].second->append(buffer, static_cast<std::size_t>(count));
      } else {
        open_streams.erase(open_streams.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (!interrupted && invocation.interrupt_after.count() > 0 &&
        std::chrono::steady_clock::now() - start >= invocation.interrupt_after) {
      ::kill(pid, invocation.interrupt_signal);
      interrupted = true;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) ThrowErrno("waitpid");
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  Record().Add(Describe(invocation, outcome));
  return outcome;
}

Tree Snapshot(const fs::path& root) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    // Links are tested first because is_directory and is_regular_file follow them and would report
    // on the target instead.
    if (entry.is_symlink()) {
      tree[relative] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
    } else if (entry.is_directory()) {
      tree[relative] = "<dir>";
    } else if (entry.is_regular_file()) {
      tree[relative] = ReadBytes(entry.path());
    } else {
      tree[relative] = "<special>";  // never read: a FIFO would block
    }
  }
  return tree;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  // An empty file sets failbit on `bytes`, since nothing was inserted, but str() still gives the
  // right empty string.
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  // Flushing here turns a late write error, such as a full disk, into an exception; the stream's
  // destructor would swallow it.
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

Sandbox::Sandbox() {
  // mkdtemp replaces the X characters inside this string, so afterwards it holds the name of the
  // created directory.
  std::string name_template = (fs::temp_directory_path() / "deze_tests.XXXXXX").string();
  if (::mkdtemp(name_template.data()) == nullptr) ThrowErrno("mkdtemp");
  home_ = name_template;
  fs::create_directories(repo());
}

Sandbox::~Sandbox() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

Invocation Sandbox::Prepare(std::vector<std::string> args) const {
  Invocation invocation;
  invocation.args = std::move(args);
  invocation.env = {{"HOME", home_.string()},
                    {"USERPROFILE", home_.string()},
                    {"ZIV_HOME", data_home().string()}};
  invocation.working_directory = repo();
  return invocation;
}

Outcome Sandbox::Run(std::vector<std::string> args) const {
  return RunDeze(Prepare(std::move(args)));
}

}  // namespace deze_tests
