// File systems without an exclusive rename or without hard links (FAT,
// exFAT, some network file systems), stood in for by a system-call filter
// that answers as they do. Each function is for Invocation::restrict_child
// (or a forked child): it narrows the calling process and what it execs.
// x86-64 only.
#pragma once

#include <chrono>

#include <gtest/gtest.h>

namespace deze_tests {

#if defined(__x86_64__)

// renameat2 fails with EINVAL, as where there is no RENAME_NOREPLACE.
bool WithoutExclusiveRename();
// And link and linkat fail with EPERM, as FAT answers.
bool WithoutExclusiveRenameOrHardLinks();

// Holds the rename of a child run under the filter of
// WithoutExclusiveRenameOrHardLinks until the test lets it go, so that a
// test can act at the moment between a writer's last check and its rename.
// One gate at a time; its child must be started while it lives.
class RenameGate {
 public:
  RenameGate();
  ~RenameGate();  // a rename still held fails (ENOSYS): nothing hangs
  RenameGate(const RenameGate&) = delete;
  RenameGate& operator=(const RenameGate&) = delete;

  // For Invocation::restrict_child: the filter, its renames held at the gate.
  static bool InstallInChild();

  // Waits until the child is held in its first rename.
  ::testing::AssertionResult WaitForRename(std::chrono::milliseconds bound);
  // Lets the held rename go on.
  void Release();

 private:
  int test_end_ = -1;
  int listener_ = -1;
  unsigned long long held_ = 0;  // the notification's id
};

#endif

}  // namespace deze_tests
