// The fourteen cases of the suite, in ascending byte order of their names, as
// the harness registers them.
#pragma once

#include <array>

#include "harness/test_case.h"

extern const std::array<harness::TestCase, 14> kCases;
