// --save-sandboxes: where the sandbox of a failing case is copied before it
// is removed. The harness names the place for the case running on a thread;
// the frame, which owns sandboxes, asks for it.
#pragma once

#include <filesystem>
#include <optional>

namespace harness {

// The copy's path for the case running on this thread: nothing when
// sandboxes are not saved, outside a case, or on another thread.
std::optional<std::filesystem::path> SandboxCopyPath();

// While it lives, SandboxCopyPath on this thread gives `copy`.
class SandboxSavingScope {
 public:
  explicit SandboxSavingScope(std::filesystem::path copy);
  ~SandboxSavingScope();
  SandboxSavingScope(const SandboxSavingScope&) = delete;
  SandboxSavingScope& operator=(const SandboxSavingScope&) = delete;

  friend std::optional<std::filesystem::path> SandboxCopyPath();

 private:
  std::filesystem::path copy_;
  SandboxSavingScope* previous_;
};

}  // namespace harness
