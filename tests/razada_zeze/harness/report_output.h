// Where the report goes: a stream that remembers its first write error, so
// the run can end with a non-zero status when the report did not get out.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace harness {

class ReportOutput {
 public:
  explicit ReportOutput(std::FILE* stream) : stream_(stream) {}

  void Write(std::string_view text);
  // Pushes what was written so far out of the buffer; the reports flush after
  // each result so that progress shows.
  void Flush();

  // Whether the stream is a terminal (a console on Windows).
  bool IsTerminal() const;
  // The terminal's width in columns; 80 when the system does not say.
  std::size_t TerminalColumns() const;

  bool failed() const { return error_ != 0; }
  // Whether a write found the stream's reader gone (EPIPE): nothing written
  // from then on reaches anyone.
  bool reader_gone() const { return error_ == EPIPE; }
  std::string ErrorDescription() const;  // the system's description

 private:
  void Note(int error);

  std::FILE* stream_;
  int error_ = 0;
};

}  // namespace harness
