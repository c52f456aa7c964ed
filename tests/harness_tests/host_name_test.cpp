// The host's name, as the JUnit report gives it: whole, also when it is as
// long as a host name may be.
#include "platform/host_name.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

namespace {

// HostName() in a child that has a UTS namespace of its own, named `name`
// there; nothing when the system allows no such namespace here.
std::optional<std::string> HostNameAs(const std::string& name) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(name.data(), name.size()) != 0) _exit(2);
    const std::string found = platform::HostName();
    (void)!::write(pipe_ends[1], found.data(), found.size());
    _exit(0);
  }
  ::close(pipe_ends[1]);
  std::string found;
  char buffer[256];
  // Until the child closes its end: it has finished.
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    found.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return found;
}

TEST(HostName, IsTheSystemsNameWholeUpToTheLongest) {
  for (const std::string& name : {std::string("ci-runner-7"), std::string(HOST_NAME_MAX, 'h')}) {
    SCOPED_TRACE(name);
    const std::optional<std::string> found = HostNameAs(name);
    if (!found) GTEST_SKIP() << "cannot name a host of its own here (needs root)";
    EXPECT_EQ(*found, name);
  }
}

}  // namespace
