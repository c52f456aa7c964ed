#include "harness/xml_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "harness/assert.h"
#include "row_name.h"

namespace harness {
namespace {

struct XmlCase {
  std::string_view name;  // the row's test name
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
    testing::Values(XmlCase{"empty", "", "", ""}, XmlCase{"plain", "plain", "plain", "plain"},
                    XmlCase{"markup", "<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;",
                            "&lt;a href=\"x\"&gt;&amp;'"},
                    // A parser turns a literal carriage return into a line feed.
                    XmlCase{"white_space", "a\tb\nc\rd", "a&#9;b&#10;c&#13;d", "a\tb\nc&#13;d"},
                    XmlCase{"cdata_end", "x]]>y", "x]]&gt;y", "x]]&gt;y"},
                    // Characters XML cannot hold, and ill-formed UTF-8, byte by byte.
                    XmlCase{"nul", std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
                    XmlCase{"controls", "\x01\x1b\x7f", "\\x01\\x1b\x7f", "\\x01\\x1b\x7f"},
                    XmlCase{"ill_formed_byte", "\xff", "\\xff", "\\xff"},
                    XmlCase{"truncated_sequence", "\xe2\x82", "\\xe2\\x82", "\\xe2\\x82"},
                    XmlCase{"noncharacter", "\xef\xbf\xbe", "\\xef\\xbf\\xbe", "\\xef\\xbf\\xbe"},
                    // A backslash that would read as such an escape is escaped itself.
                    XmlCase{"backslash_escape", "C:\\x41\\xyz\\", "C:\\x5cx41\\xyz\\",
                            "C:\\x5cx41\\xyz\\"},
                    // Well-formed non-ASCII text passes unchanged, U+FFFD included.
                    XmlCase{"non_ascii", "caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd",
                            "caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd",
                            "caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd"}),
    test_support::RowName{});

}  // namespace
}  // namespace harness
