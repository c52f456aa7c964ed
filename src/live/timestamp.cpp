/*
 * Parses fixed-width UTC text into a time point and words an age as a phrase. Parsing checks the
 * shape before the ranges, so the field reader meets only digits.
 */
#include "live/timestamp.h"

namespace deze::live {
namespace {

// The decimal field text[offset, offset + width), already known to be digits.
int FieldAt(std::string_view text, std::size_t offset, std::size_t width) {
  int value = 0;
  for (const char digit : text.substr(offset, width)) value = value * 10 + (digit - '0');
  return value;
}

std::string CountOf(long long count, std::string_view unit) {
  return std::to_string(count) + " " + std::string(unit) + (count == 1 ? "" : "s") + " ago";
}

}  // namespace

std::optional<std::chrono::sys_seconds> ParseUtcTimestamp(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  // Equal lengths keep every index and field offset below in bounds.
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' in the shape accepts any digit; other characters must match exactly, so a space
    // instead of 'T' fails.
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  const std::chrono::year_month_day date{
      std::chrono::year{FieldAt(text, 0, 4)},
      std::chrono::month{static_cast<unsigned>(FieldAt(text, 5, 2))},
      std::chrono::day{static_cast<unsigned>(FieldAt(text, 8, 2))}};
  const int hour = FieldAt(text, 11, 2);
  const int minute = FieldAt(text, 14, 2);
  const int second = FieldAt(text, 17, 2);
  // Checked before the conversion to sys_days, which would roll 2026-02-30 over to March 2. A leap
  // second, :60, is refused too.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return std::chrono::sys_days{date} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
         std::chrono::seconds{second};
}

std::string DescribeAge(std::chrono::seconds age) {
  using std::chrono::duration_cast;
  if (age < std::chrono::minutes{1}) return "less than a minute ago";
  if (age < std::chrono::hours{1})
    return CountOf(duration_cast<std::chrono::minutes>(age).count(), "minute");
  // The cast truncates: 7199 seconds gives "1 hour ago".
  if (age < std::chrono::days{1})
    return CountOf(duration_cast<std::chrono::hours>(age).count(), "hour");
  return CountOf(duration_cast<std::chrono::days>(age).count(), "day");
}

}  // namespace deze::live
