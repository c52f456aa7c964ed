// UTF-8 decoding with replacement of maximal ill-formed subparts.
#include "frame/text_form.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "harness/utf8.h"

namespace frame {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Sequence {
  std::size_t length;  // bytes taken: the whole character, or the ill-formed subpart
  bool well_formed;
};

// The sequence starting at `pos`. An ill-formed one is the longest prefix of
// a well-formed sequence found there (at least one byte), so that a stray
// byte never swallows the valid text after it.
Sequence NextSequence(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) return {1, true};
  std::size_t continuations = 0;
  unsigned char low = 0x80;  // allowed range of the first continuation byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead == 0xE0) {
    continuations = 2;
    low = 0xA0;  // no overlong forms
  } else if (lead == 0xED) {
    continuations = 2;
    high = 0x9F;  // no surrogates
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    continuations = 2;
  } else if (lead == 0xF0) {
    continuations = 3;
    low = 0x90;  // no overlong forms
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuations = 3;
  } else if (lead == 0xF4) {
    continuations = 3;
    high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};  // 80-C1, F5-FF never start a character
  }
  std::size_t length = 1;
  for (std::size_t i = 0; i < continuations; ++i) {
    if (pos + length >= bytes.size()) return {length, false};
    const auto next = static_cast<unsigned char>(bytes[pos + length]);
    if (next < low || next > high) return {length, false};
    low = 0x80;
    high = 0xBF;
    ++length;
  }
  return {length, true};
}

// Code points with the Unicode White_Space property.
bool IsWhiteSpace(char32_t code_point) {
  return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20 ||
         code_point == 0x85 || code_point == 0xA0 || code_point == 0x1680 ||
         (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028 ||
         code_point == 0x2029 || code_point == 0x202F || code_point == 0x205F ||
         code_point == 0x3000;
}

// Whether the eight bytes at `bytes` are all ASCII.
bool IsAscii(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return (word & 0x8080808080808080u) == 0;
}

// The bytes with each maximal ill-formed subpart replaced.
std::string Decode(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 2);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    Sequence sequence = NextSequence(bytes, pos);
    if (sequence.well_formed) {
      text.append(bytes.substr(pos, sequence.length));
    } else {
      text.append(kReplacement);
    }
    pos += sequence.length;
  }
  return text;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Tool output is mostly ASCII: skip it sixteen bytes at a time.
    if (bytes.size() - pos >= 16 && IsAscii(bytes.data() + pos) && IsAscii(bytes.data() + pos + 8)) {
      pos += 16;
      continue;
    }
    Sequence sequence = NextSequence(bytes, pos);
    if (!sequence.well_formed) return false;
    pos += sequence.length;
  }
  return true;
}

std::string TextForm(std::string&& bytes) {
  if (IsValidUtf8(bytes)) return std::move(bytes);
  return Decode(bytes);
}

std::string TextForm(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Decode(bytes);
}

std::string_view TrimWhiteSpace(std::string_view text) {
  std::size_t first = text.size();  // start of the first other character
  std::size_t end = 0;              // end of the last other character
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t start = position;
    if (!IsWhiteSpace(harness::DecodeNext(text, &position))) {
      first = std::min(first, start);
      end = position;
    }
  }
  return first < end ? text.substr(first, end - first) : std::string_view();
}

}  // namespace frame
