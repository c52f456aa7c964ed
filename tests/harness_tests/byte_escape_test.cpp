// The escape of bytes a report format cannot hold reads back to the very
// bytes it was given.
#include "harness/byte_escape.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "harness/assert.h"

namespace harness {
namespace {

bool OnlyPrintableAscii(char32_t code_point) { return code_point >= 0x20 && code_point < 0x7F; }

// Reading back: each \xHH is one byte, everything else stands for itself.
std::string Unescaped(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "\\x" && i + 4 <= text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

TEST(EscapeUnheldBytes, ReadsBackToTheSameBytes) {
  const std::string inputs[] = {
      "",
      "plain text",
      std::string("a\0b\x01\x7f\r\n\tc", 9),
      "caf\xc3\xa9",
      "\xff\xfe\xe2\x82",
      "\\x41 \\xz \\x4 \\\\x41 \\",
      "\\\x01",  // a backslash before an escaped byte
      "\\x\x01"
      "41",  // "x41" split by an escaped byte
      "\\x5c\\x5cx",
  };
  for (const std::string& input : inputs) {
    const std::string escaped = EscapeUnheldBytes(input, OnlyPrintableAscii);
    EXPECT_EQ(Unescaped(escaped), input) << RenderText(escaped);
    for (char c : escaped)
      EXPECT_TRUE(OnlyPrintableAscii(static_cast<unsigned char>(c))) << RenderText(escaped);
  }
}

TEST(EscapeUnheldBytes, LeavesTextWithNothingToEscapeAlone) {
  EXPECT_EQ(EscapeUnheldBytes("C:\\Users\\xavier\\deze.exe", OnlyPrintableAscii),
            "C:\\Users\\xavier\\deze.exe");
  EXPECT_EQ(EscapeUnheldBytes("a\x01"
                              "b",
                              OnlyPrintableAscii),
            "a\\x01b");
  // A backslash is escaped only where it would read as an escape: before an
  // "x" and two hex digits.
  EXPECT_EQ(EscapeUnheldBytes("\\xab", OnlyPrintableAscii), "\\x5cxab");
  EXPECT_EQ(EscapeUnheldBytes("D:\\xg1\\x1g\\xa", OnlyPrintableAscii), "D:\\xg1\\x1g\\xa");
}

}  // namespace
}  // namespace harness
