// What both platforms' children share.
#include "platform/child_process.h"

#include <algorithm>

namespace platform {

int WaitMilliseconds(std::optional<RunClock::time_point> until) {
  if (!until) return -1;
  const RunClock::time_point now = RunClock::now();
  if (*until <= now) return 0;
  // With 0.2 ms left this gives 1; truncating to 0 would make the caller's wait loop spin until
  // the deadline.
  const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*until - now);
  // The cap applies before narrowing, so a distant deadline cannot overflow int.
  return static_cast<int>(std::min<long long>(remaining.count(), 1'000'000));
}

}  // namespace platform
