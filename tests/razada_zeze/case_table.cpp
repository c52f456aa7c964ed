/*
 * Expands the one case list twice, for declarations and for the array, and checks its order at
 * build time.
 */
#include "case_table.h"

#include <array>

#include "harness/case_definition.h"

namespace cases {

RZ_CASE_TABLE(RZ_DECLARE_LISTED_CASE)

constexpr auto kTable = std::to_array<harness::TestCase>({RZ_CASE_TABLE(RZ_CASE_ENTRY)});
static_assert(harness::InByteOrder<kTable>());

const std::span<const harness::TestCase> kCaseTable = kTable;

}  // namespace cases
