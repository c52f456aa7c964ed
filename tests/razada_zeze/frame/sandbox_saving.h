// Where a run keeps the sandboxes of its failed cases (--save-sandboxes): a
// folder of its own, DIR/<run-id>, made at the first copy, so that a run
// never meets an earlier run's copies; and one bound on what all its copies
// hold together, past which no more are made. Shared by the cases' threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/sandbox_copy.h"

namespace frame {

// What all the saved copies of a run may hold unless an option says otherwise.
inline constexpr std::uint64_t kDefaultSavedSandboxesBound = std::uint64_t{1} << 30;

// Copies named one by one in the summary; past it, the folder and the count.
inline constexpr std::size_t kNamedCopies = 20;

class SandboxSaving {
 public:
  // `bound` 0: none.
  SandboxSaving(std::filesystem::path directory, std::uint64_t bound);

  // The run's folder: DIR/<run-id>, the id the time of the run and a few
  // random letters.
  std::filesystem::path folder() const;
  std::string run_id() const;
  std::uint64_t bound() const { return bound_; }

  struct Outcome {
    std::filesystem::path copy;
    platform::SandboxCopy saved;  // nothing made when the bound was spent
    bool bound_spent = false;     // no copy was begun: the run's bound is spent
  };

  // Copies `sandbox` to folder()/`name`, the regular files at the relative
  // paths `first` ahead of everything else.
  Outcome Save(const std::filesystem::path& sandbox, const std::string& name,
               std::span<const std::string> first);

  struct Summary {
    std::filesystem::path folder;
    std::string run_id;
    std::vector<std::filesystem::path> named;  // the first kNamedCopies copies made
    std::size_t copies = 0;
    std::size_t cut_short = 0;  // copies the run's bound stopped
    std::size_t not_saved = 0;  // failed cases not copied: the bound was spent
  };
  Summary Summarize() const;

 private:
  // Makes the run's folder, with another id should the name be taken.
  std::optional<std::string> MakeFolder();

  const std::filesystem::path directory_;
  const std::uint64_t bound_;
  std::unique_ptr<platform::CopyAllowance> allowance_;  // null: no bound
  mutable std::mutex mutex_;
  std::string run_id_;
  bool folder_made_ = false;
  Summary summary_;
};

}  // namespace frame
