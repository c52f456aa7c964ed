// UTC timestamps as the agent registry writes them ("2026-05-10T14:00:00Z")
// and the relative ages shown to a person picking an agent.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace deze::live {

// Exactly "YYYY-MM-DDTHH:MM:SSZ" naming a real date and time; nullopt for
// anything else.
std::optional<std::chrono::sys_seconds> ParseUtcTimestamp(std::string_view text);

// "3 hours ago", "1 day ago", "less than a minute ago": the age in its
// largest whole unit up to days. A negative age (a clock ahead of ours)
// counts as none.
std::string DescribeAge(std::chrono::seconds age);

}  // namespace deze::live
