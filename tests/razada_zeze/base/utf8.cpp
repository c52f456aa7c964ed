#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace base {
namespace {

// Whether the eight bytes at `bytes` are all ASCII.
bool IsAscii(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return (word & 0x8080808080808080u) == 0;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Tool output is mostly ASCII: skip it sixteen bytes at a time.
    if (bytes.size() - pos >= 16 && IsAscii(bytes.data() + pos) &&
        IsAscii(bytes.data() + pos + 8)) {
      pos += 16;
      continue;
    }
    const std::size_t start = pos;
    const char32_t decoded = DecodeNext(bytes, &pos);
    if (!DecodedWellFormed(bytes, start, pos, decoded)) return false;
  }
  return true;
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

}  // namespace base
