#include <cstdio>
#include <string>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "case_table.h"
#include "frame/tool.h"
#include "harness/exit_status.h"
#include "harness/run_main.h"
#include "platform/environment.h"
#include "suite_extension.h"

namespace {

// Chooses the tool the cases run; a rerun of failed cases must keep it.
constexpr std::string_view kRerunVariables[] = {"DEZE_BINARY"};

// The suite's own variables, for --help.
std::string EnvironmentHelp() {
  return "  DEZE_BINARY              the deze the cases run (default: the one built\n"
         "                           with the suite, " +
         std::string(frame::DefaultToolPath()) + ")\n" +
         std::string(suite::SuiteExtension::EnvironmentHelp());
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // The cases' threads spend their time waiting for their children: one heap
  // serves them all, where the C library would map a heap for each thread
  // and take page faults to set it up.
  mallopt(M_ARENA_MAX, 1);
#endif
  // A DEZE_BINARY that cannot be used must stop the run: taking it for unset
  // would test the built-in deze instead of the one named.
  try {
    frame::ToolPath();
  } catch (const platform::UnrepresentableValue& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return harness::kExitUsage;
  }
  suite::SuiteExtension extension;
  const std::string environment_help = EnvironmentHelp();
  return harness::RunMain(cases::kCaseTable, argc, argv,
                          {.rerun_variables = kRerunVariables,
                           .environment_help = environment_help,
                           .extension = &extension});
}
