// Writing a blessed golden file: the new bytes exactly, into a temporary file
// beside it that then replaces it, so that a reader never sees half a file.
#pragma once

#include "harness/run_context.h"

namespace harness {

// Throws std::runtime_error naming the file and the system's description.
void WriteGoldenFile(const GoldenUpdate& update);

}  // namespace harness
