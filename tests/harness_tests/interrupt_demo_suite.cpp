// A suite whose cases block until the suite is interrupted, run as a child by
// the interrupt tests. Each case works in INTERRUPT_DEMO_SCRATCH and writes
// "ready_<case>", holding the suite's process id, once it is blocked.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/process.h"
#include "frame/teardown_hook.h"
#include "harness/assert.h"
#include "harness/cleanup_registry.h"
#include "harness/extension.h"
#include "harness/run_main.h"
#include "harness/test_case.h"

namespace {

namespace fs = std::filesystem;
using harness::TestCase;

// Long enough for any test to interrupt the case, short enough that a test
// that never does still ends.
constexpr auto kBlockFor = std::chrono::seconds(30);

fs::path Scratch() {
  const char* scratch = std::getenv("INTERRUPT_DEMO_SCRATCH");
  if (scratch == nullptr) harness::Fail("INTERRUPT_DEMO_SCRATCH is not set");
  return scratch;
}

// Written under a temporary name and renamed into place, so a test that
// sees the file sees all of it.
void WriteFile(const fs::path& path, const std::string& content) {
  const fs::path partial = path.string() + ".partial";
  {
    std::ofstream file(partial);
    file << content;
    if (!file.flush()) harness::Fail("could not write " + partial.string());
  }
  fs::rename(partial, path);
}

void MarkReady(const std::string& case_name) {
  WriteFile(Scratch() / ("ready_" + case_name), std::to_string(::getpid()));
}

// A directory that only the interrupt's teardown removes, registered as a
// sandbox is.
std::unique_ptr<harness::RemoveOnInterrupt> MakeWorkDirectory(const std::string& case_name) {
  const fs::path directory = Scratch() / ("work_" + case_name);
  const harness::CreationScope creating;
  fs::create_directory(directory);
  return std::make_unique<harness::RemoveOnInterrupt>(directory.string(), [directory] {
    std::error_code error;
    fs::remove_all(directory, error);
    return !error;
  });
}

void WaitsOnChild(harness::RunContext&) {
  const auto work = MakeWorkDirectory("waits_on_child");
  // The child names its process id, so the test can check that it was killed.
  frame::Command sleeper{"sh",
                         {"-c",
                          "echo $$ > \"$0.partial\" && mv \"$0.partial\" \"$0\" && exec sleep " +
                              std::to_string(kBlockFor.count()),
                          (Scratch() / "child_pid").string()},
                         {},
                         {}};
  MarkReady("waits_on_child");
  frame::Run(sleeper, std::chrono::seconds(0), 0, &frame::TeardownHook());
  harness::Fail("the child ended without an interrupt");
}

void WaitsOnItsOwn(harness::RunContext&) {
  const auto work = MakeWorkDirectory("waits_on_its_own");
  MarkReady("waits_on_its_own");
  std::this_thread::sleep_for(kBlockFor);
  harness::Fail("no interrupt came");
}

// Ends before any interrupt when it runs first on the only thread.
void EndsAtOnce(harness::RunContext&) { harness::Fail("a finished case's failure"); }

// Passes in its first run; blocks in the next, for a repeated run whose
// first iteration has ended when the interrupt comes.
void WaitsInItsSecondRun(harness::RunContext&) {
  const fs::path first_run = Scratch() / "first_run_waits_in_its_second_run";
  if (!fs::exists(first_run)) {
    WriteFile(first_run, "");
    return;
  }
  MarkReady("waits_in_its_second_run");
  std::this_thread::sleep_for(kBlockFor);
  harness::Fail("no interrupt came");
}

// Its removal never ends: only a second interrupt ends the suite.
void CleanupHangs(harness::RunContext&) {
  harness::RemoveOnInterrupt hang((Scratch() / "hanging").string(), [] {
    WriteFile(Scratch() / "cleanup_started", "");
    std::this_thread::sleep_for(kBlockFor);
    return false;
  });
  MarkReady("cleanup_hangs");
  std::this_thread::sleep_for(kBlockFor);
  harness::Fail("no interrupt came");
}

// Removes its own directory, and is still at it when the teardown comes:
// the teardown must wait for it, never remove the directory at the same time
// (it notes it if it does). The owner lingers to give it every chance to.
void RemovesItsOwn(harness::RunContext&) {
  const fs::path directory = Scratch() / "work_removes_its_own";
  std::unique_ptr<harness::RemoveOnInterrupt> work;
  {
    const harness::CreationScope creating;
    fs::create_directory(directory);
    work = std::make_unique<harness::RemoveOnInterrupt>(directory.string(), [directory] {
      if (!fs::exists(Scratch() / "owner_done")) WriteFile(Scratch() / "removed_under_owner", "");
      std::error_code error;
      fs::remove_all(directory, error);
      return !error;
    });
  }
  if (!work->TakeRemoval()) harness::Fail("the teardown took the removal before any interrupt");
  MarkReady("removes_its_own");
  const auto deadline = std::chrono::steady_clock::now() + kBlockFor;
  while (!harness::TeardownBegun()) {
    if (std::chrono::steady_clock::now() > deadline) harness::Fail("no interrupt came");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fs::remove_all(directory);
  WriteFile(Scratch() / "owner_done", "");
}

constexpr std::array kCases = {
    TestCase{.name = "cleanup_hangs", .body = &CleanupHangs},
    TestCase{.name = "ends_at_once", .body = &EndsAtOnce},
    TestCase{.name = "removes_its_own", .body = &RemovesItsOwn},
    TestCase{.name = "waits_in_its_second_run", .body = &WaitsInItsSecondRun},
    TestCase{.name = "waits_on_child", .body = &WaitsOnChild},
    TestCase{.name = "waits_on_its_own", .body = &WaitsOnItsOwn},
};

// With INTERRUPT_DEMO_HOLD_AT_END set, a run that was not interrupted holds
// once its cases have ended, before its summary, writing "ready_run_ended":
// an interrupt then finds no case running.
class HoldAtEnd final : public harness::Extension {
 public:
  std::vector<harness::ReportSection> RunEnded() override {
    if (std::getenv("INTERRUPT_DEMO_HOLD_AT_END") != nullptr) {
      MarkReady("run_ended");
      std::this_thread::sleep_for(kBlockFor);
    }
    return {};
  }
};

}  // namespace

int main(int argc, char** argv) {
  HoldAtEnd hold_at_end;
  return harness::RunMain(kCases, argc, argv, {.extension = &hold_at_end});
}
