// The floor of capturing a child's output: start the stream writer with its
// standard output and standard error on pipes, keep every byte of both in
// memory, one poll loop; no harness, no text form. Then one search of
// standard error for the end marker, and the peak resident memory. Every
// read goes straight into the stream's block, which is malloc'd and doubled
// by realloc (a large block moves by remapping its pages, not by copying
// them): no byte is copied after the read, the least that keeping every byte
// costs.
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
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "peak_memory.h"
#include "spawn_actions.h"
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

ssize_t ReadRetrying(int fd, char* into, std::size_t size) {
  ssize_t count;
  do {
    count = ::read(fd, into, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

class ReallocBuffer {
 public:
  ReallocBuffer() = default;
  ReallocBuffer(const ReallocBuffer&) = delete;
  ReallocBuffer& operator=(const ReallocBuffer&) = delete;
  ~ReallocBuffer() { std::free(data_); }

  std::string_view view() const { return {data_, size_}; }

  ssize_t ReadFrom(int fd) {
    if (capacity_ - size_ < kReadSize) {
      const std::size_t capacity = std::max(2 * capacity_, size_ + kReadSize);
      char* grown = static_cast<char*>(std::realloc(data_, capacity));
      if (grown == nullptr) {
        std::perror("realloc");
        std::exit(1);
      }
      data_ = grown;
      capacity_ = capacity;
    }
    const ssize_t count = ReadRetrying(fd, data_ + size_, kReadSize);
    if (count > 0) size_ += static_cast<std::size_t>(count);
    return count;
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Runs the writer, keeps both streams, searches standard error.
int Drain(char* writer, std::string size, std::string kind) {
  Pipe out = MakePipe();
  Pipe err = MakePipe();
  pid_t pid = 0;
  {
    SpawnActions actions;
    actions.Redirect(out.write_end.get(), STDOUT_FILENO)
        .Redirect(err.write_end.get(), STDERR_FILENO);
    char* child_argv[] = {writer, size.data(), kind.data(), nullptr};
    if (const int error = posix_spawn(&pid, writer, actions.get(), nullptr, child_argv, environ)) {
      std::fprintf(stderr, "cannot start %s: %s\n", writer, std::strerror(error));
      return 1;
    }
  }
  out.write_end.Close();
  err.write_end.Close();

  ReallocBuffer streams[2];
  pollfd fds[2] = {{out.read_end.get(), POLLIN, 0}, {err.read_end.get(), POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
      std::perror("poll");
      return 1;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // Without POLLIN the pipe is empty and its writer gone: the end, and
      // no reason to grow a buffer.
      if ((fds[i].revents & POLLIN) == 0 || streams[i].ReadFrom(fds[i].fd) <= 0) {
        fds[i].fd = -1;
      }
    }
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) {
    std::perror("waitpid");
    return 1;
  }
  // The fastest search at hand, so that the suite's search is measured
  // against the least one costs.
  const std::string_view stderr_bytes = streams[1].view();
  if (::memmem(stderr_bytes.data(), stderr_bytes.size(), bench::kEndMarker.data(),
               bench::kEndMarker.size()) == nullptr) {
    std::fprintf(stderr, "the end marker is missing from standard error\n");
    return 1;
  }
  std::printf("captured %zu + %zu bytes\n", streams[0].view().size(), streams[1].view().size());
  bench::ReportPeakResidentMemory();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <stream writer> [MiB [typical|dense]]\n", argv[0]);
    return 2;
  }
  std::string size = argc > 2 ? argv[2] : "256";
  std::string kind = argc > 3 ? argv[3] : "typical";
  return Drain(argv[1], size, kind);
}
