// Growable memory on Linux: an anonymous private mapping, grown with mremap,
// which may move the mapping to another address by moving its page tables,
// never its bytes, and backed by huge pages where the system allows.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/growable_memory.h"

namespace platform {
namespace {

std::size_t PageSize() {
  static const std::size_t page_size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page_size;
}

[[noreturn]] void ThrowMapError(std::size_t bytes, int error) {
  throw base::MemoryError("cannot map " + std::to_string(bytes) +
                          " bytes of memory: " + std::system_category().message(error));
}

}  // namespace

void GrowableMemory::GrowTo(std::size_t capacity) {
  if (capacity <= capacity_) return;
  const std::size_t page = PageSize();
  if (capacity > SIZE_MAX - page) ThrowMapError(capacity, ENOMEM);
  const std::size_t size = (capacity + page - 1) / page * page;
  void* grown = data_ == nullptr ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                 : ::mremap(data_, capacity_, size, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) ThrowMapError(size, errno);
  // Once the mapping spans whole 2 MiB pages, each first touch maps one of
  // those instead of 512 small ones: a page fault costs far more than the
  // copy into the page. Only a hint, and the mapping keeps it as it grows;
  // where the system has no transparent huge pages nothing changes.
  if (data_ == nullptr) ::madvise(grown, size, MADV_HUGEPAGE);
  data_ = static_cast<char*>(grown);
  capacity_ = size;
  reserved_ = size;
}

void GrowableMemory::Release() noexcept {
  if (data_ != nullptr) ::munmap(data_, reserved_);
  data_ = nullptr;
  capacity_ = 0;
  reserved_ = 0;
}

}  // namespace platform
