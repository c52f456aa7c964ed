// Sandboxes copied before their removal (--save-sandboxes): a path at or
// beneath one is shown at the same place beneath its copy, so that a line of
// the case log to paste into a shell still works once the sandbox is gone.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace frame {

class MovedPaths {
 public:
  // From now on `sandbox` is shown as `copy`.
  void Add(std::string sandbox, std::string copy);
  // `path` as it is to be shown.
  std::string operator()(std::string_view path) const;

 private:
  std::vector<std::pair<std::string, std::string>> moved_;
};

}  // namespace frame
