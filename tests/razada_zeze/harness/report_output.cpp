#include "harness/report_output.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace harness {

void ReportOutput::Write(std::string_view text) {
  if (text.empty()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) Note(errno);
}

void ReportOutput::Flush() {
  errno = 0;
  if (std::fflush(stream_) != 0) Note(errno);
}

bool ReportOutput::IsTerminal() const {
#ifdef _WIN32
  return _isatty(_fileno(stream_)) != 0;
#else
  return isatty(fileno(stream_)) != 0;
#endif
}

std::size_t ReportOutput::TerminalColumns() const {
  constexpr std::size_t kUsual = 80;
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_)));
  if (!GetConsoleScreenBufferInfo(console, &info)) return kUsual;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
#else
  winsize size{};
  if (ioctl(fileno(stream_), TIOCGWINSZ, &size) != 0) return kUsual;
  const int columns = size.ws_col;
#endif
  return columns > 0 ? static_cast<std::size_t>(columns) : kUsual;
}

void ReportOutput::Note(int error) {
  // A stream error without errno still counts as an error.
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

std::string ReportOutput::ErrorDescription() const { return std::strerror(error_); }

}  // namespace harness
