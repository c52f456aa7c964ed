/*
 * Wraps text in colour sequences and rewrites control characters as visible escapes. Colored
 * passes its text through unchanged, so escaping has to come first: EscapeControls run on coloured
 * text would escape the colours' own ESC bytes too.
 */
#include "harness/terminal_text.h"

#include "base/hex_escape.h"

namespace harness {
namespace {

std::string_view StartSequence(Color color) {
  switch (color) {
    case Color::kGreen:
      return "\x1b[32m";
    case Color::kRed:
      return "\x1b[31m";
    case Color::kYellow:
      return "\x1b[33m";
    case Color::kBold:
      return "\x1b[1m";
  }
  return "";
}

}  // namespace

std::string Colored(std::string_view text, Color color) {
  std::string out(StartSequence(color));
  out += text;
  out += "\x1b[0m";
  return out;
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
      base::AppendHexEscape(byte, out);
      continue;
    }
    // U+0080 to U+009F: 0xC2 followed by 0x80 to 0x9F.
    if (byte == 0xC2 && index + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[index + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        // The second byte equals the code point: C2 9B is U+009B. The extra increment skips it, so
        // one escape replaces both bytes.
        base::AppendCodePointEscape(next, out);
        ++index;
        continue;
      }
    }
    out += static_cast<char>(byte);
  }
  return out;
}

}  // namespace harness
