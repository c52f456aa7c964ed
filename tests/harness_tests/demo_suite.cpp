// A suite with one case for each way a case can end, run as a child by the
// harness's tests.
#include <array>
#include <stdexcept>

#include "harness/assert.h"
#include "harness/run_main.h"
#include "harness/test_case.h"

namespace {

using harness::RunContext;
using harness::SourceSite;
using harness::TestCase;

// The line the reports give a demo case, which the tests read back.
template <int line>
constexpr SourceSite kLine{
    .file = "tests/harness_tests/demo_suite.cpp", .start_line = line, .end_line = line};

constexpr TestCase Case(std::string_view name, const SourceSite* site, void (*body)(RunContext&),
                        bool ignored = false, std::string_view ignore_message = {},
                        bool should_fail = false) {
  return {.name = name,
          .body = body,
          .site = site,
          .ignored = ignored,
          .ignore_message = ignore_message,
          .should_fail = should_fail};
}

constexpr std::array kCases = {
    Case(
        "expected_failure_fails", &kLine<40>,
        [](RunContext&) { harness::Fail("failing as expected"); }, false, {}, true),
    Case("fails_by_assert_eq", &kLine<41>,
         [](RunContext& context) {
           context.Log("command: deze live list");
           context.Log("stderr: \"oops\"");
           harness::AssertEq(1, 0, "exit code mismatch for list_empty");
         }),
    Case("fails_by_fail", &kLine<42>,
         [](RunContext&) { harness::Fail("Failed to read golden: gone\nsecond line"); }),
    // Everything an XML or JSON report must escape or replace.
    Case("fails_with_markup", &kLine<48>,
         [](RunContext& context) {
           context.Log("log <b> & ]]> \x02 \xfe\r end");
           harness::Fail("bad <tag> & \"quote\" 'apostrophe' ]]> \x01 \xff\r\tend\nsecond line");
         }),
    Case(
        "ignored_case", &kLine<43>, [](RunContext&) {}, true, "needs a network"),
    Case("logs_and_passes", &kLine<44>,
         [](RunContext& context) { context.Log("a line from a passing case"); }),
    Case("passes", &kLine<45>, [](RunContext&) {}),
    Case("throws_non_exception", &kLine<46>, [](RunContext&) { throw 42; }),
    Case("throws_runtime_error", &kLine<47>,
         [](RunContext&) { throw std::runtime_error("runtime trouble"); }),
};

}  // namespace

int main(int argc, char** argv) { return harness::RunMain(kCases, argc, argv); }
