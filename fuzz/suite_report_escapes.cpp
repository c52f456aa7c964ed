// The escapes of the reports: every \xHH escape reads back to the original
// bytes, a JSON report's text is well-formed UTF-8, and XML text read back
// by a real parser is the escaped text.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <string_view>

#include "base/utf8.h"
#include "frame/text_form.h"
#include "fuzz_check.h"
#include "harness/byte_escape.h"
#include "harness/xml_text.h"

namespace {

bool HoldsAny(char32_t) { return true; }

// XML 1.0's Char production.
bool XmlHolds(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes EscapeUnheldBytes: every \xHH is one byte.
std::string Unescape(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
      bytes += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

std::string ReadBackXml(const std::string& document) {
  xmlDocPtr parsed =
      xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8",
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  FUZZ_CHECK(parsed != nullptr, "a real parser accepts the XML");
  const xmlNodePtr root = xmlDocGetRootElement(parsed);
  xmlChar* content = xmlNodeGetContent(root);
  xmlChar* attribute = xmlGetProp(root, reinterpret_cast<const xmlChar*>("a"));
  std::string both = std::string(reinterpret_cast<const char*>(content)) + '\0' +
                     std::string(reinterpret_cast<const char*>(attribute));
  xmlFree(content);
  xmlFree(attribute);
  xmlFreeDoc(parsed);
  return both;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::Bytes(data, size);
  const std::string for_json = harness::EscapeUnheldBytes(bytes, HoldsAny);
  FUZZ_CHECK(base::IsValidUtf8(for_json), "JSON text is well-formed UTF-8");
  FUZZ_CHECK(Unescape(for_json) == bytes, "the JSON escape reads back");
  if (base::IsValidUtf8(bytes) && bytes.find("\\x") == std::string_view::npos) {
    FUZZ_CHECK(for_json == bytes, "text with nothing to escape stays as it is");
  }

  const std::string for_xml = harness::EscapeUnheldBytes(bytes, XmlHolds);
  FUZZ_CHECK(Unescape(for_xml) == bytes, "the XML escape reads back");
  // The XML writers escape what XML cannot hold themselves.
  const std::string document =
      "<r a=\"" + harness::XmlAttribute(bytes) + "\">" + harness::XmlText(bytes) + "</r>";
  FUZZ_CHECK(ReadBackXml(document) == for_xml + '\0' + for_xml,
             "XML read back is the escaped text");
  return 0;
}
