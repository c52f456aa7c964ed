// The peak resident memory and page faults of the calling process, for the
// drain benchmark.
#pragma once

#include <sys/resource.h>

#include <cstdio>

namespace bench {

// Prints "peak resident memory: <KiB> KiB" and "minor page faults: <count>"
// on standard error, the lines that bench/run reads.
inline void ReportPeakResidentMemory() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) {
    std::perror("getrusage");
    return;
  }
  std::fprintf(stderr, "peak resident memory: %ld KiB\nminor page faults: %ld\n", usage.ru_maxrss,
               usage.ru_minflt);
}

}  // namespace bench
