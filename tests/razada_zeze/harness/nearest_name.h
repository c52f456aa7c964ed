// The case name a mistyped filter most likely meant, for the note that says
// the filter selects nothing.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "harness/test_case.h"

namespace harness {

// The name of `table` nearest to `pattern` when one is close enough to be
// what the person meant: with `exact`, a name that contains the pattern or
// lies within a third of its length in single-character edits; without, a
// name one of whose parts lies that close. Ties go to the name nearer as a
// whole, then to the one first in the table. Nothing when no name is close.
std::optional<std::string_view> NearestName(std::span<const TestCase> table,
                                            std::string_view pattern, bool exact);

}  // namespace harness
