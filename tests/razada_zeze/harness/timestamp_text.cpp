/*
 * Formats a system-clock moment as fixed-width UTC text by splitting it into a calendar date and a
 * time of day.
 */
#include "harness/timestamp_text.h"

#include <cstdio>

namespace harness {

std::string UtcTimestamp(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  // The system clock counts UTC without leap seconds, as the calendar does.
  const auto milliseconds = floor<std::chrono::milliseconds>(moment);
  // Rounding toward the past keeps the time of day non-negative before 1970: -1 ms gives
  // 1969-12-31 and 23:59:59.999.
  const auto day = floor<days>(milliseconds);
  const year_month_day date(day);
  const hh_mm_ss time(milliseconds - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

}  // namespace harness
