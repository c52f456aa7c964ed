#include "platform/environment_block_windows.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string_view>

namespace platform {
namespace {

// A name may start with '=' (the hidden "=C:" entries that hold each
// drive's current directory), so its end is the first '=' after that.
std::wstring_view NameOf(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

// Ordinal, with letters compared as upper case, whatever the locale.
int CompareNames(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE);
}

bool IsOverridden(std::wstring_view name, const EnvironmentOverrides& overrides) {
  return std::any_of(overrides.begin(), overrides.end(), [name](const auto& override_entry) {
    return CompareNames(name, override_entry.first) == CSTR_EQUAL;
  });
}

}  // namespace

std::wstring EnvironmentBlock(const wchar_t* inherited, const EnvironmentOverrides& overrides) {
  std::vector<std::wstring> entries;
  for (const wchar_t* entry = inherited; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    if (!IsOverridden(NameOf(entry), overrides)) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + L"=" + value);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) {
                     return CompareNames(NameOf(a), NameOf(b)) == CSTR_LESS_THAN;
                   });

  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  // An empty block is two NULs all the same.
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

}  // namespace platform
