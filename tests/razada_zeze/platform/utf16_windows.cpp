/*
 * Converts text between UTF-8 and UTF-16 through the Windows API. Each direction makes two calls:
 * the first only measures the result, the second fills a string of exactly that size. Ill-formed
 * input yields nothing rather than replacement characters.
 */
#include "platform/utf16_windows.h"

#include <windows.h>

#include <climits>

namespace platform {

std::optional<std::wstring> Utf16FromUtf8(std::string_view text) {
  // The API fails on a length of zero. Answering empty text here means that a zero from the
  // measuring call below can only be a failure.
  if (text.empty()) return std::wstring();
  if (text.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int wide_length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (wide_length == 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), wide_length);
  return wide;
}

std::optional<std::string> Utf8FromUtf16(std::wstring_view text) {
  if (text.empty()) return std::string();
  // The API takes lengths as int, so a longer text would not survive the cast below.
  if (text.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int narrow_length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length,
                                                nullptr, 0, nullptr, nullptr);
  if (narrow_length == 0) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(narrow_length), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, narrow.data(),
                      narrow_length, nullptr, nullptr);
  return narrow;
}

}  // namespace platform
