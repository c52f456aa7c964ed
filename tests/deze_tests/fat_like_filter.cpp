/*
 * Installs seccomp filters that make exclusive renames, and optionally hard links, fail, and can
 * pause a child inside a plain rename. For the pause, the child installs a filter with a listener
 * descriptor and sends that descriptor to the test over a socket pair; WaitForRename receives it
 * and then the held call, and Release lets the call proceed. RunDeze returns only after its child
 * has ended, so a test that combines the two has to wait and release from another thread.
 */
#include "fat_like_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace deze_tests {

#if defined(__x86_64__)

namespace {

constexpr unsigned kNoExclusiveRename = SECCOMP_RET_ERRNO | EINVAL;
constexpr unsigned kNoHardLinks = SECCOMP_RET_ERRNO | EPERM;

// renameat2 gets EINVAL, link and linkat `link_answer`, rename and renameat
// `rename_answer`; everything else is allowed.
bool InstallFilter(unsigned link_answer, unsigned rename_answer, int* listener) {
  // Here a match falls through to its own RET and a mismatch skips it (`0, 1`), so the comparisons
  // form a chain that ends in ALLOW.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kNoExclusiveRename),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, link_answer),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_link, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, link_answer),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, rename_answer),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rename, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, rename_answer),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  // With a listener requested, success returns a new descriptor rather than 0, so only a negative
  // result means failure.
  const long result =
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                listener != nullptr ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0, &filter);
  if (result < 0) return false;
  if (listener != nullptr) *listener = static_cast<int>(result);
  return true;
}

// The child's end of the gate's socket, inherited through fork.
int gate_child_end = -1;

bool WaitReadable(int fd, std::chrono::milliseconds bound) {
  pollfd polled{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&polled, 1, static_cast<int>(bound.count()));
    if (ready >= 0 || errno != EINTR) return ready > 0 && (polled.revents & POLLIN) != 0;
  }
}

}  // namespace

bool WithoutExclusiveRename() {
  return InstallFilter(SECCOMP_RET_ALLOW, SECCOMP_RET_ALLOW, nullptr);
}

bool WithoutExclusiveRenameOrHardLinks() {
  return InstallFilter(kNoHardLinks, SECCOMP_RET_ALLOW, nullptr);
}

RenameGate::RenameGate() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  test_end_ = ends[0];
  // Kept in a global because restrict_child is a plain function pointer: InstallInChild has no
  // object to read it from. It must be set before the fork for the child to inherit it.
  gate_child_end = ends[1];
}

RenameGate::~RenameGate() {
  if (listener_ >= 0) ::close(listener_);
  ::close(test_end_);
  ::close(gate_child_end);
  gate_child_end = -1;
}

// Hands the filter's listener to the test over the socket: system calls
// only, as before an exec.
bool RenameGate::InstallInChild() {
  int listener = -1;
  if (!InstallFilter(kNoHardLinks, SECCOMP_RET_USER_NOTIF, &listener)) return false;
  // Descriptors sent over a stream socket need at least one byte of ordinary data to travel with;
  // its value is not checked.
  char byte = 'g';
  iovec part{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &listener, sizeof(int));
  // The kernel holds its own reference to the sent listener, so the child can close its copy right
  // after. The test then owns the remaining one, and closing that ends the hold on a pending
  // rename.
  const bool sent = ::sendmsg(gate_child_end, &message, 0) == 1;
  ::close(listener);
  return sent;
}

::testing::AssertionResult RenameGate::WaitForRename(std::chrono::milliseconds bound) {
  // The listener arrives once; later calls skip this step and wait for the next rename.
  if (listener_ < 0) {
    if (!WaitReadable(test_end_, bound))
      return ::testing::AssertionFailure() << "the child never installed the gate";
    char byte = 0;
    iovec part{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(test_end_, &message, MSG_CMSG_CLOEXEC) != 1 || CMSG_FIRSTHDR(&message) == nullptr)
      return ::testing::AssertionFailure() << "no listener came from the child";
    std::memcpy(&listener_, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof(int));
  }
  // `bound` applies to each wait separately, so a first call with 1000 ms can take up to about
  // 2000 ms.
  if (!WaitReadable(listener_, bound))
    return ::testing::AssertionFailure()
           << "the child made no rename within " << bound.count() << " ms";
  // Must be zeroed: the kernel rejects a receive buffer that holds other values.
  seccomp_notif notification{};
  if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &notification) != 0)
    return ::testing::AssertionFailure() << "cannot receive the rename: " << std::strerror(errno);
  held_ = notification.id;
  return ::testing::AssertionSuccess();
}

void RenameGate::Release() {
  seccomp_notif_resp response{};
  response.id = held_;
  // CONTINUE makes the kernel carry out the original call, and it requires the response's error
  // and value to stay 0, as the initializer leaves them.
  response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  ::ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &response);
}

#endif

}  // namespace deze_tests
