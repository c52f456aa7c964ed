// Decoding UTF-8 without failing: every maximal ill-formed subpart becomes
// U+FFFD, as the Unicode Standard recommends. Reports are built from bytes
// that came from child processes, which promise nothing.
#pragma once

#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

namespace utf8_internal {

struct LeadByte {
  int continuation_count;  // -1: not a lead byte
  unsigned char second_min;
  unsigned char second_max;
  char32_t initial_bits;
};

// The ranges of the second byte exclude overlong forms, surrogates and code
// points above U+10FFFF.
inline LeadByte Classify(unsigned char byte) {
  if (byte < 0x80) return {0, 0, 0, byte};
  if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF, byte & 0x1Fu};
  if (byte == 0xE0) return {2, 0xA0, 0xBF, byte & 0x0Fu};
  if (byte == 0xED) return {2, 0x80, 0x9F, byte & 0x0Fu};
  if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x80, 0xBF, byte & 0x0Fu};
  if (byte == 0xF0) return {3, 0x90, 0xBF, byte & 0x07u};
  if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x80, 0xBF, byte & 0x07u};
  if (byte == 0xF4) return {3, 0x80, 0x8F, byte & 0x07u};
  return {-1, 0, 0, 0};
}

}  // namespace utf8_internal

// Decodes one code point at `bytes[*position]` and advances `*position`.
// Inline: the text form of every captured stream runs through it.
inline char32_t DecodeNext(std::string_view bytes, std::size_t* position) {
  const auto lead = static_cast<unsigned char>(bytes[*position]);
  ++*position;
  const utf8_internal::LeadByte kind = utf8_internal::Classify(lead);
  if (kind.continuation_count < 0) return kReplacementCharacter;
  char32_t code_point = kind.initial_bits;
  for (int index = 0; index < kind.continuation_count; ++index) {
    if (*position >= bytes.size()) return kReplacementCharacter;
    const auto byte = static_cast<unsigned char>(bytes[*position]);
    const unsigned char min = index == 0 ? kind.second_min : 0x80;
    const unsigned char max = index == 0 ? kind.second_max : 0xBF;
    // The byte that breaks the sequence starts the next one.
    if (byte < min || byte > max) return kReplacementCharacter;
    code_point = (code_point << 6) | (byte & 0x3Fu);
    ++*position;
  }
  return code_point;
}

// Whether the code point that DecodeNext took from `bytes[start, end)` was
// well formed: the replacement character it returns stands for an ill-formed
// part, unless the input held that character itself.
inline bool DecodedWellFormed(std::string_view bytes, std::size_t start, std::size_t end,
                              char32_t decoded) {
  return decoded != kReplacementCharacter || bytes.substr(start, end - start) == "\xEF\xBF\xBD";
}

// The length of the longest prefix of `bytes` that is well-formed UTF-8:
// bytes.size() when all of it is; otherwise DecodeNext at that position
// takes the first maximal ill-formed subpart. Checks 32 bytes at a time.
std::size_t WellFormedPrefix(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

void AppendUtf8(char32_t code_point, std::string& out);

// Calls `visit` with each code point of `bytes` in order.
template <typename Visit>
void ForEachCodePoint(std::string_view bytes, Visit visit) {
  std::size_t position = 0;
  while (position < bytes.size()) visit(DecodeNext(bytes, &position));
}

}  // namespace base
