// Names for the rows of a parametrized test, so that CTest lists each row by
// what it checks rather than by its place in the table.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace test_support {

// The name generator of a table whose rows have a `name` member (letters,
// digits and underscores, unique in the table).
struct RowName {
  template <typename Row>
  std::string operator()(const testing::TestParamInfo<Row>& info) const {
    return std::string(info.param.name);
  }
};

// The name generator of a table of numbers: "<prefix>_<number>".
struct NumberName {
  const char* prefix;
  template <typename Number>
  std::string operator()(const testing::TestParamInfo<Number>& info) const {
    return std::string(prefix) + "_" + std::to_string(info.param);
  }
};

}  // namespace test_support
