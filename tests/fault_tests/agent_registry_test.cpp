// The registry texts and their timestamps, at fixed instants.
#include "cases/agent_registry.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

// sys_days counts days from the 1970 epoch in UTC, so the machine's time zone never shifts these
// instants. The sum has millisecond precision and converts implicitly to the clock's own tick,
// which must be at least that fine.
system_clock::time_point At(year_month_day date, hours h, minutes m, seconds s,
                            milliseconds fraction = milliseconds(0)) {
  return sys_days(date) + h + m + s + fraction;
}

TEST(RegistryTimestamp, WritesUtcToTheSecondDroppingTheFraction) {
  EXPECT_EQ(cases::RegistryTimestamp(At(2026y / May / 10, hours(14), minutes(0), seconds(0))),
            "2026-05-10T14:00:00Z");
  // Rounding to the nearest second would give :06 here. The one-digit month, day and time fields
  // also show the zero padding.
  EXPECT_EQ(cases::RegistryTimestamp(
                At(2031y / January / 2, hours(3), minutes(4), seconds(5), milliseconds(999))),
            "2031-01-02T03:04:05Z");
  // Rounding up would carry through every field and give 2000-01-01T00:00:00Z.
  EXPECT_EQ(cases::RegistryTimestamp(
                At(1999y / December / 31, hours(23), minutes(59), seconds(59), milliseconds(999))),
            "1999-12-31T23:59:59Z");
}

// The ids stand five days, three hours and one day before the given instant, in that order, and
// "last_used" names the most recent.
TEST(ThreeAgentRegistryText, FollowsTheClockAcrossYearEndAndLeapDay) {
  // 02:30 on 1 January: three hours back is the last day of the year before.
  EXPECT_EQ(
      cases::ThreeAgentRegistryText(At(2027y / January / 1, hours(2), minutes(30), seconds(7))),
      R"({"version":2,"ids":[)"
      R"({"id":"deployah","last_active":"2026-12-27T02:30:07Z"},)"
      R"({"id":"doyle","last_active":"2026-12-31T23:30:07Z"},)"
      R"({"id":"todlando","last_active":"2026-12-31T02:30:07Z"}],)"
      R"("last_used":"doyle"})");
  // 3 March of a leap year: five days back is 27 February.
  EXPECT_EQ(cases::ThreeAgentRegistryText(
                At(2028y / March / 3, hours(12), minutes(0), seconds(0), milliseconds(500))),
            R"({"version":2,"ids":[)"
            R"({"id":"deployah","last_active":"2028-02-27T12:00:00Z"},)"
            R"({"id":"doyle","last_active":"2028-03-03T09:00:00Z"},)"
            R"({"id":"todlando","last_active":"2028-03-02T12:00:00Z"}],)"
            R"("last_used":"doyle"})");
}

TEST(ThreeAgentRegistryText, Is203BytesForAnyFourDigitYear) {
  // The current time makes the text differ between runs, so only its length is checked: three
  // timestamps of 20 bytes and 143 bytes around them.
  EXPECT_EQ(cases::ThreeAgentRegistryText(system_clock::now()).size(), 203u);
  EXPECT_EQ(
      cases::ThreeAgentRegistryText(At(9999y / December / 31, hours(0), minutes(0), seconds(0)))
          .size(),
      203u);
}

TEST(OneAgentRegistryText, IsTheFixed93Bytes) {
  const std::string text = cases::OneAgentRegistryText();
  EXPECT_EQ(
      text,
      R"({"version":2,"ids":[{"id":"doyle","last_active":"2026-05-10T14:00:00Z"}],"last_used":"doyle"})");
  // Checked apart from the text, so an edit made to both the text and the literal above still
  // fails if it changes the length.
  EXPECT_EQ(text.size(), 93u);
}

}  // namespace
