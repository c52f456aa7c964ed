/*
 * Sends report text to a stdio stream and keeps the first error of a write or flush in error_,
 * from which the caller learns at the end whether the report got out.
 */
#include "harness/report_output.h"

#include <cerrno>
#include <cstring>

#include "platform/terminal.h"

namespace harness {

void ReportOutput::Write(std::string_view text) {
  if (text.empty()) return;
  // Cleared first, so that an earlier call's leftover errno is not taken for this write's error.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) Note(errno);
}

void ReportOutput::Flush() {
  errno = 0;
  if (std::fflush(stream_) != 0) Note(errno);
}

bool ReportOutput::IsTerminal() const { return platform::IsTerminal(stream_); }

std::size_t ReportOutput::TerminalColumns() const {
  constexpr std::size_t kUsual = 80;
  return platform::TerminalColumns(stream_).value_or(kUsual);
}

void ReportOutput::Note(int error) {
  // A stream error without errno still counts as an error.
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

std::string ReportOutput::ErrorDescription() const { return std::strerror(error_); }

}  // namespace harness
