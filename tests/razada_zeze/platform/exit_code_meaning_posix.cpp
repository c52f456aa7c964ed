// On POSIX a process that did not exit has no exit code: the signal that
// ended it is named instead.
#include "platform/exit_code_meaning.h"

namespace platform {

std::optional<std::string> ExitCodeMeaning(int) { return std::nullopt; }

}  // namespace platform
