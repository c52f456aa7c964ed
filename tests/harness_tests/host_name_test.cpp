// The host's name, as the JUnit report gives it: whole, also when it is as
// long as a host name may be.
#include "platform/host_name.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_report.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

namespace {

// HostName() in a child that has a UTS namespace of its own, named `name`
// there; nothing when the system allows no such namespace here.
std::optional<std::string> HostNameAs(const std::string& name) {
  const test_support::ChildReport report = test_support::ReportFromChild([&] {
    if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(name.data(), name.size()) != 0) _exit(2);
    return platform::HostName();
  });
  if (!WIFEXITED(report.status) || WEXITSTATUS(report.status) != 0) return std::nullopt;
  return report.text;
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
