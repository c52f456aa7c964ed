/*
 * Asks Windows for the executable's full path in a buffer that doubles until the path fits, then
 * returns the parent folder; a failed call throws with the system's error code.
 */
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/executable_folder.h"

namespace platform {

std::filesystem::path ExecutableFolder() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) {
      throw std::filesystem::filesystem_error(
          "cannot find the suite's own folder",
          std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    }
    // A name that fills the buffer may have been cut.
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name).parent_path();
    }
    // Room for 260 characters at first, then 520, then 1040.
    name.resize(name.size() * 2);
  }
}

}  // namespace platform
