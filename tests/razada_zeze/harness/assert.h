// How a case fails: by throwing Failure with its message. The Assert*Eq
// functions build the equality report:
//   assertion `left == right` failed: <message>
//     left: <left>
//    right: <right>
// Left is what the system under test did, right what was expected.
#pragma once

#include <concepts>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace harness {

// The kinds of failure, short stable words that reports give beside the
// message (the type of a JUnit failure), so that CI can sort failures
// without reading them.
inline constexpr std::string_view kAssertionFailure = "assertion";  // a check of the case failed
inline constexpr std::string_view kTimeoutFailure = "timeout";  // a child went past its time bound
inline constexpr std::string_view kExceptionFailure = "exception";  // the case threw something else
// A case that passes only by failing returned instead.
inline constexpr std::string_view kUnexpectedPassFailure = "unexpected_pass";

// Tool output in a message may hold NUL bytes: message() is the whole text,
// what() only what a C string can carry.
class Failure : public std::exception {
 public:
  // `kind`: one of the kinds above.
  explicit Failure(std::string message, std::string_view kind = kAssertionFailure)
      : message_(std::make_shared<const std::string>(std::move(message))), kind_(kind) {}
  const std::string& message() const noexcept { return *message_; }
  std::string_view kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return message_->c_str(); }

 private:
  std::shared_ptr<const std::string> message_;  // shared: copying must not throw
  std::string_view kind_;
};

[[noreturn]] void Fail(std::string message, std::string_view kind = kAssertionFailure);

// Values longer than these are shown as their head and tail around
// "[... N bytes left out ...]", so that a report stays readable and its size
// does not grow with the tool's output. Shorter values are shown whole.
inline constexpr std::size_t kTextShownWhole = 64 * 1024;
inline constexpr std::size_t kBytesShownWhole = 16 * 1024;

// A text for the end of a message ("..., got: " and the text): unchanged up
// to kTextShownWhole bytes, else its head and tail with the note on a line of
// its own between them.
std::string BoundedText(std::string_view text);

// Renderings used in equality reports: integers in decimal, byte sequences as
// [110, 111], texts as quoted strings with \" \\ \n \r \t escaped, other
// control characters as \u{1b} and ill-formed UTF-8 as U+FFFD. A long text is
// shown as "head" [... N bytes left out ...] "tail", a long byte sequence as
// [1, 2, [... N bytes left out ...], 9].
std::string Render(long long value);
std::string RenderUnsigned(unsigned long long value);
template <std::unsigned_integral T>
std::string Render(T value) {
  return RenderUnsigned(value);
}
std::string RenderBytes(std::string_view bytes);
std::string RenderText(std::string_view text);

// The equality report for already rendered sides; `message` may be empty.
std::string EqualityReport(std::string_view message, std::string_view left, std::string_view right);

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
