// Text for a POSIX shell to read back as it was: what the rerun line and
// the case logs print for a person to paste.
#pragma once

#include <string>
#include <string_view>

namespace base {

// `word` unchanged when it holds only characters no shell treats specially
// (ASCII letters, digits and _-./:,+@), else single-quoted, each ' as '\''.
// '=' is quoted: a program path holding it would read as an assignment. The
// empty word is ''.
std::string ShellWord(std::string_view word);

}  // namespace base
