/*
 * Counts runs, failures and flaky passes per case, and words the counts as one line. Ignored
 * results leave before the map is touched, so they create no entry.
 */
#include "harness/case_tally.h"

#include <algorithm>

namespace harness {

void RunTally::Record(const CaseResult& result) {
  if (result.verdict == Verdict::kIgnored) return;
  CaseTally& tally = cases_[result.test_case];
  ++tally.runs;
  // A pass after a failed try counts as flaky, not as a failure.
  if (result.verdict == Verdict::kPassed && result.attempt > 1) ++tally.flaky;
  if (result.verdict != Verdict::kFailed) return;
  ++tally.failures;
  // Cases of two iterations may end out of order: keep the earliest.
  std::vector<int>& listed = tally.first_failed_iterations;
  // Inserting at the upper bound keeps the list ascending: 7 arriving after 2, 5, 9 gives 2, 5, 7,
  // 9. Past the limit the largest is dropped.
  listed.insert(std::upper_bound(listed.begin(), listed.end(), result.iteration), result.iteration);
  if (listed.size() > kListedIterations) listed.pop_back();
}

// Five runs with failures in iterations 1 and 4 and seed 7 end in "5 runs, 2 failed (iterations 1,
// 4; seed 7)". Without failures, the seed is left out.
std::string TallyLine(const TestCase& test_case, const CaseTally& tally,
                      std::optional<std::uint64_t> seed) {
  std::string line = std::string(test_case.name) + ": " + std::to_string(tally.runs) +
                     (tally.runs == 1 ? " run, " : " runs, ") + std::to_string(tally.failures) +
                     " failed";
  if (tally.flaky > 0) line += ", " + std::to_string(tally.flaky) + " flaky";
  if (tally.failures == 0) return line;
  line += tally.first_failed_iterations.size() == 1 ? " (iteration " : " (iterations ";
  for (std::size_t index = 0; index < tally.first_failed_iterations.size(); ++index) {
    if (index > 0) line += ", ";
    line += std::to_string(tally.first_failed_iterations[index]);
  }
  if (tally.failures > tally.first_failed_iterations.size()) line += ", ...";
  if (seed) line += "; seed " + std::to_string(*seed);
  return line + ")";
}

}  // namespace harness
