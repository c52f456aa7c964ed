/*
 * Forks, runs a function in the child, carries its text back through a pipe and then reaps the
 * child for its status. When the pipe or the fork fails, the test is marked as failed and the
 * report keeps its status of -1.
 */
#include "child_report.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace test_support {

ChildReport ReportFromChild(const std::function<std::string()>& work) {
  ChildReport result;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return result;
  }
  const pid_t child = ::fork();
  // The child must end with _exit: returning would run the rest of the test twice, and a normal
  // exit would run handlers and flush buffers copied from the parent.
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string report;
    try {
      report = work();
    } catch (const std::exception& error) {
      report = error.what();
    }
    (void)!::write(pipe_ends[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  // The parent's own write end is closed by now; left open, it would keep the read loop below from
  // ever seeing the end of the pipe.
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(pipe_ends[0]);
    return result;
  }
  char buffer[4096];
  // Until the child closes its end: it has finished.
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    result.text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  // Waiting comes after reading, because a child with more text than the pipe holds would block in
  // its write while the parent waited for it.
  while (::waitpid(child, &result.status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace test_support
