// A fresh home directory for one case: ".tmp" plus six random letters or
// digits under the system's temporary directory, holding only
// .claude/settings.json. Removed with everything in it when the handle ends,
// and also when the suite is interrupted while the handle lives. With
// --save-sandboxes, a handle that ends because its case fails (the case is
// unwinding from its failure) copies the tree first; a passing case pays
// nothing for it. What the handle does goes into its case's log, and a
// sandbox that stays is noted for the reports.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "harness/run_context.h"

namespace harness {
class RemoveOnInterrupt;
}  // namespace harness

namespace frame {

class CaseFrame;

class SandboxHome {
 public:
  // Creates and sets up the directory for the case that `context` serves,
  // which outlives the handle; on failure ends the case (harness::Fail)
  // after removing whatever was created.
  static SandboxHome Create(harness::RunContext& context);

  SandboxHome(SandboxHome&& other) noexcept;
  SandboxHome& operator=(SandboxHome&& other) noexcept;
  SandboxHome(const SandboxHome&) = delete;
  SandboxHome& operator=(const SandboxHome&) = delete;
  ~SandboxHome();

  // Absolute. Empty once moved from.
  const std::filesystem::path& path() const { return path_; }

 private:
  SandboxHome(harness::RunContext& context, std::filesystem::path path,
              std::unique_ptr<harness::RemoveOnInterrupt> registration);
  void Remove() noexcept;
  void SaveCopy(CaseFrame& frame, const std::filesystem::path& copy);

  harness::RunContext* context_;
  std::filesystem::path path_;
  std::unique_ptr<harness::RemoveOnInterrupt> remove_on_interrupt_;
  // Exceptions in flight when the home was made: more at its end means the
  // case is failing.
  int exceptions_at_creation_ = 0;
};

// The settings text naming the tool, as written into .claude/settings.json:
// compact JSON, no final line feed. The tool path in its text form (a path
// that is not valid UTF-8 has each ill-formed part as U+FFFD), backslashes
// turned into forward slashes; a double quote or control character in it is
// escaped as JSON requires, so any other path stands in the text byte for
// byte.
std::string SettingsText(std::string_view tool_path);

}  // namespace frame
