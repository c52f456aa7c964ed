// Running a test's code with little memory to spare (POSIX).
#pragma once

#include <cstddef>

namespace test_support {

// Caps this process's address space at what it holds now plus `spare`
// bytes. Returns false when the system refuses the cap.
bool CapAddressSpace(std::size_t spare);

}  // namespace test_support
