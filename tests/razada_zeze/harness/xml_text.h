// Text placed into an XML document so that a strict parser accepts it and
// gives back every byte. XML 1.0 cannot hold NUL, the other C0 controls but
// tab, line feed and carriage return, U+FFFE, U+FFFF or ill-formed UTF-8:
// each such byte is written \xHH (EscapeUnheldBytes in byte_escape.h, which
// also writes a backslash that would read as such an escape as \x5c).
#pragma once

#include <string>
#include <string_view>

namespace harness {

// For an attribute value between double quotes: markup characters as
// entities, and tab, line feed and carriage return as character references
// so that parsers keep them.
std::string XmlAttribute(std::string_view text);

// For the content of an element: markup characters as entities, and carriage
// return as a character reference, since parsers turn a literal one into a
// line feed.
std::string XmlText(std::string_view text);

}  // namespace harness
