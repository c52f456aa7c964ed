/*
 * Feeds a document to a parser byte by byte and counts lines as it goes. Fill fetches the next
 * chunk once the current one is used up, and uflow records the counts after each byte. Where
 * searches the last three records to place an error.
 */
#include "live/counting_input.h"

#include <utility>

namespace deze::live {

CountingInput::CountingInput(std::function<std::string_view()> next_chunk)
    : next_chunk_(std::move(next_chunk)) {}

bool CountingInput::Fill() {
  while (next_ == chunk_.size()) {
    chunk_ = next_chunk_();
    next_ = 0;
    if (chunk_.empty()) return false;
  }
  return true;
}

CountingInput::int_type CountingInput::underflow() {
  return Fill() ? traits_type::to_int_type(chunk_[next_]) : traits_type::eof();
}

// No get area is ever set, so every byte passes through here and is counted.
CountingInput::int_type CountingInput::uflow() {
  if (!Fill()) return traits_type::eof();
  const char byte = chunk_[next_++];
  recent_[2] = recent_[1];
  recent_[1] = recent_[0];
  Spot& now = recent_[0];
  ++now.bytes;
  if (byte == '\n') {
    ++now.line;
    now.line_start = now.bytes;
  }
  return traits_type::to_int_type(byte);
}

std::string CountingInput::Describe(const Spot& spot) {
  return "line " + std::to_string(spot.line) + ", column " +
         std::to_string(spot.bytes - spot.line_start + 1);
}

std::string CountingInput::Where(std::size_t position) const {
  const std::size_t before = position == 0 ? 0 : position - 1;
  for (const Spot& spot : recent_) {
    if (spot.bytes == before) return Describe(spot);
  }
  return Describe(recent_[0]);
}

std::string CountingInput::WhereNow() const { return Where(recent_[0].bytes); }

}  // namespace deze::live
