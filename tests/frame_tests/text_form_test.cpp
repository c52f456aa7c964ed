// The text form against the answers of a reference UTF-8 decoder that
// replaces each maximal ill-formed subpart with U+FFFD.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "address_space.h"
#include "base/hex_escape.h"
#include "base/memory_error.h"
#include "base/utf8.h"
#include "frame/text_form.h"

namespace {

using namespace std::string_view_literals;

// Under a cap on the address space, the text form of ill-formed bytes that
// it has no room for ends with its cause on standard error.
[[noreturn]] void TextFormUnderCappedAddressSpace() {
  const std::string bytes(64u << 20, '\xff');  // three times as long as text
  if (!test_support::CapAddressSpace(32u << 20)) std::_Exit(2);
  try {
    frame::TextForm(std::string_view(bytes));
  } catch (const base::MemoryError& error) {
    std::fputs(error.what(), stderr);
    std::_Exit(0);
  }
  std::_Exit(1);
}

TEST(TextForm, MemoryTheSystemRefusesIsAMemoryErrorWithTheSize) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer needs memory of its own, which the cap would refuse";
#endif
  EXPECT_EXIT(
      TextFormUnderCappedAddressSpace(), testing::ExitedWithCode(0),
      "cannot hold the text form of 67108864 bytes: " + std::system_category().message(ENOMEM));
}

TEST(TextForm, ReplacesEachMaximalIllFormedSubpart) {
  struct Row {
    std::string_view name;
    std::string_view bytes;
    std::string_view text;
  };
  const Row rows[] = {
      {"empty", "", ""},
      {"ascii", "No live agents.\n", "No live agents.\n"},
      {"two-byte", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"lone continuation", "\x80", "\xEF\xBF\xBD"},
      {"byte never used",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"overlong two-byte", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong three-byte", "\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"lead beyond F4", "\xF5\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"truncated three-byte at end", "\xE2\x82", "\xEF\xBF\xBD"},
      {"truncated three-byte before ASCII",
       "\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"truncated four-byte then valid", "\xF0\x9F\x98\xE2\x82\xAC", "\xEF\xBF\xBD\xE2\x82\xAC"},
      {"truncated two-byte at end", "ok\xC2", "ok\xEF\xBF\xBD"},
      {"mixed run",
       "a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\xEF\xBF\xBD\xEF\xBF\xBD"
       "d"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"E0 with lowest allowed continuation", "\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"ED just below surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"NUL passes through", "a\0b"sv, "a\0b"sv},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(frame::TextForm(row.bytes), row.text) << row.name;
    EXPECT_EQ(base::IsValidUtf8(row.bytes), row.bytes == row.text) << row.name;
  }
}

TEST(TextForm, ReplacementInsideLongValidText) {
  const std::string valid(100000, 'x');
  EXPECT_EQ(frame::TextForm(valid + "\xFF" + valid), valid + "\xEF\xBF\xBD" + valid);
}

// Every position of a long ASCII run, so that an ill-formed byte is found
// wherever it falls relative to the runs that are checked together.
TEST(TextForm, IllFormedByteAnywhereInAsciiRun) {
  const std::string ascii(40, 'a');
  for (std::size_t pos = 0; pos <= ascii.size(); ++pos) {
    std::string bytes = ascii;
    bytes.insert(pos, "\xC3");
    std::string text = ascii;
    text.insert(pos, "\xEF\xBF\xBD");
    EXPECT_FALSE(base::IsValidUtf8(bytes)) << pos;
    EXPECT_EQ(frame::TextForm(bytes), text) << pos;
    bytes.insert(pos + 1, "\xA9");  // now the well-formed U+00E9
    EXPECT_TRUE(base::IsValidUtf8(bytes)) << pos;
  }
}

// The check that takes 32 bytes at a time, against decoding code point by
// code point.
std::size_t DecodedPrefix(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    if (!base::DecodedWellFormed(bytes, start, pos, base::DecodeNext(bytes, &pos))) return start;
  }
  return pos;
}

std::string DecodedTextForm(std::string_view bytes) {
  std::string text;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const char32_t decoded = base::DecodeNext(bytes, &pos);
    text += base::DecodedWellFormed(bytes, start, pos, decoded) ? bytes.substr(start, pos - start)
                                                                : "\xEF\xBF\xBD";
  }
  return text;
}

std::string Escaped(std::string_view bytes) {
  std::string escaped;
  for (const char byte : bytes) base::AppendHexEscape(static_cast<unsigned char>(byte), escaped);
  return escaped;
}

// Whether the fast check and the text form agree with the decoder on
// `bytes`; on the first disagreement, a failure that shows the bytes.
bool AgreesWithDecoder(std::string_view bytes) {
  const std::size_t expected = DecodedPrefix(bytes);
  if (base::WellFormedPrefix(bytes) != expected) {
    ADD_FAILURE() << "prefix " << base::WellFormedPrefix(bytes) << ", decoded " << expected
                  << ", of " << Escaped(bytes);
    return false;
  }
  if (expected != bytes.size() && frame::TextForm(bytes) != DecodedTextForm(bytes)) {
    ADD_FAILURE() << "text form of " << Escaped(bytes);
    return false;
  }
  return true;
}

// Every byte at an edge of the ranges of UTF-8: ASCII, continuations
// (80..8F, 90..9F, A0..BF), never-used leads (C0, C1, F5..FF) and the leads
// whose second byte is narrowed (E0, ED, F0, F4).
constexpr unsigned char kEdgeBytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                        0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                        0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};

// Bytes that end or break a sequence after its second byte: ASCII, the
// ends of the continuation range, and leads.
constexpr unsigned char kLaterBytes[] = {0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xE0, 0xF4};

// Two edge bytes and two later ones (so every truncated, overlong,
// surrogate and out-of-range sequence among them), where the 32-byte blocks
// meet: ending at an edge, straddling it at each byte, starting at it; then
// either the input's end or more ASCII.
TEST(WellFormedPrefix, AgreesWithTheDecoderOnEdgeBytesAtBlockEdges) {
  for (const unsigned char a : kEdgeBytes) {
    for (const unsigned char b : kEdgeBytes) {
      for (const unsigned char c : kLaterBytes) {
        for (const unsigned char d : kLaterBytes) {
          const char sequence[] = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                   static_cast<char>(d)};
          for (std::size_t offset = 28; offset <= 32; ++offset) {
            std::string bytes(offset, 'x');
            bytes.append(sequence, sizeof sequence);
            if (!AgreesWithDecoder(bytes)) return;
            bytes.resize(64, 'y');
            if (!AgreesWithDecoder(bytes)) return;
          }
        }
      }
    }
  }
}

// Characters that run on across block edges for hundreds of bytes before
// something breaks them, at every position.
TEST(WellFormedPrefix, FindsABreakFarIntoMultiByteRuns) {
  for (const std::string_view character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"}) {
    std::string run;
    while (run.size() < 200) run += character;
    for (std::size_t pos = 0; pos <= run.size(); ++pos) {
      std::string broken = run;
      broken.insert(pos, "\xFF");
      if (!AgreesWithDecoder(broken)) return;
      if (!AgreesWithDecoder(std::string_view(run).substr(0, pos))) return;
    }
  }
}

// Random texts of edge bytes and ASCII, with many ill-formed parts each.
TEST(WellFormedPrefix, AgreesWithTheDecoderOnRandomTexts) {
  std::mt19937 random(28);
  std::uniform_int_distribution<std::size_t> length(0, 300);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kEdgeBytes) + 8);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(length(random), 'x');
    for (char& byte : bytes) {
      const std::size_t index = pick(random);
      if (index < std::size(kEdgeBytes)) byte = static_cast<char>(kEdgeBytes[index]);
    }
    if (!AgreesWithDecoder(bytes)) return;
  }
}

TEST(TextForm, OfBytesNoLongerNeededKeepsWellFormedBytesInPlace) {
  frame::ByteBuffer bytes(std::string(100000, 'x'));
  const char* const storage = bytes.data();
  const frame::ByteBuffer text = frame::TextForm(std::move(bytes));
  EXPECT_EQ(text, std::string(100000, 'x'));
  EXPECT_EQ(text.data(), storage);
}

TEST(TextForm, OfBytesNoLongerNeededStillReplacesIllFormedParts) {
  EXPECT_EQ(frame::TextForm(frame::ByteBuffer("a\xFF"
                                              "b")),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(frame::TextForm(frame::ByteBuffer("\xC3")), "\xEF\xBF\xBD");
  EXPECT_TRUE(frame::TextForm(frame::ByteBuffer()).empty());
}

TEST(TrimWhiteSpace, RemovesAsciiAndUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(frame::TrimWhiteSpace(" \t\r\n{}\n"), "{}");
  // U+00A0, U+2003 and U+3000 before, U+0085 and U+2029 after.
  EXPECT_EQ(frame::TrimWhiteSpace("\u00A0\u2003\u3000{\"a\":1}\u0085\u2029"), "{\"a\":1}");
  EXPECT_EQ(frame::TrimWhiteSpace(" \n "), "");
}

TEST(TrimWhiteSpace, KeepsWhiteSpaceInsideAndOtherCharactersAtTheEnds) {
  EXPECT_EQ(frame::TrimWhiteSpace(" a b "), "a b");
  // U+FEFF (byte-order mark) and U+200B are no white space.
  EXPECT_EQ(frame::TrimWhiteSpace("\uFEFF{}\u200B"), "\uFEFF{}\u200B");
}

}  // namespace
