/*
 * A thread-local pointer names the innermost scope; each scope puts back the one before it, so
 * nested scopes must end in reverse order.
 */
#include "harness/sandbox_saving.h"

#include <utility>

namespace harness {
namespace {

thread_local SandboxSavingScope* current_scope = nullptr;

}  // namespace

SandboxSavingScope::SandboxSavingScope(std::filesystem::path copy)
    : copy_(std::move(copy)), previous_(std::exchange(current_scope, this)) {}

SandboxSavingScope::~SandboxSavingScope() { current_scope = previous_; }

std::optional<std::filesystem::path> SandboxCopyPath() {
  if (current_scope == nullptr) return std::nullopt;
  return current_scope->copy_;
}

}  // namespace harness
