#include "cases/case_steps.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "base/file_io.h"
#include "frame/text_form.h"
#include "frame/tool.h"
#include "harness/assert.h"
#include "platform/sandbox_file.h"

namespace cases {
namespace {

[[noreturn]] void FailOn(std::string_view action, const std::filesystem::path& path,
                         std::string_view cause) {
  harness::Fail(std::string(action) + " " + path.string() + ": " + std::string(cause));
}

}  // namespace

frame::Command ToolCommand(const std::filesystem::path& sandbox_home,
                           std::initializer_list<std::string_view> args) {
  frame::Command command = frame::BaseCommand(sandbox_home);
  for (std::string_view arg : args) command.args.emplace_back(arg);
  return command;
}

std::filesystem::path RepoDirectory(const std::filesystem::path& sandbox_home) {
  return sandbox_home / "repo";
}

void CreateDirectories(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) FailOn("cannot create directory", directory, error.message());
}

void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
  try {
    base::WriteFileBytes(file, bytes);
  } catch (const std::system_error& error) {
    FailOn("cannot write", file, error.code().message());
  }
}

std::optional<std::string> ReadUtf8SandboxFile(const std::filesystem::path& sandbox_home,
                                               const std::filesystem::path& relative) {
  const std::filesystem::path file = sandbox_home / relative;
  std::string bytes;
  try {
    bytes = platform::ReadSandboxFile(sandbox_home, relative);
  } catch (const platform::SandboxReadError& error) {
    if (error.missing()) return std::nullopt;
    FailOn("cannot read", file, error.what());
  }
  // The text form differs from the bytes exactly when some part is ill-formed.
  if (frame::TextForm(bytes) != bytes) {
    FailOn("cannot read", file, "stream did not contain valid UTF-8");
  }
  return bytes;
}

void RequireContains(std::string_view text, std::string_view fragment,
                     std::string_view message_before_text) {
  // Skips ahead by what the last byte compared allows, where a plain find
  // tries the fragment at every occurrence of its first byte: four times
  // slower on a stream of typical text.
  const std::boyer_moore_horspool_searcher searcher(fragment.begin(), fragment.end());
  if (!fragment.empty() && std::search(text.begin(), text.end(), searcher) == text.end()) {
    harness::Fail(std::string(message_before_text) + harness::BoundedText(text));
  }
}

}  // namespace cases
