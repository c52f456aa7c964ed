// Collecting the log of a case: the harness opens a capture on the case's
// thread before calling the case, and harness::LogLine writes into it.
#pragma once

#include <string>
#include <string_view>

namespace harness {

class CaseLogCapture {
 public:
  CaseLogCapture();   // becomes this thread's current log
  ~CaseLogCapture();  // gives the thread back its previous log, if any
  CaseLogCapture(const CaseLogCapture&) = delete;
  CaseLogCapture& operator=(const CaseLogCapture&) = delete;

  void Append(std::string_view line);
  // The lines so far, each ended by a line feed; the capture is left empty.
  std::string Take();

 private:
  std::string text_;
  CaseLogCapture* previous_;
};

}  // namespace harness
