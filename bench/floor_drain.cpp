// The floor of capturing a child's output: start the stream writer with its
// standard output and standard error on pipes, keep every byte of both in
// memory, one poll loop, buffers that grow geometrically. Then one search of
// standard error for the end marker, and the peak resident memory.
//
//   bench_floor_drain <stream writer> [MiB [typical|dense]]
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "peak_memory.h"
#include "stream_text.h"

extern char** environ;

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read_end;
  Fd write_end;
};

Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    std::exit(1);
  }
  return {Fd(fds[0]), Fd(fds[1])};
}

class SpawnActions {
 public:
  SpawnActions(const Pipe& out, const Pipe& err) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_adddup2(&actions_, out.write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, err.write_end.get(), STDERR_FILENO);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Reads straight into the spare capacity; when there is too little, capacity
// doubles. Called only when poll saw data, so a stream that has ended never
// grows its buffer.
bool ReadSome(int fd, std::string& bytes) {
  const std::size_t used = bytes.size();
  if (bytes.capacity() - used < kReadSize) bytes.reserve(std::max(2 * bytes.capacity(), used + kReadSize));
  bytes.resize(used + kReadSize);
  ssize_t count;
  do {
    count = ::read(fd, bytes.data() + used, kReadSize);
  } while (count < 0 && errno == EINTR);
  bytes.resize(used + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
  return count > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <stream writer> [MiB [typical|dense]]\n", argv[0]);
    return 2;
  }
  std::string size = argc > 2 ? argv[2] : "256";
  std::string kind = argc > 3 ? argv[3] : "typical";
  Pipe out = MakePipe();
  Pipe err = MakePipe();
  pid_t pid = 0;
  {
    const SpawnActions actions(out, err);
    char* child_argv[] = {argv[1], size.data(), kind.data(), nullptr};
    if (const int error = posix_spawn(&pid, argv[1], actions.get(), nullptr, child_argv, environ)) {
      std::fprintf(stderr, "cannot start %s: %s\n", argv[1], std::strerror(error));
      return 1;
    }
  }
  out.write_end.Close();
  err.write_end.Close();

  std::string streams[2];
  pollfd fds[2] = {{out.read_end.get(), POLLIN, 0}, {err.read_end.get(), POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
      std::perror("poll");
      return 1;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // Without POLLIN the pipe is empty and its writer gone: the end.
      if ((fds[i].revents & POLLIN) == 0 || !ReadSome(fds[i].fd, streams[i])) fds[i].fd = -1;
    }
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) {
    std::perror("waitpid");
    return 1;
  }
  if (streams[1].find(bench::kEndMarker) == std::string::npos) {
    std::fprintf(stderr, "the end marker is missing from standard error\n");
    return 1;
  }
  std::printf("captured %zu + %zu bytes\n", streams[0].size(), streams[1].size());
  bench::ReportPeakResidentMemory();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
