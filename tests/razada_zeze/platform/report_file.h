// Opening a report file that one run writes at a time. One implementation
// per platform (report_file_posix.cpp, report_file_windows.cpp).
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace platform {

// Why a report file could not be opened: the system's description.
class ReportFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReportFile {
  std::FILE* file = nullptr;  // for writing; null when another run holds it
  bool seekable = false;      // a regular file, which may be written out of order
};

// Opens `path` (UTF-8) for writing, creating it when missing. A regular file
// is locked for this process, until the stream is closed or the process
// ends however it ends, and only then emptied: one that another process
// holds is left untouched, and `file` is null. The lock keeps out only
// writers that take it; readers never wait. Anything else (a FIFO, a
// device) is opened as it is. Throws ReportFileError.
ReportFile OpenReportFile(const std::string& path);

}  // namespace platform
