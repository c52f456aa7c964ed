// Shared by the Windows runner's tests: the probe child, its reports, and
// the suite's environment for the length of a test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "frame/process.h"

namespace windows_tests {

// The windows_probe program built beside the tests.
const std::string& ProbePath();

frame::Command ProbeCommand(std::vector<std::string> args);

// The text of every record of `kind` that the probe reported, in order.
std::vector<std::string> Records(std::string_view output, std::string_view kind);

// The bytes that the probe writes for --out=N and --err=N.
std::string ProbePattern(long count);

// Paths and the suite's UTF-8 text, whatever the C runtime's code page.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8Of(const std::filesystem::path& path);

// Whether both name the same directory, with or without a final separator.
// (std::filesystem::equivalent fails here on a path with a final separator,
// which the temporary directory has.)
bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b);

// Sets a variable of this process's environment (the block that children
// inherit) for the lifetime of the object, then restores it. For
// single-threaded test set-up only.
class ScopedEnv {
 public:
  ScopedEnv(std::wstring name, const wchar_t* value);  // nullptr unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  bool had_value_ = false;
  std::wstring old_value_;
};

}  // namespace windows_tests
