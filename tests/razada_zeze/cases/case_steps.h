// Steps that several cases share: preparing files in the sandbox, building
// the command to run, and searching the tool's output. Each step that fails
// ends the case (harness::Fail) with the path and the cause.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "frame/process.h"

namespace cases {

// The base command for `sandbox_home` with `args` appended after "live".
frame::Command ToolCommand(const std::filesystem::path& sandbox_home,
                           std::initializer_list<std::string_view> args);

// The directory `repo` directly beneath the sandbox home; the fork and
// pick-spec cases run the tool in it.
std::filesystem::path RepoDirectory(const std::filesystem::path& sandbox_home);

// Creates `directory` with every missing parent.
void CreateDirectories(const std::filesystem::path& directory);

// Creates or empties `file` and writes exactly `bytes` into it.
void WriteFile(const std::filesystem::path& file, std::string_view bytes);

// The file `relative` beneath the sandbox home as the tool left it, which
// must be a regular file of well-formed UTF-8 (platform::ReadSandboxFile); nothing
// when no entry stands on the path. Whatever else stands there ends the case
// with the path and what it is.
std::optional<std::string> ReadUtf8SandboxFile(const std::filesystem::path& sandbox_home,
                                               const std::filesystem::path& relative);

// Ends the case with `message_before_text` followed by `text` unless `text`
// holds `fragment` (exact, case-sensitive, anywhere). A text too long to read
// is shown as its head and tail (harness::BoundedText).
void RequireContains(std::string_view text, std::string_view fragment,
                     std::string_view message_before_text);

}  // namespace cases
