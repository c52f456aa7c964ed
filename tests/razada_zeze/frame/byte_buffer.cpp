// Appending to a byte buffer.
#include "frame/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

namespace frame {
namespace {

// Held on the heap up to this size: one page.
constexpr std::size_t kSmallCapacity = 4 * 1024;
// The first mapping: one pipe's worth, so that most longer outputs map once.
constexpr std::size_t kFirstCapacity = 64 * 1024;

}  // namespace

void ByteBuffer::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (memory_.capacity() == 0 && bytes.size() <= kSmallCapacity - size_) {
    if (!small_) small_ = std::make_unique_for_overwrite<char[]>(kSmallCapacity);
    std::memcpy(small_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return;
  }
  if (bytes.size() > npos - size_) {
    throw base::MemoryError("cannot hold " + std::to_string(size_) + " + " +
                            std::to_string(bytes.size()) + " bytes");
  }
  if (size_ + bytes.size() > memory_.capacity()) {
    // Growing moves no bytes, but each growth is a system call: doubling
    // keeps them few. Capacity never written costs only address space.
    const std::size_t doubled = memory_.capacity() > npos / 2 ? npos : 2 * memory_.capacity();
    memory_.GrowTo(std::max({kFirstCapacity, doubled, size_ + bytes.size()}));
  }
  if (small_) {
    std::memcpy(memory_.data(), small_.get(), size_);
    small_.reset();
  }
  std::memcpy(memory_.data() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

std::ostream& operator<<(std::ostream& out, const ByteBuffer& buffer) {
  return out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

}  // namespace frame
