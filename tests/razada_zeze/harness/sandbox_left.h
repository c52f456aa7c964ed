// Sandboxes that stayed when their case ended: removal failed. The case's
// verdict stands (its checks decide it, not its clean-up), but the reports
// name each one, since it can hold whatever the tool wrote.
#pragma once

#include <string>
#include <vector>

namespace harness {

struct SandboxLeft {
  std::string path;  // the sandbox
  std::string why;   // "cannot remove <entry>: <the system's description>"
};

// Notes a sandbox left by the case running on this thread; outside a case, or
// from another thread, it does nothing.
void NoteSandboxLeft(SandboxLeft left);

// Collects what NoteSandboxLeft notes on this thread while it lives.
class SandboxLeftCapture {
 public:
  SandboxLeftCapture();
  ~SandboxLeftCapture();
  SandboxLeftCapture(const SandboxLeftCapture&) = delete;
  SandboxLeftCapture& operator=(const SandboxLeftCapture&) = delete;

  friend void NoteSandboxLeft(SandboxLeft left);

  std::vector<SandboxLeft> Take();

 private:
  std::vector<SandboxLeft> left_;
  SandboxLeftCapture* previous_;
};

}  // namespace harness
