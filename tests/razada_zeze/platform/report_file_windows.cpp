// A report file locked with LockFileEx on one byte far past any report, so
// that the lock, which Windows enforces, never holds up a reader of the
// report itself; closing the handle, or the end of the process, lets it go.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <optional>
#include <string>

#include "platform/report_file.h"
#include "platform/system_message_windows.h"
#include "platform/utf16_windows.h"

namespace platform {

ReportFile OpenReportFile(const std::string& path) {
  const std::optional<std::wstring> wide = Utf16FromUtf8(path);
  if (!wide) throw ReportFileError("the path is not valid UTF-8");
  HANDLE handle = CreateFileW(wide->c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw ReportFileError(SystemMessage(GetLastError()));
  const auto fail = [handle](DWORD error) {
    CloseHandle(handle);
    throw ReportFileError(SystemMessage(error));
  };
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK;
  if (regular) {
    OVERLAPPED far_byte{};
    far_byte.Offset = 0xFFFFFFFE;
    far_byte.OffsetHigh = 0x7FFFFFFF;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &far_byte)) {
      const DWORD error = GetLastError();
      if (error == ERROR_LOCK_VIOLATION) {
        CloseHandle(handle);
        return {};
      }
      fail(error);
    }
    // Opened at its start: this empties it.
    if (!SetEndOfFile(handle)) fail(GetLastError());
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) fail(ERROR_INVALID_HANDLE);
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    _close(fd);  // closes the handle too
    throw ReportFileError("cannot open a stream on the report");
  }
  return {file, regular};
}

}  // namespace platform
