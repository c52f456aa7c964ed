// UTF-8 decoding with replacement of maximal ill-formed subparts.
#include "frame/text_form.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "base/memory_error.h"
#include "base/utf8.h"

namespace frame {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Code points with the Unicode White_Space property.
bool IsWhiteSpace(char32_t code_point) {
  return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20 || code_point == 0x85 ||
         code_point == 0xA0 || code_point == 0x1680 ||
         (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028 ||
         code_point == 0x2029 || code_point == 0x202F || code_point == 0x205F ||
         code_point == 0x3000;
}

// Hands `bytes` from `pos`, where an ill-formed part begins (or the end),
// to `append` piece by piece: each maximal ill-formed subpart replaced, and
// each well-formed run between them whole.
template <typename Append>
void DecodeFrom(std::string_view bytes, std::size_t pos, Append append) {
  while (pos < bytes.size()) {
    base::DecodeNext(bytes, &pos);  // skips the ill-formed part
    append(kReplacement);
    const std::size_t run = base::WellFormedPrefix(bytes.substr(pos));
    append(bytes.substr(pos, run));
    pos += run;
  }
}

}  // namespace

ByteBuffer TextForm(ByteBuffer&& bytes) {
  const std::size_t prefix = base::WellFormedPrefix(bytes);
  if (prefix == bytes.size()) return std::move(bytes);
  ByteBuffer text(bytes.substr(0, prefix));
  DecodeFrom(bytes, prefix, [&text](std::string_view piece) { text.Append(piece); });
  return text;
}

std::string TextForm(std::string_view bytes) {
  try {
    const std::size_t prefix = base::WellFormedPrefix(bytes);
    if (prefix == bytes.size()) return std::string(bytes);
    // Measured first, so that the text takes exactly its own size, once.
    std::size_t size = prefix;
    DecodeFrom(bytes, prefix, [&size](std::string_view piece) { size += piece.size(); });
    std::string text;
    text.reserve(size);
    text.append(bytes.substr(0, prefix));
    DecodeFrom(bytes, prefix, [&text](std::string_view piece) { text.append(piece); });
    return text;
  } catch (const std::bad_alloc&) {
    throw base::MemoryError("cannot hold the text form of " + std::to_string(bytes.size()) +
                            " bytes: " + std::system_category().message(ENOMEM));
  }
}

std::string_view TrimWhiteSpace(std::string_view text) {
  std::size_t first = text.size();  // start of the first other character
  std::size_t end = 0;              // end of the last other character
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t start = position;
    if (!IsWhiteSpace(base::DecodeNext(text, &position))) {
      first = std::min(first, start);
      end = position;
    }
  }
  return first < end ? text.substr(first, end - first) : std::string_view();
}

}  // namespace frame
