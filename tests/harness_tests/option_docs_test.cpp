// The suite's manual page, made from its option table.
#include "harness/option_docs.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/options.h"

namespace harness {
namespace {

// Each line of a help text is a line of the page, escaped for roff; a text
// that ends with a line feed ends there, without an empty line more.
TEST(ManualPageTest, EachLineOfAHelpTextIsALineOfThePage) {
  const OptionDoc options[] = {
      {.name = "--keep", .value_name = "DIR", .help = "keep what a failed case\nleft in DIR"},
      {.name = "--help", .short_name = "-h", .help = ".dot first, and a \\ backslash"}};
  const std::string page =
      ManualPage("demo_suite", "a demo", options, "  DEMO_HOME\n      where it works\n");
  ASSERT_NE(page.find(".SH OPTIONS\n"
                      ".TP\n\\fB\\-\\-keep\\fR \\fIDIR\\fR\nkeep what a failed case\nleft in DIR\n"
                      ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n\\&.dot first, and a \\e backslash\n"
                      ".SH ENVIRONMENT\n.nf\n  DEMO_HOME\n      where it works\n.fi\n"
                      ".SH EXIT STATUS\n"),
            std::string::npos)
      << page;
  EXPECT_NE(ManualPage("demo_suite", "a demo", {}, "").find(".SH ENVIRONMENT\n.nf\n.fi\n"),
            std::string::npos);
}

}  // namespace
}  // namespace harness
