// A suite whose cases fail on some tries and not on others, run as a child by
// the tests of --retries. What a case did on earlier tries is kept in files
// of the directory RETRY_DEMO_DIR names, so a try's outcome depends on a
// file, never on a timer.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "frame/tool.h"
#include "harness/assert.h"
#include "harness/run_main.h"
#include "harness/test_case.h"

namespace {

using harness::RunContext;
using harness::SourceSite;
using harness::TestCase;

constexpr SourceSite kSite{.file = "tests/harness_tests/retry_demo_suite.cpp", .start_line = 1};

std::filesystem::path DemoFile(std::string_view name) {
  const char* directory = std::getenv("RETRY_DEMO_DIR");
  if (directory == nullptr) harness::Fail("RETRY_DEMO_DIR is not set");
  return std::filesystem::path(directory) / name;
}

// Adds a line to the case's file: how many tries it had is its line count.
void CountTry(std::string_view name) {
  const std::filesystem::path file = DemoFile(name);
  std::string tries = std::filesystem::exists(file) ? base::ReadFileBytes(file) : "";
  base::WriteFileBytes(file, tries + "try\n");
}

// True the first time it is asked for `name` in RETRY_DEMO_DIR.
bool FirstTime(std::string_view name) {
  const std::filesystem::path marker = DemoFile(std::string(name) + ".done");
  if (std::filesystem::exists(marker)) return false;
  base::WriteFileBytes(marker, "");
  return true;
}

constexpr TestCase Case(std::string_view name, void (*body)(RunContext&)) {
  return {.name = name, .body = body, .site = &kSite};
}

constexpr std::array kCases = {
    Case("fails_every_try",
         [](RunContext& context) {
           CountTry("fails_every_try");
           context.Log("a try that fails");
           harness::Fail("fails every time\nsecond line");
         }),
    Case("fails_on_first_try",
         [](RunContext& context) {
           CountTry("fails_on_first_try");
           if (FirstTime("fails_on_first_try")) {
             context.Log("the first try");
             harness::Fail("the first try fails\nsecond line");
           }
         }),
    Case("passes", [](RunContext&) { CountTry("passes"); }),
    // Its first try waits for a child that outlives the time bound.
    Case("times_out_on_first_try",
         [](RunContext& context) {
           CountTry("times_out_on_first_try");
           if (!FirstTime("times_out_on_first_try")) return;
           frame::RunTool(context, {"sleep", {"30"}, {}, {}}, "failed to run sleep 30");
         }),
};

}  // namespace

int main(int argc, char** argv) { return harness::RunMain(kCases, argc, argv); }
