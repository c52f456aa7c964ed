// The environment of a child on Windows, as the block CreateProcessW takes
// with CREATE_UNICODE_ENVIRONMENT.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

using EnvironmentOverrides = std::vector<std::pair<std::wstring, std::wstring>>;

// `inherited` (a block as GetEnvironmentStringsW returns it) without the
// variables that `overrides` names, then the overrides: names compare
// without regard to letter case, as Windows compares them, so one copy of
// each reaches the child. Entries are "NAME=VALUE", each ended by a NUL,
// sorted by name without regard to case, and the block ends with one more
// NUL.
std::wstring EnvironmentBlock(const wchar_t* inherited, const EnvironmentOverrides& overrides);

}  // namespace platform
