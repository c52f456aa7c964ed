// How a case fails: by throwing Failure with its message. The Assert*Eq
// functions build the equality report:
//   assertion `left == right` failed: <message>
//     left: <left>
//    right: <right>
// Left is what the system under test did, right what was expected.
#pragma once

#include <concepts>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace harness {

class Failure : public std::runtime_error {
 public:
  explicit Failure(std::string message) : std::runtime_error(std::move(message)) {}
};

[[noreturn]] void Fail(std::string message);

// Renderings used in equality reports: integers in decimal, byte sequences as
// [110, 111], texts as quoted strings with \" \\ \n \r \t escaped and other
// control characters as \u{1b}.
std::string Render(long long value);
std::string RenderUnsigned(unsigned long long value);
template <std::unsigned_integral T>
std::string Render(T value) {
  return RenderUnsigned(value);
}
std::string RenderBytes(std::string_view bytes);
std::string RenderText(std::string_view text);

// The equality report for already rendered sides; `message` may be empty.
std::string EqualityReport(std::string_view message, std::string_view left,
                           std::string_view right);

// Compares by value, also across signedness: -1 never equals 4294967295u.
template <std::integral L, std::integral R>
void AssertEq(L left, R right, std::string_view message = {}) {
  if (std::cmp_not_equal(left, right)) {
    Fail(EqualityReport(message, Render(left), Render(right)));
  }
}

// Byte sequences, equal when they have the same length and bytes.
void AssertBytesEq(std::string_view left, std::string_view right, std::string_view message = {});

// Texts (UTF-8), rendered as quoted strings in the report.
void AssertTextEq(std::string_view left, std::string_view right, std::string_view message = {});

}  // namespace harness
