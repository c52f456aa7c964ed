/*
 * Quotes a word for a POSIX shell, leaving it bare when every character is plain.
 */
#include "base/shell_word.h"

#include <algorithm>

namespace base {
namespace {

bool Plain(char c) {
  constexpr std::string_view kPlainPunctuation = "_-./:,+@";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kPlainPunctuation.find(c) != std::string_view::npos;
}

}  // namespace

std::string ShellWord(std::string_view word) {
  if (!word.empty() && std::all_of(word.begin(), word.end(), Plain)) return std::string(word);
  std::string quoted = "'";
  // A quote cannot stand inside single quotes, so each one closes them, adds \' and reopens them:
  // it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
  return quoted + "'";
}

}  // namespace base
