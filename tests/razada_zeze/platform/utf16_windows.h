// The suite's text is UTF-8; the Windows API speaks UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Nothing when `text` is not valid UTF-8.
std::optional<std::wstring> Utf16FromUtf8(std::string_view text);

// Nothing when `text` is not valid UTF-16 (an unpaired surrogate).
std::optional<std::string> Utf8FromUtf16(std::wstring_view text);

}  // namespace platform
