// Long values shortened for people to read: the head and the tail of the
// value around a note of how many bytes were left out. Used for the case log's
// streams and for the values in failure messages, whose size must not grow
// with the tool's output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The parts of a value of more than `limit` bytes that stay: its first and
// last limit/2 bytes. Whole when the value fits: then `head` is all of it.
struct MiddleCut {
  std::string_view head;
  std::string_view tail;
  std::size_t left_out = 0;

  bool whole() const { return left_out == 0; }
};

// With `whole_characters`, neither end splits a well-formed UTF-8 character
// (each end moves inward by at most three bytes).
MiddleCut CutMiddle(std::string_view value, std::size_t limit, bool whole_characters);

// "[... N bytes left out ...]"
std::string LeftOutNote(std::size_t count);

// `text` unchanged up to `limit` bytes; beyond that its head and tail, whole
// characters kept, with the note on a line of its own between them.
std::string CutInMiddle(std::string_view text, std::size_t limit);

}  // namespace base
