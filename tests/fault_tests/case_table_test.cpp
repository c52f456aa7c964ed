// The case table: every attribute of every entry, and the source site of
// each case read back from the source file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "case_table.h"

namespace {

// Line `number` (counted from 1) of the file, or empty past its end.
std::string LineOf(const std::filesystem::path& file, int number) {
  std::ifstream stream(file);
  std::string line;
  // Each pass overwrites the line, so after the last pass it holds the requested one. A file that
  // cannot be opened ends the loop at once.
  for (int i = 0; i < number && std::getline(stream, line); ++i) {
  }
  // Reading past the end can leave the previous line in place, hence the test of the stream. A
  // last line without a line feed sets only the end-of-file flag and is still returned.
  return stream ? line : std::string();
}

TEST(CaseTable, EveryCaseIsAPlainIntegrationTestWithABody) {
  for (const harness::TestCase& entry : cases::kCaseTable) {
    SCOPED_TRACE(entry.name);
    EXPECT_FALSE(entry.ignored);
    EXPECT_TRUE(entry.ignore_message.empty());
    EXPECT_FALSE(entry.should_fail);
    EXPECT_EQ(entry.kind, harness::CaseKind::kIntegrationTest);
    EXPECT_NE(entry.body, nullptr);
  }
}

TEST(CaseTable, EachSiteNamesTheDefinitionOfItsCase) {
  for (const harness::TestCase& entry : cases::kCaseTable) {
    SCOPED_TRACE(entry.name);
    const harness::SourceSite& site = *entry.site;
    EXPECT_EQ(site.file.find('\\'), std::string_view::npos);
    EXPECT_EQ(site.end_line, site.start_line);
    // Columns count from 1 and the end is exclusive: golden_list_empty, 17 characters after
    // "RZ_CASE(", spans columns 9 to 26.
    ASSERT_EQ(site.end_column - site.start_column, static_cast<int>(entry.name.size()));

    const std::string line =
        LineOf(std::filesystem::path(PROJECT_ROOT) / site.file, site.start_line);
    // This must stop the test, because substr throws when its start lies past the end of the line,
    // as with an empty line from LineOf.
    ASSERT_GE(line.size(), static_cast<std::size_t>(site.end_column - 1)) << line;
    EXPECT_EQ(line.substr(site.start_column - 1, entry.name.size()), entry.name) << line;
    EXPECT_EQ(line, "RZ_CASE(" + std::string(entry.name) + ") {");
  }
}

TEST(CaseTable, BodiesAreDistinct) {
  std::vector<void (*)(harness::RunContext&)> bodies;
  for (const harness::TestCase& entry : cases::kCaseTable) bodies.push_back(entry.body);
  // Sorting brings equal pointers together, so one pass over neighbours finds a body registered
  // under two names.
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(std::adjacent_find(bodies.begin(), bodies.end()), bodies.end());
}

}  // namespace
