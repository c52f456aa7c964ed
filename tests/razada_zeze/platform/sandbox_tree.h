// The file-system work of a sandbox home, one implementation per platform:
// sandbox_tree_linux.cpp works relative to open directories and never follows
// a link (its removal is a visitor of the walk in tree_walk_linux.h);
// sandbox_tree_windows.cpp uses std::filesystem.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// Where setting up a sandbox stopped: the step ("create", "restrict access
// to", "write"), the entry it was working on and the system's error.
struct SetupFailure {
  std::string action;
  std::filesystem::path path;
  std::error_code error;
};

// Creates the directory `path`, calls `created` (which registers it for
// removal), makes it usable by its owner only, and writes `settings_text`
// into `.claude/settings.json` beneath it. A failure to create `path` itself
// (std::errc::file_exists: the name is taken) has made nothing; after
// `created` has run, what was made is the caller's to remove. Should
// `created` throw, the directory is removed and the exception passes on.
std::optional<SetupFailure> MakeSandboxTree(const std::filesystem::path& path,
                                            std::string_view settings_text,
                                            const std::function<void()>& created);

// Removes `path` and everything beneath it, however deep, with a bounded
// stack and a bounded number of open directories. A link is removed as a
// link, never what it points at; removal never crosses into another mount (a
// mount point inside stays, with what it holds) and changes nothing outside
// the tree; a directory of the tree its owner cannot write or search is
// opened up for its owner first. An entry that a writer adds meanwhile is
// taken in a second pass. Whatever resists stays, and the first failure
// comes back as "cannot remove <entry>: <the system's description>"; nothing
// when `path` is gone (also when it never existed).
std::optional<std::string> RemoveTree(const std::filesystem::path& path);

}  // namespace platform
