// Decoding UTF-8 without failing: every maximal ill-formed subpart becomes
// U+FFFD, as the Unicode Standard recommends. Reports are built from bytes
// that came from child processes, which promise nothing.
#pragma once

#include <string>
#include <string_view>

namespace harness {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Decodes one code point at `bytes[*position]` and advances `*position`.
char32_t DecodeNext(std::string_view bytes, std::size_t* position);

void AppendUtf8(char32_t code_point, std::string& out);

// Calls `visit` with each code point of `bytes` in order.
template <typename Visit>
void ForEachCodePoint(std::string_view bytes, Visit visit) {
  std::size_t position = 0;
  while (position < bytes.size()) visit(DecodeNext(bytes, &position));
}

}  // namespace harness
