// File systems without an exclusive rename or without hard links (FAT,
// exFAT, some network file systems), stood in for by a system-call filter
// that answers as they do. Each function is for Invocation::restrict_child
// (or a forked child): it narrows the calling process and what it execs.
// x86-64 only.
#pragma once

namespace deze_tests {

#if defined(__x86_64__)

// renameat2 fails with EINVAL, as where there is no RENAME_NOREPLACE.
bool WithoutExclusiveRename();
// And link and linkat fail with EPERM, as FAT answers.
bool WithoutExclusiveRenameOrHardLinks();

#endif

}  // namespace deze_tests
