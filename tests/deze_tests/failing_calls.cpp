/*
 * Builds restrictions that a process puts on itself before exec, so that chosen system calls fail
 * in the tool. FailCall turns a call number, an errno value and an optional argument pattern into
 * a seccomp filter, and the named functions supply those values; AsAnotherUser changes the user
 * and groups instead. A refused call is not carried out at all: a file whose removal fails stays,
 * and a descriptor whose close fails remains open.
 */
#include "failing_calls.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

namespace deze_tests {

#if defined(__x86_64__)

namespace {

// `syscall_number` fails with `error` when its argument `argument` has all
// of `required` flags and none of `excluded`; everything else is allowed.
bool FailCall(int syscall_number, int error, int argument = 0, unsigned required = 0,
              unsigned excluded = 0) {
  // The last two numbers of a jump count the instructions to skip on a match and on a mismatch, so
  // `1, 0` steps over the ALLOW that follows. With `required` and `excluded` both 0, the masked
  // value is 0, which equals `required`, and every use of the call fails.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(syscall_number), 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // The low half of the argument: flags fit in it.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
               static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * argument)),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, required | excluded),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, required, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// openat(directory, path, flags): flags are its third argument.
constexpr int kOpenFlags = 2;
// read(fd, buffer, count): the count is its third.
constexpr int kReadCount = 2;

}  // namespace

bool DirectoryOpensAreRefused() { return FailCall(SYS_openat, EACCES, kOpenFlags, O_DIRECTORY); }

bool FileOpensMeetALink() {
  return FailCall(SYS_openat, ELOOP, kOpenFlags, O_NONBLOCK, O_DIRECTORY);
}

bool FileOpensAreRefused() {
  return FailCall(SYS_openat, EACCES, kOpenFlags, O_NONBLOCK, O_DIRECTORY);
}

bool DirectoriesCannotBeMade() { return FailCall(SYS_mkdirat, ENOSPC); }

bool RemovalsFindNothing() { return FailCall(SYS_unlinkat, ENOENT); }

bool ClosesFailWithAnIoError() { return FailCall(SYS_close, EIO); }

bool ChunkReadsFailWithAnIoError() {
  constexpr unsigned kChunk = 64 * 1024;
  // The mask covers all 32 bits, so a count of exactly 65536 fails while a read of 832 bytes
  // passes.
  return FailCall(SYS_read, EIO, kReadCount, kChunk, ~kChunk);
}

bool OwnersAreRefused() { return FailCall(SYS_fchown, EPERM); }

bool OwnersFailWithAnIoError() { return FailCall(SYS_fchown, EIO); }

bool AsAnotherUserWhoseOwnersFailWithAnIoError() {
  return AsAnotherUser() && OwnersFailWithAnIoError();
}

#endif

bool AsAnotherUser() {
  // The groups must change before the user, since setuid gives up the root rights that the first
  // two calls need.
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

}  // namespace deze_tests
