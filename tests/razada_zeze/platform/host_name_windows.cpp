#include "platform/host_name.h"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/utf16_windows.h"

namespace platform {

std::string HostName() {
  DWORD size = 0;
  // The first call says how much room the name needs, its NUL included.
  ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) return "";
  std::wstring name(size, L'\0');
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return "";
  name.resize(size);
  return Utf8FromUtf16(name).value_or("");
}

}  // namespace platform
