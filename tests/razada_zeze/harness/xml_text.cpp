/*
 * Escapes text for XML in two passes: bytes the format cannot hold become visible escapes first,
 * then markup characters become entities, with quotes and whitespace treated according to where
 * the text goes.
 */
#include "harness/xml_text.h"

#include "harness/byte_escape.h"

namespace harness {
namespace {

bool AllowedInXml(char32_t code_point) {
  if (code_point == U'\t' || code_point == U'\n' || code_point == U'\r') return true;
  if (code_point < 0x20) return false;
  return code_point != 0xFFFE && code_point != 0xFFFF;
}

std::string XmlEscaped(std::string_view text, bool in_attribute) {
  std::string out;
  for (char c : EscapeUnheldBytes(text, AllowedInXml)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      // Content may not contain a literal "]]>", so this one is escaped too.
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      // Quotes can end only an attribute value, so element text keeps them as they are.
      case '"':
        out += in_attribute ? "&quot;" : "\"";
        break;
      case '\'':
        out += in_attribute ? "&apos;" : "'";
        break;
      case '\t':
        out += in_attribute ? "&#9;" : "\t";
        break;
      case '\n':
        out += in_attribute ? "&#10;" : "\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string XmlAttribute(std::string_view text) { return XmlEscaped(text, true); }

std::string XmlText(std::string_view text) { return XmlEscaped(text, false); }

}  // namespace harness
