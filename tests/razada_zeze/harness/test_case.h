// A case of the suite as the harness knows it: plain data plus a function.
#pragma once

#include <string_view>

#include "harness/run_context.h"

namespace harness {

enum class CaseKind { kIntegrationTest };

// Where a case is declared in the project's source, for reports.
struct SourceSite {
  std::string_view file;  // relative to the project root
  int start_line;
  int start_column;  // counted from 1: the first character of the name
  int end_line;
  int end_column;  // just past the last character of the name
};

struct TestCase {
  std::string_view name;
  bool ignored;
  std::string_view ignore_message;
  SourceSite site;
  bool should_fail;
  CaseKind kind;
  // Passes by returning, fails by throwing harness::Failure.
  void (*body)(RunContext& context);
};

}  // namespace harness
