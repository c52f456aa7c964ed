// What a tool wrote, as a report on a terminal shows it: every control
// character a terminal would obey is escaped, and nothing else.
#include "harness/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace harness {
namespace {

TEST(EscapeControlsTest, EscapesWhatATerminalObeysAndKeepsTheRest) {
  struct Row {
    std::string text;
    std::string shown;
  };
  const Row rows[] = {
      {"\x1b[31mred\x07", "\\x1b[31mred\\x07"},
      {std::string("\0\x1f \x7f~", 5), "\\x00\\x1f \\x7f~"},
      {"line\n\ttabbed", "line\n\ttabbed"},
      // C1 controls, U+0080 to U+009F: U+009B starts a sequence as ESC [ does.
      {"\xc2\x80 \xc2\x9b"
       "31m \xc2\x9f",
       "\\u{80} \\u{9b}31m \\u{9f}"},
      // Their neighbours, and other characters whose bytes look alike.
      {"\xc2\xa0 caf\xc3\xa9 \xe6\x97\xa5 \xe2\x80\x9c",
       "\xc2\xa0 caf\xc3\xa9 \xe6\x97\xa5 \xe2\x80\x9c"},
      // Ill-formed bytes stay as they are, for the report's text form.
      {"\xc2", "\xc2"},
      {"\xc2\x7f \xc2", "\xc2\\x7f \xc2"},
  };
  for (const Row& row : rows) EXPECT_EQ(EscapeControls(row.text), row.shown) << row.shown;
}

}  // namespace
}  // namespace harness
