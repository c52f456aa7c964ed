/*
 * Pins the exact text that failed assertions put into reports, down to quotes and spaces.
 * Rendering is checked first, in tables whose rows pair a rendered value with its expected text,
 * then at the length bounds beyond which values are shortened. The equality report is checked
 * next, on strings given to it directly. The last tests run the assertions themselves, with
 * FailureOf turning what they throw into a string, so they cover comparison, rendering and report
 * together.
 */
#include "harness/assert.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>

namespace harness {
namespace {

// `rendered` is filled by a call in the row itself, so one test body that only compares strings
// serves Render, RenderBytes and RenderText alike. Names need to differ only within a table:
// `empty` occurs under both Bytes and Texts, told apart by the instantiation's prefix.
struct RenderingCase {
  std::string_view name;  // the row's test name
  std::string rendered;
  std::string expected;
};

// googletest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing row would be printed as raw bytes.
void PrintTo(const RenderingCase& rendering, std::ostream* out) { *out << rendering.expected; }

class RenderingTest : public testing::TestWithParam<RenderingCase> {};

TEST_P(RenderingTest, RendersAsReportsShowIt) {
  EXPECT_EQ(GetParam().rendered, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Integers, RenderingTest,
    testing::Values(RenderingCase{"zero", Render(0), "0"},
                    RenderingCase{"minus_one", Render(-1), "-1"},
                    RenderingCase{"long_long_min", Render(LLONG_MIN), "-9223372036854775808"},
                    RenderingCase{"int_max", Render(2147483647), "2147483647"},
                    RenderingCase{"unsigned_long_long_max", Render(ULLONG_MAX),
                                  "18446744073709551615"},
                    RenderingCase{"unsigned_max", Render(4294967295u), "4294967295"}),
    test_support::RowName{});

// Bytes count as unsigned, so \xff is 255 and not -1. The length 4 is passed because the leading
// NUL would otherwise end the literal at once.
INSTANTIATE_TEST_SUITE_P(Bytes, RenderingTest,
                         testing::Values(RenderingCase{"empty", RenderBytes(""), "[]"},
                                         RenderingCase{"ascii", RenderBytes("no"), "[110, 111]"},
                                         RenderingCase{"nul_ff_cr_lf",
                                                       RenderBytes(std::string("\0\xff\r\n", 4)),
                                                       "[0, 255, 13, 10]"}),
                         test_support::RowName{});

// The number of U+FFFD depends on where a sequence stops being possible: e2 9c could still be
// completed, so the pair gives one; a0 is out of range after ed, so ed a0 80 gives three; c0
// starts no valid sequence, so c0 af gives two.
INSTANTIATE_TEST_SUITE_P(
    Texts, RenderingTest,
    testing::Values(
        RenderingCase{"empty", RenderText(""), R"("")"},
        RenderingCase{"plain", RenderText("No live agents."), R"("No live agents.")"},
        RenderingCase{"quotes", RenderText("say \"hi\""), R"("say \"hi\"")"},
        RenderingCase{"backslash", RenderText("C:\\tmp"), R"("C:\\tmp")"},
        RenderingCase{"line_breaks_and_tab", RenderText("a\nb\r\n\tc"), R"("a\nb\r\n\tc")"},
        RenderingCase{"nul", RenderText(std::string("\0", 1)), R"("\u{0}")"},
        RenderingCase{"escape_sequence", RenderText("\x1b[1m"), R"("\u{1b}[1m")"},
        RenderingCase{"delete", RenderText("\x7f"), R"("\u{7f}")"},
        // U+0085, a control character of its own in UTF-8.
        RenderingCase{"c1_control", RenderText("\xc2\x85"), R"("\u{85}")"},
        RenderingCase{"non_ascii", RenderText("caf\xc3\xa9 \xe2\x9c\x93"),
                      "\"caf\xc3\xa9 \xe2\x9c\x93\""},
        // Ill-formed UTF-8: each maximal ill-formed subpart becomes U+FFFD.
        RenderingCase{"ill_formed_byte",
                      RenderText("a\xff"
                                 "b"),
                      "\"a\xef\xbf\xbd"
                      "b\""},
        RenderingCase{"truncated_sequence", RenderText("\xe2\x9c"), "\"\xef\xbf\xbd\""},
        RenderingCase{"surrogate", RenderText("\xed\xa0\x80"),
                      "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        RenderingCase{"overlong", RenderText("\xc0\xaf"), "\"\xef\xbf\xbd\xef\xbf\xbd\""}),
    test_support::RowName{});

// "97, 97, ..." for `count` bytes 'a'.
std::string ValuesOfA(std::size_t count) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i) list += i == 0 ? "97" : ", 97";
  return list;
}

// Up to the bound a value is shown whole; beyond it, its head and tail.
TEST(RenderingTest, LongValuesShowHeadAndTailAroundWhatWasLeftOut) {
  const std::string bytes(kBytesShownWhole, 'a');
  EXPECT_EQ(RenderBytes(bytes), "[" + ValuesOfA(kBytesShownWhole) + "]");
  // Two bytes over the bound N: the first N/2 stay, two are left out, and the last N/2 are N/2 - 2
  // times 'a', then 'b' and 'c'. With N = 8 that would be four values, the marker, then 97, 97,
  // 98, 99.
  EXPECT_EQ(RenderBytes(bytes + "bc"), "[" + ValuesOfA(kBytesShownWhole / 2) +
                                           ", [... 2 bytes left out ...], " +
                                           ValuesOfA(kBytesShownWhole / 2 - 2) + ", 98, 99]");

  const std::string text(kTextShownWhole, 'a');
  const std::string half(kTextShownWhole / 2, 'a');
  EXPECT_EQ(RenderText(text), "\"" + text + "\"");
  // The line break counts as the one byte it is, not as the two characters it is shown as. Head
  // and tail are quoted separately.
  EXPECT_EQ(RenderText(text + "\n"),
            "\"" + half + "\" [... 1 bytes left out ...] \"" + half.substr(1) + "\\n\"");
  EXPECT_EQ(BoundedText(text), text);
  EXPECT_EQ(BoundedText(text + "z"),
            half + "\n[... 1 bytes left out ...]\n" + half.substr(1) + "z");
}

TEST(EqualityReportTest, WithMessage) {
  EXPECT_EQ(EqualityReport("exit code mismatch for list_empty", "1", "0"),
            "assertion `left == right` failed: exit code mismatch for list_empty\n"
            "  left: 1\n"
            " right: 0");
}

TEST(EqualityReportTest, WithoutMessage) {
  EXPECT_EQ(EqualityReport("", "[110]", "[111]"),
            "assertion `left == right` failed\n"
            "  left: [110]\n"
            " right: [111]");
}

// Takes a plain function pointer, so the lambdas passed in can capture nothing. An exception other
// than Failure passes through and fails the test.
std::string FailureOf(void (*check)()) {
  try {
    check();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "(no failure)";
}

TEST(AssertEqTest, EqualValuesPass) {
  EXPECT_NO_THROW(AssertEq(7, 7L));
  EXPECT_NO_THROW(AssertEq(0u, 0));
  EXPECT_NO_THROW(AssertBytesEq("ab", "ab"));
  EXPECT_NO_THROW(AssertTextEq("", ""));
}

TEST(AssertEqTest, UnequalIntegersReportBothSides) {
  EXPECT_EQ(FailureOf([] { AssertEq(1, 0, "exit code mismatch for list_empty"); }),
            "assertion `left == right` failed: exit code mismatch for list_empty\n"
            "  left: 1\n"
            " right: 0");
}

TEST(AssertEqTest, ComparesValuesAcrossSignedness) {
  // Converted to unsigned, -1 would equal 4294967295.
  EXPECT_EQ(FailureOf([] { AssertEq(-1, 4294967295u); }),
            "assertion `left == right` failed\n"
            "  left: -1\n"
            " right: 4294967295");
}

TEST(AssertEqTest, BytesDifferingOnlyInLengthFail) {
  EXPECT_EQ(FailureOf([] { AssertBytesEq("a\r\n", "a\n"); }),
            "assertion `left == right` failed\n"
            "  left: [97, 13, 10]\n"
            " right: [97, 10]");
  // The explicit length keeps the NUL in the left value; as a plain literal it would end at "a"
  // and equal the right one.
  EXPECT_EQ(FailureOf([] { AssertBytesEq(std::string("a\0", 2), "a"); }),
            "assertion `left == right` failed\n"
            "  left: [97, 0]\n"
            " right: [97]");
}

TEST(AssertEqTest, TextsAreQuoted) {
  EXPECT_EQ(FailureOf([] { AssertTextEq("a\n", "b", "status"); }),
            "assertion `left == right` failed: status\n"
            "  left: \"a\\n\"\n"
            " right: \"b\"");
}

TEST(FailTest, ThrowsTheMessageUnchanged) {
  EXPECT_EQ(FailureOf([] { Fail("Failed to read x: No such file or directory"); }),
            "Failed to read x: No such file or directory");
}

}  // namespace
}  // namespace harness
