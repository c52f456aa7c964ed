/*
 * Builds the shell command that reruns failed cases, in two steps. MakeRerunCommand makes the part
 * known before the run, and RerunLine adds what depends on the failures. The prefix ends without a
 * space, so each later piece brings its own.
 */
#include "harness/rerun_line.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "base/shell_word.h"
#include "platform/environment.h"

namespace harness {

RerunCommand MakeRerunCommand(std::span<const std::string_view> variables, std::string_view program,
                              const Options& options, std::optional<std::uint64_t> seed) {
  RerunCommand command;
  for (std::string_view name : variables) {
    const std::optional<std::string> value = platform::EnvironmentValue(std::string(name).c_str());
    if (value) command.prefix += std::string(name) + "=" + base::ShellWord(*value) + " ";
  }
  command.prefix += base::ShellWord(program);
  // Options at their defaults are left out, which keeps the line short without changing the rerun.
  if (options.timeout_seconds != kDefaultTimeoutSeconds) {
    command.prefix += " --timeout " + std::to_string(options.timeout_seconds);
  }
  if (options.max_output_bytes != kDefaultMaxOutputBytes) {
    command.prefix += " --max-output " + std::to_string(options.max_output_bytes);
  }
  if (options.test_threads)
    command.prefix += " --test-threads " + std::to_string(*options.test_threads);
  // The seed is spelled out because --shuffle alone would draw a new one and so another order.
  if (seed) command.prefix += " --shuffle --seed " + std::to_string(*seed);
  command.repeated = options.repeat > 1;
  return command;
}

std::string RerunLine(const RerunCommand& command, std::span<const CaseResult> failures) {
  std::string line = command.prefix;
  if (command.repeated) {
    // Iterations 1 to the last failed one start in the same order as they did.
    int last = 1;
    // Failures in iterations 2 and 5 give --repeat 5; failures in iteration 1 alone add nothing.
    for (const CaseResult& failure : failures) last = std::max(last, failure.iteration);
    if (last > 1) line += " --repeat " + std::to_string(last);
  }
  std::vector<const TestCase*> cases;
  for (const CaseResult& failure : failures) cases.push_back(failure.test_case);
  if (std::any_of(cases.begin(), cases.end(), [](const TestCase* c) { return c->ignored; })) {
    line += " --include-ignored";
  }
  // The selection points into the table, so pointer order is table order.
  std::sort(cases.begin(), cases.end(), std::less<const TestCase*>());
  cases.erase(std::unique(cases.begin(), cases.end()), cases.end());
  // Without --exact, a name contained in another case's name would select that case too.
  line += " --exact";
  for (const TestCase* test_case : cases) line += " " + base::ShellWord(test_case->name);
  return line;
}

}  // namespace harness
