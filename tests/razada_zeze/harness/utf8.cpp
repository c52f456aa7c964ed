#include "harness/utf8.h"

namespace harness {
namespace {

struct LeadByte {
  int continuation_count;  // -1: not a lead byte
  unsigned char second_min;
  unsigned char second_max;
  char32_t initial_bits;
};

// The ranges of the second byte exclude overlong forms, surrogates and code
// points above U+10FFFF.
LeadByte Classify(unsigned char byte) {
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

}  // namespace

char32_t DecodeNext(std::string_view bytes, std::size_t* position) {
  const auto lead = static_cast<unsigned char>(bytes[*position]);
  ++*position;
  const LeadByte kind = Classify(lead);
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

void AppendUtf8(char32_t code_point, std::string& out) {
  auto put = [&out](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

}  // namespace harness
