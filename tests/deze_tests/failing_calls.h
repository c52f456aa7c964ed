// System calls that fail as the file system or the kernel would answer in a
// state a test cannot make on demand: a context swapped for a link between
// the tool's look and its open, a directory or file this user may not open,
// an owner the system refuses to set, a full disk. Each function is for
// Invocation::restrict_child: it narrows the calling process and what it
// execs. x86-64 only; AsAnotherUser needs root.
#pragma once

namespace deze_tests {

#if defined(__x86_64__)

// Opening a directory fails with EACCES.
bool DirectoryOpensAreRefused();
// Opening a file to read it (O_NONBLOCK, as the tool reads) fails with
// ELOOP, as when a symbolic link took the file's place, or with EACCES.
bool FileOpensMeetALink();
bool FileOpensAreRefused();
// Making a directory below another one (mkdirat) fails with ENOSPC.
bool DirectoriesCannotBeMade();
// Removing a file (unlinkat) fails with ENOENT, as when another process
// removed it first.
bool RemovalsFindNothing();
// close fails with EIO, as a file system that reports a deferred write
// error there (NFS) answers.
bool ClosesFailWithAnIoError();
// A read of 64 KiB, the tool's chunk, fails with EIO, as a disk that
// cannot give back a sector answers.
bool ChunkReadsFailWithAnIoError();
// fchown fails with EPERM, or with EIO.
bool OwnersAreRefused();
bool OwnersFailWithAnIoError();
// As AsAnotherUser, and fchown fails with EIO.
bool AsAnotherUserWhoseOwnersFailWithAnIoError();

#endif

// Runs as the user and group "nobody" (65534), without supplementary
// groups.
inline constexpr unsigned kNobody = 65534;
bool AsAnotherUser();

}  // namespace deze_tests
