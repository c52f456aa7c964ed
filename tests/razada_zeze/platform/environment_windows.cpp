// Read from the process's own environment block, where SetEnvironmentVariableW
// writes and from which children inherit, not from the C runtime's copy.
#include <windows.h>

#include <string>

#include "platform/environment.h"
#include "platform/utf16_windows.h"

namespace platform {

std::optional<std::string> EnvironmentValue(const char* name) {
  const std::optional<std::wstring> wide_name = Utf16FromUtf8(name);
  if (!wide_name) return std::nullopt;
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    // Too small: `length` is the size needed, its final NUL included.
    if (length >= value.size()) {
      value.resize(length);
      continue;
    }
    value.resize(length);
    std::optional<std::string> text = Utf8FromUtf16(value);
    if (!text) {
      throw UnrepresentableValue("the environment variable " + std::string(name) +
                                 " is not valid UTF-16 (it holds an unpaired surrogate), so "
                                 "the suite cannot use it");
    }
    return text;
  }
}

}  // namespace platform
