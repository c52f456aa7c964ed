/*
 * Asks Windows for the text of an error code, trims its end and converts it to UTF-8, falling back
 * to the bare number.
 */
#include "platform/system_message_windows.h"

#include <windows.h>

#include <memory>
#include <string_view>

#include "platform/utf16_windows.h"

namespace platform {
namespace {

struct LocalFreer {
  void operator()(wchar_t* buffer) const { LocalFree(buffer); }
};

}  // namespace

std::string SystemMessage(unsigned long error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // FormatMessageW allocated this buffer, so LocalFree must release it; on failure it stays null
  // with length 0, which gives an empty view and the numbered fallback.
  const std::unique_ptr<wchar_t, LocalFreer> owned(buffer);
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::optional<std::string> message = text.empty() ? std::nullopt : Utf8FromUtf16(text);
  return message ? *message : "system error " + std::to_string(error);
}

}  // namespace platform
