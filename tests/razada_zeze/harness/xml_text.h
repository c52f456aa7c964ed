// Text placed into an XML document so that a strict parser accepts it,
// whatever bytes it held: ill-formed UTF-8 and the characters XML 1.0 forbids
// become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// For an attribute value between double quotes: markup characters as
// entities, and tab, line feed and carriage return as character references
// so that parsers keep them.
std::string XmlAttribute(std::string_view text);

// A whole CDATA section; "]]>" in `text` is split across two sections.
std::string XmlCData(std::string_view text);

}  // namespace harness
