// What the tool escapes when it echoes outside text (ids, paths) in a
// message, at the edges of each range it escapes: the function itself,
// since a table of cases through the binary would only wrap it.
#include "live/report.h"

#include <gtest/gtest.h>

namespace deze_tests {
namespace {

using deze::live::Printable;

TEST(Printable, ControlCharactersAndIllFormedBytesAreEscapedTheRestKept) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"plain ASCII ~ and \\", "plain ASCII ~ and \\"},
      {std::string("\0\x1f\x7f", 3), "\\x00\\x1f\\x7f"},
      {" ", " "},
      // C1 controls (U+0080 to U+009F), then the first character kept.
      {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
      {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
      // The marks that reorder text, and their neighbours that do not.
      {"\xd8\x9b\xd8\x9c\xd8\x9d", "\xd8\x9b\\xd8\\x9c\xd8\x9d"},  // U+061B..U+061D
      {"\xe2\x80\x8d\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\x90",
       "\xe2\x80\x8d\\xe2\\x80\\x8e\\xe2\\x80\\x8f\xe2\x80\x90"},  // U+200D..U+2010
      {"\xe2\x80\xa9\xe2\x80\xaa\xe2\x80\xae\xe2\x80\xaf",
       "\xe2\x80\xa9\\xe2\\x80\\xaa\\xe2\\x80\\xae\xe2\x80\xaf"},  // U+2029, 202A, 202E, 202F
      {"\xe2\x81\xa5\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xaa",
       "\xe2\x81\xa5\\xe2\\x81\\xa6\\xe2\\x81\\xa9\xe2\x81\xaa"},  // U+2065, 2066, 2069, 206A
      // Well-formed at each length, up to the last code point.
      {"\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
       "\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
      // Ill-formed: overlong forms, surrogates, past U+10FFFF, a lead byte
      // without its continuation, a stray continuation.
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xc1\xbf", "\\xc1\\xbf"},
      {"\xe0\x9f\xbf", "\\xe0\\x9f\\xbf"},
      {"\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xed\xbf\xbf", "\\xed\\xbf\\xbf"},
      {"\xed\x9f\xbf", "\xed\x9f\xbf"},  // U+D7FF, just below the surrogates
      {"\xee\x80\x80", "\xee\x80\x80"},  // U+E000, just above them
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
      {"\xe2\x82", "\\xe2\\x82"},
      {"\xe2\x82z", "\\xe2\\x82z"},
      {"\x80z", "\\x80z"},
      {"\xff", "\\xff"},
  };
  for (const auto& [text, printable] : rows) {
    EXPECT_EQ(Printable(text), printable) << testing::PrintToString(text);
    EXPECT_EQ(Printable(printable), printable) << "escaping twice changed it";
  }
}

}  // namespace
}  // namespace deze_tests
