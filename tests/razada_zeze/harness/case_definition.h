// A case is defined once, where its body is, and listed once, in a table:
//
//   // In a file of cases, inside a namespace (the table's):
//   RZ_CASE(empty_list_exits_0) {
//     ... the body, with `context` (harness::RunContext&) ...
//   }
//
//   // In the table's header, one LISTED(name) line per case, in ascending
//   // byte order of the names, each line continued with a backslash:
//   #define MY_CASES(LISTED) LISTED(empty_list_exits_0) ...
//
//   // In the table's file, in the same namespace:
//   MY_CASES(RZ_DECLARE_LISTED_CASE)
//   constexpr auto kTable = std::to_array<harness::TestCase>({MY_CASES(RZ_CASE_ENTRY)});
//   static_assert(harness::InByteOrder<kTable>());
//
// The definition records the site of the name (file relative to the project
// root, line, column), so no one types it. The build refuses a table whose
// names are out of order (naming the two), a case listed but not defined
// (undefined reference to the case), and a case defined but not listed
// (undefined reference to NAME_listed_in_case_table), provided that every
// file of cases is linked whole (an object library, not an archive).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <source_location>
#include <string_view>
#include <utility>

#include "harness/run_context.h"
#include "harness/test_case.h"

namespace harness {
namespace case_definition {

// `file` (a __FILE__) relative to `root`, which must hold it.
consteval std::string_view BelowRoot(std::string_view file, std::string_view root) {
  if (!file.starts_with(root)) throw "a case is defined outside the project root";
  return file.substr(root.size());
}

inline constexpr int kMacroLength = sizeof("RZ_CASE(") - 1;

// The site of `name`, written as RZ_CASE(name) from `macro_column` on.
consteval SourceSite Site(std::string_view file, int line, int macro_column,
                          std::string_view name) {
  const int start = macro_column + kMacroLength;
  return {.file = BelowRoot(file, RZ_PROJECT_ROOT "/"),
          .start_line = line,
          .start_column = start,
          .end_line = line,
          .end_column = start + static_cast<int>(name.size())};
}

// A case's name as a template argument, so that the compiler names it in
// its message.
template <std::size_t N>
struct Name {
  char text[N + 1] = {};
  constexpr explicit Name(std::string_view name) { std::copy(name.begin(), name.end(), text); }
  constexpr std::string_view view() const { return {text, N}; }
};

template <Name Before, Name After>
struct CaseNamesInByteOrder {
  static_assert(Before.view() < After.view(),
                "the case table lists its cases in ascending byte order of their names, "
                "each once: the two names shown are not");
  static constexpr bool value = true;
};

template <const auto& table, std::size_t... index>
constexpr bool NeighboursInOrder(std::index_sequence<index...>) {
  return (CaseNamesInByteOrder<Name<table[index].name.size()>(table[index].name),
                               Name<table[index + 1].name.size()>(table[index + 1].name)>::value &&
          ...);
}

}  // namespace case_definition

// Whether `table` (a constant array of TestCase) lists its names in
// ascending byte order, each once; a pair out of order stops the build with
// both names.
template <const auto& table>
constexpr bool InByteOrder() {
  if constexpr (table.size() < 2) {
    return true;
  } else {
    return case_definition::NeighboursInOrder<table>(std::make_index_sequence<table.size() - 1>());
  }
}

// `table` sorted by name: for a table made of lists that are each in order.
template <std::size_t N>
constexpr std::array<TestCase, N> SortedByName(std::array<TestCase, N> table) {
  std::sort(table.begin(), table.end(),
            [](const TestCase& a, const TestCase& b) { return a.name < b.name; });
  return table;
}

}  // namespace harness

// Defines the case `case_name`; the body follows, as a function's, with
// `context` (harness::RunContext&) as its parameter.
#define RZ_CASE(case_name)                                                                         \
  extern const bool case_name##_listed_in_case_table;                                              \
  extern const bool* const case_name##_listing;                                                    \
  const bool* const case_name##_listing = &case_name##_listed_in_case_table;                       \
  void case_name(::harness::RunContext& context);                                                  \
  extern const ::harness::SourceSite case_name##_site;                                             \
  constinit const ::harness::SourceSite case_name##_site = ::harness::case_definition::Site(       \
      __FILE__, __LINE__, static_cast<int>(std::source_location::current().column()), #case_name); \
  void case_name(::harness::RunContext& context)

// For a table: makes the case `case_name`, defined with RZ_CASE, known here and
// marks it listed.
#define RZ_DECLARE_LISTED_CASE(case_name)              \
  void case_name(::harness::RunContext& context);      \
  extern const ::harness::SourceSite case_name##_site; \
  extern const bool case_name##_listed_in_case_table;  \
  const bool case_name##_listed_in_case_table = true;

// For a table: the entry of the case `case_name`, declared above with
// RZ_DECLARE_LISTED_CASE.
#define RZ_CASE_ENTRY(case_name) \
  ::harness::TestCase{.name = #case_name, .body = &case_name, .site = &case_name##_site},
