// Bytes that grow at their end without copying what came before: a child's
// output, however long, is read into one of these and handed on as it is.
// Read it like a std::string_view.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/growable_memory.h"

namespace frame {

class ByteBuffer {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  ByteBuffer() = default;
  // A copy of `bytes`.
  explicit ByteBuffer(std::string_view bytes) { Append(bytes); }
  ByteBuffer(ByteBuffer&& other) noexcept
      : small_(std::move(other.small_)),
        memory_(std::move(other.memory_)),
        size_(std::exchange(other.size_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    small_ = std::move(other.small_);
    memory_ = std::move(other.memory_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Throws base::MemoryError when the system refuses the memory; the bytes held
  // are then unchanged.
  void Append(std::string_view bytes);

  // Valid until the buffer grows or ends.
  std::string_view view() const { return {data(), size_}; }
  operator std::string_view() const { return view(); }

  const char* data() const { return small_ ? small_.get() : memory_.data(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size_; }

  std::size_t find(std::string_view bytes, std::size_t pos = 0) const {
    return view().find(bytes, pos);
  }
  bool starts_with(std::string_view bytes) const { return view().starts_with(bytes); }
  std::string_view substr(std::size_t pos, std::size_t count = npos) const {
    return view().substr(pos, count);
  }

  friend bool operator==(const ByteBuffer& buffer, std::string_view bytes) {
    return buffer.view() == bytes;
  }
  // The bytes unchanged.
  friend std::ostream& operator<<(std::ostream& out, const ByteBuffer& buffer);
  // For GoogleTest's failure messages: the size, then the bytes as a C string
  // literal writes them ("a\n\xff"), a long buffer's middle left out.
  friend void PrintTo(const ByteBuffer& buffer, std::ostream* out);

 private:
  // The bytes while they fit in kSmallCapacity (nearly every output does):
  // a mapping of their own would cost a system call to make, a page fault
  // to touch and a flush of the address space to unmap, far more than the
  // bytes are worth. Past that they move, once, into `memory_`.
  std::unique_ptr<char[]> small_;
  platform::GrowableMemory memory_;
  std::size_t size_ = 0;
};

}  // namespace frame
