// A suite with one case for each way a case can end, run as a child by the
// harness's tests.
#include <array>
#include <stdexcept>

#include "harness/assert.h"
#include "harness/run_main.h"
#include "harness/test_case.h"

namespace {

using harness::CaseKind;
using harness::RunContext;
using harness::TestCase;

constexpr TestCase Case(std::string_view name, int line, void (*body)(RunContext&),
                        bool ignored = false, std::string_view ignore_message = {},
                        bool should_fail = false) {
  return {.name = name,
          .body = body,
          .site = {.file = "tests/harness_tests/demo_suite.cpp",
                   .start_line = line,
                   .start_column = 4,
                   .end_line = line,
                   .end_column = 4 + static_cast<int>(name.size())},
          .ignored = ignored,
          .ignore_message = ignore_message,
          .should_fail = should_fail,
          .kind = CaseKind::kIntegrationTest};
}

constexpr std::array kCases = {
    Case(
        "expected_failure_fails", 40, [](RunContext&) { harness::Fail("failing as expected"); },
        false, {}, true),
    Case("fails_by_assert_eq", 41,
         [](RunContext& context) {
           context.Log("command: deze live list");
           context.Log("stderr: \"oops\"");
           harness::AssertEq(1, 0, "exit code mismatch for list_empty");
         }),
    Case("fails_by_fail", 42,
         [](RunContext&) { harness::Fail("Failed to read golden: gone\nsecond line"); }),
    // Everything an XML or JSON report must escape or replace.
    Case("fails_with_markup", 48,
         [](RunContext& context) {
           context.Log("log <b> & ]]> \x02 \xfe\r end");
           harness::Fail("bad <tag> & \"quote\" 'apostrophe' ]]> \x01 \xff\r\tend\nsecond line");
         }),
    Case(
        "ignored_case", 43, [](RunContext&) {}, true, "needs a network"),
    Case("logs_and_passes", 44,
         [](RunContext& context) { context.Log("a line from a passing case"); }),
    Case("passes", 45, [](RunContext&) {}),
    Case("throws_non_exception", 46, [](RunContext&) { throw 42; }),
    Case("throws_runtime_error", 47,
         [](RunContext&) { throw std::runtime_error("runtime trouble"); }),
};

}  // namespace

int main(int argc, char** argv) { return harness::RunMain(kCases, argc, argv); }
