// Read from the process's own environment block, where SetEnvironmentVariableW
// writes and from which children inherit, not from the C runtime's copy.
#include <windows.h>

#include <string_view>

#include "frame/environment.h"
#include "frame/utf16_windows.h"

namespace frame {

std::optional<std::string> EnvironmentText(const char* name) {
  const std::optional<std::wstring> wide_name = Utf16FromUtf8(name);
  if (!wide_name) return std::nullopt;
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name->c_str(), value.data(),
                                                 static_cast<DWORD>(value.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    // Too small: `length` is the size needed, its final NUL included.
    if (length >= value.size()) {
      value.resize(length);
      continue;
    }
    value.resize(length);
    return Utf8FromUtf16(value);
  }
}

}  // namespace frame
