/*
 * Keeps views of the two ends of a long value and counts the bytes between them. The string form
 * joins those ends around a note of that count, while a value within the limit comes back
 * unchanged.
 */
#include "base/cut_in_middle.h"

namespace base {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

MiddleCut CutMiddle(std::string_view value, std::size_t limit, bool whole_characters) {
  if (value.size() <= limit) return {value, {}, 0};
  std::size_t head_end = limit / 2;
  // With 10 bytes and a limit of 5, the head ends at 2, the tail starts at 8 and 6 bytes go. Since
  // the size exceeds the limit, at least one byte is left out, which whole() relies on.
  std::size_t tail_start = value.size() - limit / 2;
  if (whole_characters) {
    // A character has at most three continuation bytes; a longer run is
    // ill-formed, and its text form replaces what is left of it.
    constexpr int kMaxContinuationBytes = 3;
    for (int step = 0;
         step < kMaxContinuationBytes && head_end > 0 && IsContinuationByte(value[head_end]);
         ++step) {
      --head_end;
    }
    // The size check comes first because a limit of 0 or 1 puts tail_start at the very end.
    for (int step = 0; step < kMaxContinuationBytes && tail_start < value.size() &&
                       IsContinuationByte(value[tail_start]);
         ++step) {
      ++tail_start;
    }
  }
  return {value.substr(0, head_end), value.substr(tail_start), tail_start - head_end};
}

std::string LeftOutNote(std::size_t count) {
  return "[... " + std::to_string(count) + " bytes left out ...]";
}

std::string CutInMiddle(std::string_view text, std::size_t limit) {
  const MiddleCut cut = CutMiddle(text, limit, true);
  if (cut.whole()) return std::string(text);
  std::string shown(cut.head);
  shown += "\n" + LeftOutNote(cut.left_out) + "\n";
  shown += cut.tail;
  return shown;
}

}  // namespace base
