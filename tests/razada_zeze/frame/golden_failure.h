// What a failed golden check tells the person who reads it beyond the
// equality report: which file it compared with, which side is what deze did,
// how the texts differ line by line, and the command that accepts what deze
// did as the new golden files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "harness/run_context.h"

namespace frame {

// The golden file by its path from the project root when it lies beneath
// it (as git shows it), else by its full path.
std::string ShownGoldenPath(const std::filesystem::path& file);

// "to accept what deze did: <suite command> --bless --exact <case>".
std::string BlessLine(const harness::RunContext& context);

// The lines that follow the report of an exit code that differs from the one
// of `file`.
std::string ExitCodeMismatchHelp(const harness::RunContext& context,
                                 const std::filesystem::path& file);

// The lines that follow the report of standard output that differs from
// `file`: with a unified line diff from the golden bytes to the run's when
// both are text and short enough to show whole.
std::string StdoutMismatchHelp(const harness::RunContext& context,
                               const std::filesystem::path& file, std::string_view run_bytes,
                               std::string_view golden_bytes);

// The lines that follow "Failed to read ..." when the golden file does not
// exist.
std::string MissingGoldenHelp(const harness::RunContext& context);

// The lines that follow the report of an exit-code file that holds no exit
// code.
std::string InvalidGoldenHelp(const harness::RunContext& context);

}  // namespace frame
