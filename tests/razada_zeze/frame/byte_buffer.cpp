// Appending to a byte buffer.
#include "frame/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

namespace frame {
namespace {

// The first growth: one pipe's worth, so that most outputs map once.
constexpr std::size_t kFirstCapacity = 64 * 1024;

}  // namespace

void ByteBuffer::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (memory_.capacity() - size_ < bytes.size()) {
    if (bytes.size() > npos - size_) {
      throw MemoryError("cannot hold " + std::to_string(size_) + " + " +
                        std::to_string(bytes.size()) + " bytes");
    }
    // Growing moves no bytes, but each growth is a system call: doubling
    // keeps them few. Capacity never written costs only address space.
    const std::size_t doubled = memory_.capacity() > npos / 2 ? npos : 2 * memory_.capacity();
    memory_.GrowTo(std::max({kFirstCapacity, doubled, size_ + bytes.size()}));
  }
  std::memcpy(memory_.data() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

std::ostream& operator<<(std::ostream& out, const ByteBuffer& buffer) {
  return out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

}  // namespace frame
