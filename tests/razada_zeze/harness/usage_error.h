// A command line or runner environment the harness cannot accept; what()
// says why. The run ends with status 2.
#pragma once

#include <stdexcept>

namespace harness {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace harness
