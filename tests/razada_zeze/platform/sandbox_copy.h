// Keeping a failed case's sandbox: a copy of its tree made just before the
// tree is removed, for a person to look at and rerun the tool in. The tree
// is the tool's work and not trusted, so the copy follows no link (a link is
// copied as a link), never opens a FIFO, device or socket (each is listed in
// the copy's SKIPPED file instead), stays on the sandbox's own file system,
// and stops at a bound on what it writes. The walk and the copying, one file
// per platform (sandbox_copy_linux.cpp, a visitor of the walk the removal
// shares, and sandbox_copy_windows.cpp); what each step costs and how it is
// listed, once (sandbox_copy_ledger.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace platform {

// What one copy may write: the bytes of files and link targets, each entry
// counted in whole 4 KiB blocks as a disk would hold it, so that a tree of
// countless empty files is bounded too.
inline constexpr std::uint64_t kSandboxCopyLimit = std::uint64_t{64} * 1024 * 1024;
inline constexpr std::uint64_t kSandboxCopyBlock = 4096;

// Directories deeper than this below the sandbox are listed, not copied: the
// copy holds its own directory open per level.
inline constexpr int kSandboxCopyDepth = 16;

// The name of the list, at the root of the copy, of what was not copied and
// why, one entry a line.
inline constexpr const char* kSkippedListName = "SKIPPED";

// What all the copies of one run may write together, counted as each copy's
// own bound counts; drawn on by copies on several threads at once.
class CopyAllowance {
 public:
  explicit CopyAllowance(std::uint64_t bytes) : bytes_(bytes), left_(bytes) {}

  // Takes `bytes` from what is left; false, taking nothing, when less is left.
  bool Take(std::uint64_t bytes);

  // Whether not even an entry's block is left: a copy would hold nothing.
  bool Spent() const { return left_.load() < kSandboxCopyBlock; }

  std::uint64_t bytes() const { return bytes_; }

 private:
  std::uint64_t bytes_;
  std::atomic<std::uint64_t> left_;
};

struct SandboxCopy {
  bool made = false;                 // the copy's root exists: what it holds is usable
  std::size_t entries = 0;           // entries copied
  std::uint64_t bytes = 0;           // counted as the bound counts them
  std::size_t skipped = 0;           // entries listed in SKIPPED
  bool limit_reached = false;        // the copy stopped at its own bound
  bool run_limit_reached = false;    // the copy stopped at its run's CopyAllowance
  std::optional<std::string> error;  // why the copy is missing or incomplete
};

// Copies the tree at `sandbox` to `copy`, which must not exist yet (its
// parent is created when missing), writing at most `limit` and drawing on
// `run` too when given. The regular files at the relative paths `first`
// ("a/b", with forward slashes) are copied before anything else, so that a
// copy cut short by a bound still holds them; each is reached one checked
// directory at a time like every other entry. Never throws for what it finds
// in the tree: the outcome says what happened.
SandboxCopy CopySandbox(const std::filesystem::path& sandbox, const std::filesystem::path& copy,
                        std::uint64_t limit = kSandboxCopyLimit, CopyAllowance* run = nullptr,
                        std::span<const std::string> first = {});

}  // namespace platform
