// A suite whose cases block until the suite is interrupted, run as a child by
// the interrupt tests. Each case works in INTERRUPT_DEMO_SCRATCH and writes
// "ready_<case>", holding the suite's process id, once it is blocked.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "frame/process.h"
#include "harness/assert.h"
#include "harness/interrupt.h"
#include "harness/run_main.h"
#include "harness/test_case.h"

namespace {

namespace fs = std::filesystem;
using harness::CaseKind;
using harness::TestCase;

// Long enough for any test to interrupt the case, short enough that a test
// that never does still ends.
constexpr auto kBlockFor = std::chrono::seconds(30);

fs::path Scratch() {
  const char* scratch = std::getenv("INTERRUPT_DEMO_SCRATCH");
  if (scratch == nullptr) harness::Fail("INTERRUPT_DEMO_SCRATCH is not set");
  return scratch;
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream file(path);
  file << content;
  if (!file.flush()) harness::Fail("could not write " + path.string());
}

void MarkReady(const std::string& case_name) {
  WriteFile(Scratch() / ("ready_" + case_name), std::to_string(::getpid()));
}

// A directory that only the interrupt clean-up removes.
fs::path MakeWorkDirectory(const std::string& case_name) {
  fs::path directory = Scratch() / ("work_" + case_name);
  fs::create_directory(directory);
  return directory;
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

void WaitsOnChild(harness::RunContext&) {
  const fs::path work = MakeWorkDirectory("waits_on_child");
  harness::InterruptCleanup remove_work([work] { RemoveQuietly(work); });
  // The child names its process id, so the test can check that it was killed.
  frame::Command sleeper{"sh",
                         {"-c", "echo $$ > \"$0\"; exec sleep " + std::to_string(kBlockFor.count()),
                          (Scratch() / "child_pid").string()},
                         {},
                         {}};
  MarkReady("waits_on_child");
  frame::Run(sleeper, std::chrono::seconds(0));
  harness::Fail("the child ended without an interrupt");
}

void WaitsOnItsOwn(harness::RunContext&) {
  const fs::path work = MakeWorkDirectory("waits_on_its_own");
  harness::InterruptCleanup remove_work([work] { RemoveQuietly(work); });
  MarkReady("waits_on_its_own");
  std::this_thread::sleep_for(kBlockFor);
  harness::Fail("no interrupt came");
}

// Its clean-up never ends: only a second interrupt ends the suite.
void CleanupHangs(harness::RunContext&) {
  harness::InterruptCleanup hang([] {
    WriteFile(Scratch() / "cleanup_started", "");
    std::this_thread::sleep_for(kBlockFor);
  });
  MarkReady("cleanup_hangs");
  std::this_thread::sleep_for(kBlockFor);
  harness::Fail("no interrupt came");
}

constexpr TestCase Case(std::string_view name, int line, void (*body)(harness::RunContext&)) {
  return {name,
          false,
          {},
          {"tests/harness_tests/interrupt_demo_suite.cpp", line, 4, line,
           4 + static_cast<int>(name.size())},
          false,
          CaseKind::kIntegrationTest,
          body};
}

constexpr std::array kCases = {
    Case("cleanup_hangs", 90, &CleanupHangs),
    Case("waits_on_child", 91, &WaitsOnChild),
    Case("waits_on_its_own", 92, &WaitsOnItsOwn),
};

}  // namespace

int main(int argc, char** argv) { return harness::RunMain(kCases, argc, argv); }
