// Splitting the selected cases among several processes: shard INDEX of TOTAL
// runs the cases whose position in the selection, counted from 0, leaves the
// remainder INDEX when divided by TOTAL.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "harness/test_case.h"

namespace harness {

struct Shard {
  std::size_t index = 0;
  std::size_t total = 1;
};

// Reads the two numbers of a shard, checking that TOTAL is at least 1 and
// INDEX below it. `index_name` and `total_name` name them in the UsageError.
Shard MakeShard(std::string_view index_text, std::string_view total_text,
                std::string_view index_name, std::string_view total_name);

// "INDEX/TOTAL", as --shard takes it.
Shard ParseShardOption(std::string_view text);

std::vector<const TestCase*> CasesOfShard(const std::vector<const TestCase*>& selected,
                                          Shard shard);

}  // namespace harness
