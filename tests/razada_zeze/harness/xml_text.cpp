#include "harness/xml_text.h"

#include "harness/utf8.h"

namespace harness {
namespace {

bool AllowedInXml(char32_t code_point) {
  if (code_point == U'\t' || code_point == U'\n' || code_point == U'\r') return true;
  if (code_point < 0x20) return false;
  return code_point != 0xFFFE && code_point != 0xFFFF;
}

// Well-formed UTF-8 holding only characters XML allows.
std::string XmlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&out](char32_t code_point) {
    AppendUtf8(AllowedInXml(code_point) ? code_point : kReplacementCharacter, out);
  });
  return out;
}

}  // namespace

std::string XmlAttribute(std::string_view text) {
  std::string out;
  for (char c : XmlCharacters(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string XmlCData(std::string_view text) {
  const std::string characters = XmlCharacters(text);
  std::string out = "<![CDATA[";
  std::size_t start = 0;
  for (std::size_t end; (end = characters.find("]]>", start)) != std::string::npos;
       start = end + 2) {
    // Ends the section after "]]" and starts the next with ">".
    out.append(characters, start, end + 2 - start);
    out += "]]><![CDATA[";
  }
  out.append(characters, start);
  out += "]]>";
  return out;
}

}  // namespace harness
