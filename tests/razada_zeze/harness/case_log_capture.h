// Collecting the log of a case: the harness opens a capture on the case's
// thread before calling the case, and harness::LogLine writes into it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/case_log.h"

namespace harness {

class CaseLogCapture {
 public:
  CaseLogCapture();   // becomes this thread's current log
  ~CaseLogCapture();  // gives the thread back its previous log, if any
  CaseLogCapture(const CaseLogCapture&) = delete;
  CaseLogCapture& operator=(const CaseLogCapture&) = delete;

  void Append(std::string_view line);
  void AppendNamingPaths(std::function<std::string(const MovedPaths&)> render);
  void NoteMoved(std::string sandbox, std::string copy);
  // The lines so far, each ended by a line feed; the capture is left empty.
  std::string Take();

 private:
  // Plain lines in `text`; a line naming paths has `render` (its text empty).
  struct Piece {
    std::string text;
    std::function<std::string(const MovedPaths&)> render;
  };
  std::vector<Piece> pieces_;
  MovedPaths moved_;
  CaseLogCapture* previous_;
};

}  // namespace harness
