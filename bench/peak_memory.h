// The peak resident memory of the calling process, for the drain benchmark.
#pragma once

#include <sys/resource.h>

#include <cstdio>

namespace bench {

// Prints "peak resident memory: <KiB> KiB" on standard error, the line that
// bench/run reads.
inline void ReportPeakResidentMemory() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) {
    std::perror("getrusage");
    return;
  }
  std::fprintf(stderr, "peak resident memory: %ld KiB\n", usage.ru_maxrss);
}

}  // namespace bench
