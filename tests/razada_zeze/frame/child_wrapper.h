// For the runner's own tests: a way to stand between Run and the children it
// starts (platform/child_process.h), to make a stream fail or a reader late.
#pragma once

#include <functional>
#include <memory>

#include "platform/child_process.h"

namespace frame {

// While an object of this class lives, every child that Run starts is handed
// to `wrap`, and Run talks to what it returns. Set it up while no run is
// under way.
class ScopedChildWrapper {
 public:
  using Wrap = std::function<std::unique_ptr<platform::ChildProcess>(
      std::unique_ptr<platform::ChildProcess>)>;
  explicit ScopedChildWrapper(Wrap wrap);
  ~ScopedChildWrapper();
  ScopedChildWrapper(const ScopedChildWrapper&) = delete;
  ScopedChildWrapper& operator=(const ScopedChildWrapper&) = delete;
};

}  // namespace frame
