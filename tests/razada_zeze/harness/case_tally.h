// How each case fared over the iterations of a run: counts, and the
// iterations of its first failures. Its size depends on the cases, never on
// how many iterations ran.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/case_result.h"
#include "harness/test_case.h"

namespace harness {

struct CaseTally {
  std::size_t runs = 0;
  std::size_t failures = 0;
  std::size_t flaky = 0;                     // runs that passed on a retry
  std::vector<int> first_failed_iterations;  // at most kListedIterations
};

// How many failed iterations a case's line names before it says "...".
inline constexpr std::size_t kListedIterations = 10;

class RunTally {
 public:
  // Counts a case that ran; ignored cases are not counted.
  void Record(const CaseResult& result);

  // Keyed by the case's place in the table (pointer order is table order).
  const std::map<const TestCase*, CaseTally>& cases() const { return cases_; }

 private:
  std::map<const TestCase*, CaseTally> cases_;
};

// "NAME: 1000 runs, 2 failed (iterations 17, 503; seed 8812)"; the seed only
// when the run was shuffled, the parenthesis only when the case failed;
// ", 3 flaky" after "failed" when runs passed on a retry.
std::string TallyLine(const TestCase& test_case, const CaseTally& tally,
                      std::optional<std::uint64_t> seed);

}  // namespace harness
