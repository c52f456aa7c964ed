// What the stream writer writes: whole lines of 64 bytes, so that a 64 KiB
// chunk never cuts a character in two.
#pragma once

#include <string_view>

namespace bench {

inline constexpr std::string_view kAsciiLine =
    "plain tool output, the kind most lines are: ids, paths, counts.\n";

// Well-formed UTF-8 with two-, three- and four-byte characters.
inline constexpr std::string_view kMultiByteLine =
    "output of a flooding child, with \xC3\xA4, \xC3\xB6, \xC3\xBC, \xE2\x82\xAC and "
    "\xF0\x9D\x84\x9E in it\n";

// How many lines in a row are ASCII before one with multi-byte characters:
// in typical text most are; in dense text none is.
inline constexpr int kTypicalAsciiRun = 15;
inline constexpr int kDenseAsciiRun = 0;

// The last line of standard error, which the drainers search for.
inline constexpr std::string_view kEndMarker =
    "the end of the flood on standard error ........................\n";

inline constexpr std::size_t kLineSize = 64;
static_assert(kAsciiLine.size() == kLineSize && kMultiByteLine.size() == kLineSize &&
              kEndMarker.size() == kLineSize);

}  // namespace bench
