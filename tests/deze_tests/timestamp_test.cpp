// The registry's times and the ages shown for them, at the edges of each
// field and unit: a clock cannot be held still for the binary at a
// boundary, so these are checked on the functions themselves.
#include "live/timestamp.h"

#include <gtest/gtest.h>

#include <chrono>

namespace deze_tests {
namespace {

using namespace std::chrono;
using deze::live::DescribeAge;
using deze::live::ParseUtcTimestamp;

TEST(Timestamp, EveryFieldIsCheckedAtItsEdges) {
  // The leap day belongs to 2024, which is divisible by 4; the same day in 2026 is among the
  // refused rows below. Years 0000 and 9999 are the least and greatest that four digits can write.
  const std::vector<std::string> valid = {
      "2026-05-10T00:00:00Z", "2026-05-10T23:59:59Z", "2024-02-29T12:00:00Z",
      "2026-12-31T12:00:00Z", "2026-01-01T12:00:00Z", "0000-01-01T00:00:00Z",
      "9999-12-31T23:59:59Z",
  };
  for (const std::string& text : valid) {
    EXPECT_TRUE(ParseUtcTimestamp(text).has_value()) << text;
  }
  // A refusal is an empty optional, not an exception. Second 60 is refused, so a leap second has
  // no valid form here. In "0:Z" the colon is the ASCII character just after '9': a digit check
  // with a loose upper bound would read it as ten and accept the row.
  const std::vector<std::string> invalid = {
      "2026-05-10T24:00:00Z",
      "2026-05-10T23:60:00Z",
      "2026-05-10T23:59:60Z",
      "2026-02-29T12:00:00Z",
      "2026-13-01T12:00:00Z",
      "2026-00-10T12:00:00Z",
      "2026-05-00T12:00:00Z",
      "2026-04-31T12:00:00Z",
      "2026-05-10t12:00:00Z",
      "2026-05-10T12:00:00z",
      "2026-05-10T12:00:00",
      "2026-05-10T12:00:00+00:00",
      "2026-05-10T12:00:00.5Z",
      "2026/05/10T12:00:00Z",
      "2026-05-10T12-00:00Z",
      "2026-05-1aT12:00:00Z",
      "2026-05-10T12:00:0:Z",
      " 2026-05-10T12:00:00Z",
      "",
  };
  for (const std::string& text : invalid) {
    EXPECT_FALSE(ParseUtcTimestamp(text).has_value()) << text;
  }
}

TEST(Timestamp, TheFieldsMakeTheInstant) {
  // An empty optional never equals a time, so a refused text fails these comparisons too.
  EXPECT_EQ(ParseUtcTimestamp("1970-01-01T00:00:00Z"), sys_seconds{});
  EXPECT_EQ(ParseUtcTimestamp("2026-05-10T14:03:07Z"),
            sys_days{2026y / May / 10} + hours{14} + minutes{3} + seconds{7});
  EXPECT_EQ(ParseUtcTimestamp("1999-12-31T23:59:59Z"), sys_days{2000y / January / 1} - seconds{1});
}

TEST(Timestamp, AnAgeIsShownInItsLargestWholeUnit) {
  // Units are cut, not rounded: 119 s / 60 gives 1 minute, and two days less a second, 172799 s /
  // 86400, gives 1 day. A negative age, from a time ahead of the clock, reads as the shortest one.
  // Days are the largest unit, so 400 days stay days.
  const std::vector<std::pair<seconds, std::string>> rows = {
      {-hours{1}, "less than a minute ago"},
      {seconds{0}, "less than a minute ago"},
      {seconds{59}, "less than a minute ago"},
      {seconds{60}, "1 minute ago"},
      {seconds{119}, "1 minute ago"},
      {seconds{120}, "2 minutes ago"},
      {minutes{59} + seconds{59}, "59 minutes ago"},
      {hours{1}, "1 hour ago"},
      {hours{2}, "2 hours ago"},
      {hours{23} + minutes{59}, "23 hours ago"},
      {days{1}, "1 day ago"},
      {days{2} - seconds{1}, "1 day ago"},
      {days{400}, "400 days ago"},
  };
  for (const auto& [age, text] : rows) {
    EXPECT_EQ(DescribeAge(age), text) << age.count() << " s";
  }
}

}  // namespace
}  // namespace deze_tests
