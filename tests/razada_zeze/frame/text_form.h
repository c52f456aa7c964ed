// The text form of a byte stream: UTF-8 decoding in which every maximal
// ill-formed subpart becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace frame {

std::string TextForm(std::string_view bytes);

}  // namespace frame
