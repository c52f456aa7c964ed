// Memory that grows at its end without copying what it holds, for buffers
// that may reach gigabytes: the system extends it in place or moves its pages
// to another address, never the bytes. One implementation per platform
// (growable_memory_linux.cpp, growable_memory_windows.cpp).
#pragma once

#include <cstddef>
#include <utility>

#include "base/memory_error.h"

namespace platform {

class GrowableMemory {
 public:
  GrowableMemory() = default;  // holds no memory
  GrowableMemory(GrowableMemory&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        capacity_(std::exchange(other.capacity_, 0)),
        reserved_(std::exchange(other.reserved_, 0)) {}
  GrowableMemory& operator=(GrowableMemory&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = std::exchange(other.data_, nullptr);
      capacity_ = std::exchange(other.capacity_, 0);
      reserved_ = std::exchange(other.reserved_, 0);
    }
    return *this;
  }
  GrowableMemory(const GrowableMemory&) = delete;
  GrowableMemory& operator=(const GrowableMemory&) = delete;
  ~GrowableMemory() { Release(); }

  // Null while nothing is held; may change when the memory grows.
  char* data() const { return data_; }
  // Bytes usable from data(): whole pages.
  std::size_t capacity() const { return capacity_; }

  // Makes at least `capacity` bytes usable, keeping the bytes held. Pages
  // that are never written cost no physical memory. Throws base::MemoryError when
  // the system refuses; what was held is then held unchanged.
  void GrowTo(std::size_t capacity);

 private:
  void Release() noexcept;

  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  // Address space held from data_: on Windows reserved ahead and committed
  // as the memory grows, elsewhere the same as capacity_.
  std::size_t reserved_ = 0;
};

}  // namespace platform
