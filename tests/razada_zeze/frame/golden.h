// Golden files under <project root>/tests/golden/live and the golden check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "frame/process.h"

namespace frame {

std::filesystem::path GoldenDirectory();

// Parses the text of an .exitcode file: Unicode white space trimmed at both
// ends, then a strict signed 32-bit decimal. Throws std::invalid_argument
// naming the kind of error (empty text, invalid digit, too large, too small).
std::int32_t ParseExitCode(std::string_view text);

std::int32_t GoldenExitCode(std::string_view case_name);
std::string GoldenStdout(std::string_view case_name);

// Exit code first ("exit code mismatch for <case_name>"), then, when asked,
// standard output byte for byte. Ends the case at the first failure.
void GoldenCheck(std::string_view case_name, const RunResult& result, bool compare_stdout);

}  // namespace frame
