#include "harness/xml_text.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/assert.h"

namespace harness {
namespace {

struct XmlCase {
  std::string input;
  std::string attribute;
  std::string text;
};

void PrintTo(const XmlCase& xml, std::ostream* out) { *out << RenderText(xml.input); }

class XmlTextTest : public testing::TestWithParam<XmlCase> {};

TEST_P(XmlTextTest, EscapesWhatXmlForbidsAndKeepsEveryByte) {
  EXPECT_EQ(XmlAttribute(GetParam().input), GetParam().attribute);
  EXPECT_EQ(XmlText(GetParam().input), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, XmlTextTest,
    testing::Values(XmlCase{"", "", ""}, XmlCase{"plain", "plain", "plain"},
                    XmlCase{"<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;",
                            "&lt;a href=\"x\"&gt;&amp;'"},
                    // A parser turns a literal carriage return into a line feed.
                    XmlCase{"a\tb\nc\rd", "a&#9;b&#10;c&#13;d", "a\tb\nc&#13;d"},
                    XmlCase{"x]]>y", "x]]&gt;y", "x]]&gt;y"},
                    // Characters XML cannot hold, and ill-formed UTF-8, byte by byte.
                    XmlCase{std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
                    XmlCase{"\x01\x1b\x7f", "\\x01\\x1b\x7f", "\\x01\\x1b\x7f"},
                    XmlCase{"\xff", "\\xff", "\\xff"},
                    XmlCase{"\xe2\x82", "\\xe2\\x82", "\\xe2\\x82"},
                    XmlCase{"\xef\xbf\xbe", "\\xef\\xbf\\xbe", "\\xef\\xbf\\xbe"},
                    // A backslash that would read as such an escape is escaped itself.
                    XmlCase{"C:\\x41\\xyz\\", "C:\\x5cx41\\xyz\\", "C:\\x5cx41\\xyz\\"},
                    // Well-formed non-ASCII text passes unchanged, U+FFFD included.
                    XmlCase{"caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd",
                            "caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd",
                            "caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd"}));

}  // namespace
}  // namespace harness
