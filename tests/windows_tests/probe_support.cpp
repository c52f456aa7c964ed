/*
 * Starts the probe child and turns its output back into texts and byte patterns that tests can
 * compare. Paths pass between UTF-8 text and std::filesystem as char8_t, which keeps the code page
 * out of it. ScopedEnv saves, sets and restores a variable of the whole process, so objects for
 * one name have to end in reverse order.
 */
#include "probe_support.h"

#include <windows.h>

#include <utility>

namespace windows_tests {

const std::string& ProbePath() {
  static const std::string path = WINDOWS_TESTS_PROBE;
  return path;
}

frame::Command ProbeCommand(std::vector<std::string> args) {
  frame::Command command;
  command.program = ProbePath();
  command.args = std::move(args);
  return command;
}

std::vector<std::string> Records(std::string_view output, std::string_view kind) {
  const std::string prefix = std::string(kind) + ":";
  std::vector<std::string> texts;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\0', start);
    // A last record without its NUL still counts, up to the end of the output.
    if (end == std::string_view::npos) end = output.size();
    const std::string_view record = output.substr(start, end - start);
    if (record.starts_with(prefix)) texts.emplace_back(record.substr(prefix.size()));
    start = end + 1;
  }
  return texts;
}

std::string ProbePattern(long count) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(count));
  // The values run from 0 to 250 and start again, so byte 251 is 0. The period does not divide a
  // power of two, so a lost block of such a size shifts the pattern and shows.
  for (long i = 0; i < count; ++i) bytes += static_cast<char>(i % 251);
  return bytes;
}

std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  return (a / "").lexically_normal() == (b / "").lexically_normal();
}

ScopedEnv::ScopedEnv(std::wstring name, const wchar_t* value) : name_(std::move(name)) {
  // Without a buffer the call returns the size including the NUL: 0 when unset, 1 when empty.
  const DWORD length = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
  had_value_ = length > 0;
  if (had_value_) {
    old_value_.resize(length);
    // This call returns the length without the NUL, so "abc" takes 4 characters and is then cut to
    // 3.
    old_value_.resize(GetEnvironmentVariableW(name_.c_str(), old_value_.data(), length));
  }
  SetEnvironmentVariableW(name_.c_str(), value);
}

ScopedEnv::~ScopedEnv() {
  SetEnvironmentVariableW(name_.c_str(), had_value_ ? old_value_.c_str() : nullptr);
}

}  // namespace windows_tests
