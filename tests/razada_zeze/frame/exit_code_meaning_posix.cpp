// On POSIX a process that did not exit has no exit code: the signal that
// ended it is named instead.
#include "frame/exit_code_meaning.h"

namespace frame {

std::optional<std::string> ExitCodeMeaning(int) { return std::nullopt; }

}  // namespace frame
