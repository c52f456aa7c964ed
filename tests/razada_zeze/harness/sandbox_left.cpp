/*
 * Captures on a thread nest through previous_, so they must be destroyed in reverse order of
 * construction.
 */
#include "harness/sandbox_left.h"

#include <utility>

namespace harness {
namespace {

thread_local SandboxLeftCapture* current_capture = nullptr;

}  // namespace

SandboxLeftCapture::SandboxLeftCapture() : previous_(std::exchange(current_capture, this)) {}

SandboxLeftCapture::~SandboxLeftCapture() { current_capture = previous_; }

// Empties the list, so a second call gives only later notes.
std::vector<SandboxLeft> SandboxLeftCapture::Take() { return std::exchange(left_, {}); }

void NoteSandboxLeft(SandboxLeft left) {
  if (current_capture != nullptr) current_capture->left_.push_back(std::move(left));
}

}  // namespace harness
