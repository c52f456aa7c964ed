/*
 * Gives a run's sandbox copies a common folder and keeps the tally of them. Save first checks,
 * under the mutex, whether the shared allowance is spent and makes the folder if that has not been
 * done yet, then copies with the mutex released and takes it again to count the result. Summarize
 * hands out a snapshot of that tally. The run id may change until the folder is made, so it is
 * read under the mutex.
 */
#include "frame/sandbox_saving.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

namespace frame {
namespace {

namespace fs = std::filesystem;

constexpr int kFolderAttempts = 100;

// "20261219-203015-k3Jd": sorted by time, told apart by the letters.
std::string NewRunId() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto day = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{now - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02d%02d%02d-", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  std::string id = text;
  std::random_device random;
  // Both bounds are inclusive: 62 characters and the final NUL make sizeof 63, so the last index
  // is 61.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int i = 0; i < 4; ++i) id += kLetters[pick(random)];
  return id;
}

}  // namespace

SandboxSaving::SandboxSaving(fs::path directory, std::uint64_t bound)
    : directory_(std::move(directory)),
      bound_(bound),
      allowance_(bound == 0 ? nullptr : std::make_unique<platform::CopyAllowance>(bound)),
      run_id_(NewRunId()) {}

fs::path SandboxSaving::folder() const { return directory_ / run_id(); }

std::string SandboxSaving::run_id() const {
  const std::lock_guard lock(mutex_);
  return run_id_;
}

// Needs mutex_ held by the caller, since it may replace run_id_.
std::optional<std::string> SandboxSaving::MakeFolder() {
  std::error_code error;
  fs::create_directories(directory_, error);
  if (error) return "cannot create " + directory_.string() + ": " + error.message();
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    // False without an error means that the directory exists already: another id is drawn rather
    // than sharing it.
    if (fs::create_directory(directory_ / run_id_, error)) return std::nullopt;
    if (error) return "cannot create " + (directory_ / run_id_).string() + ": " + error.message();
    run_id_ = NewRunId();
  }
  return "cannot create a folder for the run in " + directory_.string() + ": " +
         std::to_string(kFolderAttempts) + " names were all taken";
}

SandboxSaving::Outcome SandboxSaving::Save(const fs::path& sandbox, const std::string& name,
                                           std::span<const std::string> first) {
  Outcome outcome;
  {
    const std::lock_guard lock(mutex_);
    if (allowance_ && allowance_->Spent()) {
      ++summary_.not_saved;
      outcome.bound_spent = true;
      return outcome;
    }
    if (!folder_made_) {
      if (std::optional<std::string> failure = MakeFolder()) {
        // Built from run_id_ directly: folder() would lock mutex_ a second time, which std::mutex
        // does not allow. folder_made_ stays false, so the next Save tries again.
        outcome.copy = directory_ / run_id_ / name;
        outcome.saved.error = std::move(failure);
        return outcome;
      }
      folder_made_ = true;
    }
    outcome.copy = directory_ / run_id_ / name;
  }
  // Outside the lock, so that cases can copy at the same time; several may pass the check above
  // before the allowance is spent.
  outcome.saved = platform::CopySandbox(sandbox, outcome.copy, platform::kSandboxCopyLimit,
                                        allowance_.get(), first);
  const std::lock_guard lock(mutex_);
  if (outcome.saved.made) {
    ++summary_.copies;
    if (summary_.named.size() < kNamedCopies) summary_.named.push_back(outcome.copy);
  }
  if (outcome.saved.run_limit_reached) ++summary_.cut_short;
  return outcome;
}

SandboxSaving::Summary SandboxSaving::Summarize() const {
  const std::lock_guard lock(mutex_);
  Summary summary = summary_;
  summary.folder = directory_ / run_id_;
  summary.run_id = run_id_;
  return summary;
}

}  // namespace frame
