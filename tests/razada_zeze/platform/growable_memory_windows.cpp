// Growable memory on Windows: address space reserved once, generously, and
// committed page by page as the memory grows, so that it never moves.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/growable_memory.h"
#include "platform/system_message_windows.h"

namespace platform {
namespace {

// The share of the process's free address space that one reservation may
// take, so that many buffers at once still leave most of it free.
constexpr std::uint64_t kAddressSpaceShare = 256;

std::size_t PageSize() {
  static const std::size_t page_size = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<std::size_t>(info.dwPageSize);
  }();
  return page_size;
}

// How much address space a buffer reserves when it first grows: what the
// system can commit at most, since no buffer can hold more than that, but
// no more than a small share of the free address space. Reserving costs no
// memory, only address space.
std::size_t ReservationSize(std::size_t at_least) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  std::uint64_t size = at_least;
  if (GlobalMemoryStatusEx(&status)) {
    size = std::max<std::uint64_t>(
        size, std::min(status.ullTotalPageFile, status.ullAvailVirtual / kAddressSpaceShare));
  }
  const std::size_t granularity = 64 * 1024;  // of reservations
  size = std::min<std::uint64_t>(size, SIZE_MAX - granularity);
  return static_cast<std::size_t>((size + granularity - 1) / granularity * granularity);
}

[[noreturn]] void ThrowLastError(const char* what, std::size_t bytes) {
  throw base::MemoryError(std::string("cannot ") + what + " " + std::to_string(bytes) +
                          " bytes of memory: " + SystemMessage(GetLastError()));
}

}  // namespace

void GrowableMemory::GrowTo(std::size_t capacity) {
  if (capacity <= capacity_) return;
  const std::size_t page = PageSize();
  if (capacity > SIZE_MAX - page) {
    throw base::MemoryError("cannot commit " + std::to_string(capacity) + " bytes of memory");
  }
  const std::size_t size = (capacity + page - 1) / page * page;
  if (data_ == nullptr) {
    const std::size_t reservation = ReservationSize(size);
    void* base = VirtualAlloc(nullptr, reservation, MEM_RESERVE, PAGE_NOACCESS);
    if (base == nullptr) ThrowLastError("reserve", reservation);
    data_ = static_cast<char*>(base);
    reserved_ = reservation;
  }
  // The reservation is at least what the system could commit when it was
  // made; only a commit limit raised since then comes this far.
  if (size > reserved_) {
    throw base::MemoryError("cannot commit " + std::to_string(size) + " bytes of memory: only " +
                            std::to_string(reserved_) + " bytes of address space were reserved");
  }
  if (VirtualAlloc(data_ + capacity_, size - capacity_, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    ThrowLastError("commit", size);
  }
  capacity_ = size;
}

void GrowableMemory::Release() noexcept {
  if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
  data_ = nullptr;
  capacity_ = 0;
  reserved_ = 0;
}

}  // namespace platform
