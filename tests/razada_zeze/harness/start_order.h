// The order in which an iteration of a run starts its cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "harness/test_case.h"

namespace harness {

// Positions into `cases`, in the order iteration `iteration` (from 1) starts
// them: as given without a seed; with one, each case sorted by a key drawn
// from the seed, the iteration and the case's name alone. So a run of fewer
// cases with the same seed (the rerun of the failed ones) starts them in the
// order they had among all the others, and the order is the same on every
// platform and build.
std::vector<std::size_t> StartOrder(std::span<const TestCase* const> cases,
                                    std::optional<std::uint64_t> seed, int iteration);

// A seed for a run that was given none: a different one each time.
std::uint64_t RandomSeed();

}  // namespace harness
