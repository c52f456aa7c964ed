// The bytes of a document for the JSON parser, taken one chunk at a time
// from a source and handed on one byte at a time, so that an error can say
// at which line and column it lies without the text being kept in memory.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

namespace deze::live {

class CountingInput : public std::streambuf {
 public:
  // `next_chunk` returns the next bytes, empty at the end; it may throw,
  // and the exception reaches the parser's caller.
  explicit CountingInput(std::function<std::string_view()> next_chunk);

  // "line L, column C" of the byte at 1-based `position`, as the parser
  // counts: one of the last bytes handed on (the parser looks at most one
  // byte ahead).
  std::string Where(std::size_t position) const;

  // "line L, column C" of the last byte handed on.
  std::string WhereNow() const;

 private:
  int_type underflow() override;
  int_type uflow() override;
  bool Fill();

  // Counts over the first `bytes` bytes: the line the next byte is on, and
  // where that line starts.
  struct Spot {
    std::size_t bytes = 0;
    std::size_t line = 1;
    std::size_t line_start = 0;
  };
  static std::string Describe(const Spot& spot);

  std::function<std::string_view()> next_chunk_;
  std::string_view chunk_;
  std::size_t next_ = 0;
  std::array<Spot, 3> recent_{};  // after the last byte, the one before, ...
};

}  // namespace deze::live
