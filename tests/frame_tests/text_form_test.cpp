// The text form against the answers of a reference UTF-8 decoder that
// replaces each maximal ill-formed subpart with U+FFFD.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "address_space.h"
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
