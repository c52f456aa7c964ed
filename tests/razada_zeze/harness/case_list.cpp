/*
 * Writes one line for each selected case, in the order of the selection.
 */
#include "harness/case_list.h"

#include <nlohmann/json.hpp>

namespace harness {

std::string CaseList(const Selection& selection, OutputFormat format) {
  std::string list;
  for (const TestCase* test_case : selection.cases) {
    if (format != OutputFormat::kJson) {
      list += std::string(test_case->name) + ": test\n";
      continue;
    }
    // ordered_json keeps the members in the order written here, and dump() without an indent keeps
    // each object on one line. Only this branch reads `site`.
    const nlohmann::ordered_json object = {{"name", test_case->name},
                                           {"ignored", test_case->ignored},
                                           {"file", test_case->site->file},
                                           {"line", test_case->site->start_line}};
    list += object.dump() + "\n";
  }
  return list;
}

}  // namespace harness
