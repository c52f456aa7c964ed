// A case of the suite as the harness knows it: plain data plus a function.
#pragma once

#include <string_view>

#include "harness/run_context.h"

namespace harness {

enum class CaseKind { kIntegrationTest };

// Where a case is defined in the project's source, for reports.
struct SourceSite {
  std::string_view file = {};  // relative to the project root, with forward slashes
  int start_line = 0;
  int start_column = 0;  // counted from 1: the first character of the name
  int end_line = 0;
  int end_column = 0;  // just past the last character of the name
};

// The site of a case made where no source file says (a test's own).
inline constexpr SourceSite kNoSite{};

struct TestCase {
  std::string_view name = {};
  // Passes by returning, fails by throwing harness::Failure.
  void (*body)(RunContext& context) = nullptr;
  const SourceSite* site = &kNoSite;
  bool ignored = false;
  std::string_view ignore_message = {};
  bool should_fail = false;
  CaseKind kind = CaseKind::kIntegrationTest;
};

}  // namespace harness
