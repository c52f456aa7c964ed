// The names of the temporary files that publication writes beside their
// target (".<target name>.XXXXXX"), shared by both platforms, and which
// leftovers of them count as abandoned.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace deze::platform {

// A writer finishes within seconds and its file's modification time moves
// while it writes; a temporary file untouched for this long belongs to a run
// that was killed or crashed. Removing one whose writer somehow still lives
// costs only that writer's own publication (its rename fails), never
// anybody's data.
inline constexpr std::chrono::hours kAbandonedTemporaryAge{1};

// ".<target_name>." followed by six random letters and digits.
std::string TemporaryNameFor(std::string_view target_name);

// Whether `name` is exactly what a publication of a file named by `rule`
// leaves behind: "." + that name + "." + six letters or digits (a temporary
// file), or "." + that name + ".claim" or ".takeover" (a claim on the name,
// or the taking over of one).
bool IsLeftoverOfPublication(std::string_view name, const NameRule& rule);

}  // namespace deze::platform
