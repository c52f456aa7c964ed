// A tool that crashes on Windows: it ends by itself, with no error dialog or
// debugger waiting for a person, and the log names the system's code beside the
// exit code as it names a signal on POSIX.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "frame/process.h"
#include "frame/run_log.h"
#include "harness/run_context.h"
#include "probe_support.h"

namespace {

// A dialog or debugger would hold the child until the bound ends it, and the
// run would fail with a time-out instead of returning.
constexpr std::chrono::seconds kBound{60};

TEST(Crash, TheChildEndsByItselfAndTheLogNamesItsStatus) {
  const frame::RunResult result = frame::Run(windows_tests::ProbeCommand({"--crash-at=0"}), kBound);
  EXPECT_EQ(static_cast<unsigned>(result.exit_code), 0xC0000005u);

  harness::RunContext context({});
  frame::LogResult(context, result);
  EXPECT_NE(context.TakeLog().find("exit code: -1073741819 (0xC0000005, access violation)\n"),
            std::string::npos);
}

}  // namespace
