#include "harness/xml_text.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/assert.h"

namespace harness {
namespace {

struct XmlCase {
  std::string input;
  std::string attribute;
  std::string cdata;
};

void PrintTo(const XmlCase& xml, std::ostream* out) { *out << RenderText(xml.input); }

class XmlTextTest : public testing::TestWithParam<XmlCase> {};

TEST_P(XmlTextTest, EscapesAndReplacesWhatXmlForbids) {
  EXPECT_EQ(XmlAttribute(GetParam().input), GetParam().attribute);
  EXPECT_EQ(XmlCData(GetParam().input), GetParam().cdata);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, XmlTextTest,
    testing::Values(
        XmlCase{"", "", "<![CDATA[]]>"},
        XmlCase{"plain", "plain", "<![CDATA[plain]]>"},
        XmlCase{"<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;",
                "<![CDATA[<a href=\"x\">&']]>"},
        XmlCase{"a\tb\nc\rd", "a&#9;b&#10;c&#13;d", "<![CDATA[a\tb\nc\rd]]>"},
        // "]]>" would end the section: it is split across two.
        XmlCase{"x]]>y", "x]]&gt;y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
        XmlCase{"]]>]]>", "]]&gt;]]&gt;", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
        // Control characters and ill-formed UTF-8 become U+FFFD.
        XmlCase{std::string("a\0b", 3), "a\xef\xbf\xbd" "b", "<![CDATA[a\xef\xbf\xbd" "b]]>"},
        XmlCase{"\x01\x1b", "\xef\xbf\xbd\xef\xbf\xbd", "<![CDATA[\xef\xbf\xbd\xef\xbf\xbd]]>"},
        XmlCase{"\xff", "\xef\xbf\xbd", "<![CDATA[\xef\xbf\xbd]]>"},
        XmlCase{"\xef\xbf\xbe", "\xef\xbf\xbd", "<![CDATA[\xef\xbf\xbd]]>"},
        // Well-formed non-ASCII text passes unchanged.
        XmlCase{"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80",
                "<![CDATA[caf\xc3\xa9 \xf0\x9f\x98\x80]]>"}));

}  // namespace
}  // namespace harness
