// Running a piece of a test in a child process of its own (POSIX): as
// another user, in a namespace of its own, wherever what the child changes
// must not reach the test.
#pragma once

#include <functional>
#include <string>

namespace test_support {

struct ChildReport {
  std::string text;  // what `work` returned, or the message of what it threw
  int status = -1;   // the child's wait status
};

// Runs `work` in a forked child and returns its report, read through a
// pipe until the child closes its end. `work` may end the child itself
// (`_exit`) to report through the status alone.
ChildReport ReportFromChild(const std::function<std::string()>& work);

}  // namespace test_support
