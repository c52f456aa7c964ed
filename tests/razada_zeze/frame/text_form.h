// The text form of a byte stream: UTF-8 decoding in which every maximal
// ill-formed subpart becomes U+FFFD, as the Unicode Standard recommends.
#pragma once

#include <string>
#include <string_view>

#include "frame/byte_buffer.h"

namespace frame {

// The bytes unchanged when they are well-formed UTF-8; otherwise each maximal
// ill-formed subpart replaced by U+FFFD (EF BF BD). Takes the memory of the
// text alone; when the system refuses it, throws base::MemoryError naming the size.
std::string TextForm(std::string_view bytes);

// The same for bytes the caller no longer needs: well-formed bytes become the
// text form as they are, in the same memory, without a copy.
ByteBuffer TextForm(ByteBuffer&& bytes);

// `text` (UTF-8) without the characters of the Unicode White_Space property at
// both ends. The byte-order mark U+FEFF is not white space.
std::string_view TrimWhiteSpace(std::string_view text);

}  // namespace frame
