#include <string_view>

#include "case_table.h"
#include "harness/run_main.h"

namespace {

// Chooses the tool the cases run; a rerun of failed cases must keep it.
constexpr std::string_view kRerunVariables[] = {"DEZE_BINARY"};

}  // namespace

int main(int argc, char** argv) { return harness::RunMain(kCases, argc, argv, kRerunVariables); }
