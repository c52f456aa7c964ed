// The golden files and the golden check. Every call reads the files afresh;
// nothing is cached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "frame/process.h"
#include "harness/run_context.h"

namespace frame {

// Where the golden files lie, fixed when the suite is built: the project's
// tests/golden/live, or, built as installed tests, the golden/live folder
// installed beside the suite.
std::filesystem::path GoldenDirectory();

// Parses the text of an .exitcode file: Unicode white space trimmed at both
// ends, then a strict signed 32-bit decimal. Throws std::invalid_argument
// naming the kind of error (empty text, invalid digit, too large, too small).
std::int32_t ParseExitCode(std::string_view text);

// <case_name>.exitcode and <case_name>.stdout of the golden directory, or of
// `directory` in the overloads that take one. A file that cannot be read ends
// the case with "Failed to read <path>: <description>"; an exit code that does
// not parse, with "invalid exit code in <path>: <kind>".
std::int32_t GoldenExitCode(std::string_view case_name);
std::int32_t GoldenExitCode(const std::filesystem::path& directory, std::string_view case_name);
std::string GoldenStdout(std::string_view case_name);
std::string GoldenStdout(const std::filesystem::path& directory, std::string_view case_name);

// Exit code first ("exit code mismatch for <case_name>", the run's code left,
// the golden one right), then, when asked, standard output byte for byte; the
// .stdout file is read only once the exit codes matched. Ends the case at the
// first failure.
// When the case is blessing (--bless, CaseFrame), a golden file that differs
// from the run, does not hold an exit code or is missing is recorded to hold
// what the run did (the exit code as a decimal line), and the case goes on.
void GoldenCheck(harness::RunContext& context, std::string_view case_name, const RunResult& result,
                 bool compare_stdout);
void GoldenCheck(harness::RunContext& context, const std::filesystem::path& directory,
                 std::string_view case_name, const RunResult& result, bool compare_stdout);

}  // namespace frame
