// The exception for memory the system refuses, wherever the suite asks for it.
#pragma once

#include <stdexcept>

namespace base {

// The system refused memory. what() names the size and the system's cause.
class MemoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace base
