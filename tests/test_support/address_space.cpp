/*
 * Limits the process's address space to slightly more than its present size, so that large
 * allocations fail.
 */
#include "address_space.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace test_support {

bool CapAddressSpace(std::size_t spare) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const rlim_t cap = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + spare;
  // The hard limit drops along with the soft one, so an unprivileged process cannot raise the cap
  // again.
  const rlimit limit{cap, cap};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace test_support
