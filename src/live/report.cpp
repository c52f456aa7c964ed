/*
 * Writes messages to stderr with untrusted text made visible rather than active. Report passes its
 * message through Printable and hands the finished line to ReportLine, which adds only the line
 * feed. Printable walks the text one character at a time, using DecodeUtf8 to find whole
 * characters and IsControl to decide which of them must be escaped.
 */
#include "live/report.h"

#include "platform/platform.h"

namespace deze::live {
namespace {

// The code point of the well-formed UTF-8 sequence at the start of `text`
// and its length, or a length of 0 when the bytes there are ill-formed.
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text) {
  // Reads the first byte unchecked, so `text` must not be empty.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t code_point = 0;
  // The smallest code point that needs this length. E0 80 AF decodes to 0x2F, below 0x800, and is
  // refused as overlong.
  char32_t minimum = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code_point = lead & 0x1f, minimum = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code_point = lead & 0x0f, minimum = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return {0, 0};
  }
  if (text.size() < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return {0, 0};
    code_point = (code_point << 6) | (byte(i) & 0x3f);
  }
  if (code_point < minimum || code_point > 0x10ffff ||
      (code_point >= 0xd800 && code_point <= 0xdfff)) {
    return {0, 0};
  }
  return {code_point, length};
}

// Characters that steer a terminal or the direction of the text around them.
bool IsControl(char32_t code_point) {
  // The first test also covers printable ASCII, which Printable has copied before it asks.
  return code_point < 0xa0 || code_point == 0x061c || code_point == 0x200e ||
         code_point == 0x200f || (code_point >= 0x202a && code_point <= 0x202e) ||
         (code_point >= 0x2066 && code_point <= 0x2069);
}

}  // namespace

void Report(std::string_view subcommand, std::string_view message) {
  ReportLine("deze live " + std::string(subcommand) + ": " + Printable(message));
}

void ReportLine(std::string_view line) { platform::WriteToStderr(std::string(line) + "\n"); }

std::string Printable(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string printable;
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte >= 0x20 && byte < 0x7f) {
      printable += text.front();
      text.remove_prefix(1);
      continue;
    }
    // An ASCII control byte is its own code point; DecodeUtf8 would call it ill-formed, since it
    // accepts only multi-byte leads.
    const auto [code_point, length] =
        byte < 0x80 ? std::pair<char32_t, std::size_t>{byte, 1} : DecodeUtf8(text);
    if (length > 0 && !IsControl(code_point)) {
      printable += text.substr(0, length);
      text.remove_prefix(length);
    } else {
      // Only one byte is escaped and dropped at a time. U+009B, stored as C2 9B, thus becomes
      // \xc2\x9b: its second byte is ill-formed alone and is escaped on the next round. After a
      // broken sequence, reading resumes at the very next byte, so valid text there is kept.
      printable += {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xf]};
      text.remove_prefix(1);
    }
  }
  return printable;
}

}  // namespace deze::live
