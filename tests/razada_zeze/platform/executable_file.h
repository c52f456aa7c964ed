// Whether a path names a program the runner can start, asked before the
// cases run so that a wrong path is said once rather than by every case.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Why `path` names nothing the runner could start as a program ("No such file
// or directory", "it is a directory", "it is not executable"); nothing when
// it may start. A name the system would look up elsewhere (on Windows, one
// without a directory) is not judged.
std::optional<std::string> WhyNotExecutable(const std::string& path);

}  // namespace platform
