// How a case fails: by throwing Failure with its message. AssertEq builds the
// equality report:
//   assertion `left == right` failed: <message>
//     left: <left>
//    right: <right>
#pragma once

#include <concepts>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

class Failure : public std::runtime_error {
 public:
  explicit Failure(std::string message) : std::runtime_error(std::move(message)) {}
};

[[noreturn]] void Fail(std::string message);

// Renderings used in equality reports: integers in decimal, byte sequences as
// [110, 111], texts as quoted, escaped strings.
std::string Render(long long value);
std::string RenderBytes(std::string_view bytes);
std::string RenderText(std::string_view text);

// The equality report for already rendered sides; `message` may be empty.
std::string EqualityReport(std::string_view message, std::string_view left,
                           std::string_view right);

template <std::integral L, std::integral R>
void AssertEq(L left, R right, std::string_view message = {}) {
  if (left != right) Fail(EqualityReport(message, Render(left), Render(right)));
}

}  // namespace harness
