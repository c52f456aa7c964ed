#include "base/utf8.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace base {
namespace {

// A validating automaton in which each state is a shift: the row of a byte
// holds, six bits per state, the state that byte leads to, so a step is one
// table load and one shift, without a branch. Error is 0, so that its six
// bits are 0 in every row and it never leaves itself.
enum State : std::uint64_t {
  kError = 0,
  kAccept = 6,
  kOneMore = 12,    // one continuation byte (80..BF) to go
  kTwoMore = 18,    // two to go
  kThreeMore = 24,  // three to go
  kAfterE0 = 30,    // A0..BF, then one more: no overlong form
  kAfterED = 36,    // 80..9F, then one more: no surrogate
  kAfterF0 = 42,    // 90..BF, then two more: no overlong form
  kAfterF4 = 48,    // 80..8F, then two more: nothing above U+10FFFF
};

constexpr State Next(State state, unsigned byte) {
  const bool continuation = byte >= 0x80 && byte <= 0xBF;
  switch (state) {
    case kAccept:
      if (byte < 0x80) return kAccept;
      if (byte >= 0xC2 && byte <= 0xDF) return kOneMore;
      if (byte == 0xE0) return kAfterE0;
      if (byte == 0xED) return kAfterED;
      if (byte >= 0xE1 && byte <= 0xEF) return kTwoMore;
      if (byte == 0xF0) return kAfterF0;
      if (byte >= 0xF1 && byte <= 0xF3) return kThreeMore;
      if (byte == 0xF4) return kAfterF4;
      return kError;
    case kOneMore:
      return continuation ? kAccept : kError;
    case kTwoMore:
      return continuation ? kOneMore : kError;
    case kThreeMore:
      return continuation ? kTwoMore : kError;
    case kAfterE0:
      return byte >= 0xA0 && byte <= 0xBF ? kOneMore : kError;
    case kAfterED:
      return byte >= 0x80 && byte <= 0x9F ? kOneMore : kError;
    case kAfterF0:
      return byte >= 0x90 && byte <= 0xBF ? kTwoMore : kError;
    case kAfterF4:
      return byte >= 0x80 && byte <= 0x8F ? kTwoMore : kError;
    case kError:
      return kError;
  }
  return kError;
}

constexpr std::array<std::uint64_t, 256> kRows = [] {
  std::array<std::uint64_t, 256> rows{};
  constexpr State kStates[] = {kAccept,  kOneMore, kTwoMore, kThreeMore,
                               kAfterE0, kAfterED, kAfterF0, kAfterF4};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (const State state : kStates) rows[byte] |= std::uint64_t{Next(state, byte)} << state;
  }
  return rows;
}();

// The state's six bits are the low ones; the bits above are left over from
// the row and ignored.
inline std::uint64_t Step(std::uint64_t state, char byte) {
  return kRows[static_cast<unsigned char>(byte)] >> (state & 63);
}

inline bool Is(std::uint64_t state, State expected) { return (state & 63) == expected; }

constexpr std::size_t kBlock = 32;

// Whether the kBlock bytes at `bytes` are all ASCII: their top bits, OR'd
// together, are clear.
inline bool IsAsciiBlock(const char* bytes) {
#if defined(__SSE2__) || defined(_M_X64)
  const auto* vectors = reinterpret_cast<const __m128i*>(bytes);
  return _mm_movemask_epi8(_mm_or_si128(_mm_loadu_si128(vectors), _mm_loadu_si128(vectors + 1))) ==
         0;
#else
  std::uint64_t words[kBlock / 8];
  std::memcpy(words, bytes, kBlock);
  return ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) == 0;
#endif
}

// The well-formed prefix found code point by code point from `start`, which
// begins one and has only well-formed bytes before it.
std::size_t WellFormedPrefixFrom(std::string_view bytes, std::size_t start) {
  std::size_t pos = start;
  while (pos < bytes.size()) {
    const std::size_t begin = pos;
    if (!DecodedWellFormed(bytes, begin, pos, DecodeNext(bytes, &pos))) return begin;
  }
  return pos;
}

}  // namespace

std::size_t WellFormedPrefix(std::string_view bytes) {
  const char* const data = bytes.data();
  const auto whole_block_left = [&bytes](std::size_t pos) { return bytes.size() - pos >= kBlock; };
  std::uint64_t state = kAccept;
  std::size_t pos = 0;
  // Where the automaton last set out from the start of a code point:
  // everything before is well-formed, so once it has failed, the exact end
  // of the prefix is found from there.
  std::size_t boundary = 0;
  while (whole_block_left(pos)) {
    // Tool output is mostly ASCII.
    while (whole_block_left(pos) && IsAsciiBlock(data + pos)) pos += kBlock;
    boundary = pos;
    while (whole_block_left(pos)) {
      for (std::size_t i = 0; i < kBlock; ++i) state = Step(state, data[pos + i]);
      pos += kBlock;
      if (Is(state, kError)) return WellFormedPrefixFrom(bytes, boundary);
      if (Is(state, kAccept)) break;
    }
  }
  for (; pos < bytes.size(); ++pos) state = Step(state, data[pos]);
  // A sequence cut off by the end is ill-formed too.
  return Is(state, kAccept) ? bytes.size() : WellFormedPrefixFrom(bytes, boundary);
}

bool IsValidUtf8(std::string_view bytes) { return WellFormedPrefix(bytes) == bytes.size(); }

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
