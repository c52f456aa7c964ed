#include "harness/case_log.h"

#include <utility>

#include "harness/case_log_capture.h"

namespace harness {
namespace {

thread_local CaseLogCapture* current_capture = nullptr;

}  // namespace

CaseLogCapture::CaseLogCapture() : previous_(std::exchange(current_capture, this)) {}

CaseLogCapture::~CaseLogCapture() { current_capture = previous_; }

void CaseLogCapture::Append(std::string_view line) {
  text_ += line;
  text_ += '\n';
}

std::string CaseLogCapture::Take() { return std::exchange(text_, {}); }

void LogLine(std::string_view line) {
  if (current_capture != nullptr) current_capture->Append(line);
}

}  // namespace harness
