// Appending to a byte buffer.
#include "frame/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "base/cut_in_middle.h"
#include "base/hex_escape.h"

namespace frame {
namespace {

// Held on the heap up to this size: one page.
constexpr std::size_t kSmallCapacity = 4 * 1024;
// The first mapping: one pipe's worth, so that most longer outputs map once.
constexpr std::size_t kFirstCapacity = 64 * 1024;

// How much of a buffer a test's failure message shows whole.
constexpr std::size_t kPrintedWhole = 1024;

std::string Literal(std::string_view bytes) {
  std::string literal = "\"";
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      literal += "\\n";
    } else if (c == '"' || c == '\\') {
      literal += '\\';
      literal += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      literal += c;
    } else {
      base::AppendHexEscape(byte, literal);
    }
  }
  return literal + "\"";
}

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

void PrintTo(const ByteBuffer& buffer, std::ostream* out) {
  const base::MiddleCut cut = base::CutMiddle(buffer.view(), kPrintedWhole, false);
  *out << buffer.size() << (buffer.size() == 1 ? " byte: " : " bytes: ") << Literal(cut.head);
  if (!cut.whole()) *out << " " << base::LeftOutNote(cut.left_out) << " " << Literal(cut.tail);
}

}  // namespace frame
