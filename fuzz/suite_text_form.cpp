// The suite's text form of a stream, against a decoder written here from
// the table of well-formed UTF-8 byte sequences: each maximal subpart of an
// ill-formed sequence is one U+FFFD, and well-formed text stays as it is.
// The trimming of white space at both ends is checked against the same
// decoder and a White_Space list of its own.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "frame/text_form.h"
#include "fuzz_check.h"

namespace {

struct Range {
  unsigned char low;
  unsigned char high;
};

// The allowed ranges of the bytes after a lead byte; empty for a byte that
// starts no sequence.
std::array<Range, 3> Continuations(unsigned char lead, int& count) {
  constexpr Range kAny{0x80, 0xBF};
  count = 0;
  if (lead >= 0xC2 && lead <= 0xDF) return count = 1, std::array<Range, 3>{kAny};
  if (lead == 0xE0) return count = 2, std::array<Range, 3>{Range{0xA0, 0xBF}, kAny};
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
    return count = 2, std::array<Range, 3>{kAny, kAny};
  if (lead == 0xED) return count = 2, std::array<Range, 3>{Range{0x80, 0x9F}, kAny};
  if (lead == 0xF0) return count = 3, std::array<Range, 3>{Range{0x90, 0xBF}, kAny, kAny};
  if (lead >= 0xF1 && lead <= 0xF3) return count = 3, std::array<Range, 3>{kAny, kAny, kAny};
  if (lead == 0xF4) return count = 3, std::array<Range, 3>{Range{0x80, 0x8F}, kAny, kAny};
  return {};
}

std::string ExpectedTextForm(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      text += bytes[i++];
      continue;
    }
    int count = 0;
    const std::array<Range, 3> ranges = Continuations(lead, count);
    int matched = 0;
    while (matched < count && i + 1 + matched < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + 1 + matched]);
      if (next < ranges[matched].low || next > ranges[matched].high) break;
      ++matched;
    }
    if (count > 0 && matched == count) {
      text.append(bytes.substr(i, 1 + count));
    } else {
      text += "\xEF\xBF\xBD";
    }
    i += 1 + matched;
  }
  return text;
}

// The code points of well-formed UTF-8 with the offset where each begins.
struct CodePoint {
  char32_t value;
  std::size_t start;
  std::size_t end;
};

std::vector<CodePoint> Decode(std::string_view text) {
  std::vector<CodePoint> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
      value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    points.push_back({value, i, i + length});
    i += length;
  }
  return points;
}

// The White_Space property of the Unicode Character Database.
bool IsWhiteSpace(char32_t c) {
  constexpr char32_t kSingles[] = {0x20,   0x85,   0xA0,   0x1680, 0x2028,
                                   0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t single : kSingles) {
    if (c == single) return true;
  }
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A);
}

std::string_view ExpectedTrim(std::string_view text) {
  const std::vector<CodePoint> points = Decode(text);
  std::size_t first = 0;
  std::size_t last = points.size();
  while (first < last && IsWhiteSpace(points[first].value)) ++first;
  while (last > first && IsWhiteSpace(points[last - 1].value)) --last;
  if (first == last) return {};
  return text.substr(points[first].start, points[last - 1].end - points[first].start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::Bytes(data, size);
  const std::string expected = ExpectedTextForm(bytes);
  FUZZ_CHECK(frame::TextForm(bytes) == expected,
             "the text form replaces each maximal ill-formed subpart");
  FUZZ_CHECK(base::IsValidUtf8(bytes) == (expected == bytes),
             "well-formed exactly when nothing is replaced");
  FUZZ_CHECK(frame::TextForm(frame::ByteBuffer(bytes)) == expected,
             "the buffer's text form is the same text");
  FUZZ_CHECK(frame::TrimWhiteSpace(expected) == ExpectedTrim(expected),
             "trimming drops exactly the white space at both ends");
  return 0;
}
