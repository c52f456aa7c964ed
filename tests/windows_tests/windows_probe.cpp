// A child process for the Windows runner's tests. Performs its arguments in
// order; what it reports are records "<kind>:<text>", each ended by a NUL
// (arguments and variables may hold line feeds), in UTF-8:
//   --argv            every argument as the C runtime split the command line
//                     ("crt:"), then as CommandLineToArgvW split it
//                     ("shell:"); the arguments after --argv are not performed
//   --env             every entry of the environment block ("env:")
//   --cwd             the working directory ("cwd:")
//   --stdin           "stdin:eof" when the first read finds end of input
//   --out=N --err=N   write N bytes (byte i is i % 251) to stdout / stderr
//   --write-handle=N  write one byte to the handle with value N, and report
//                     "write-handle:written" or "write-handle:failed"
//   --sleep=MS        sleep
//   --pidfile=PATH    later grandchildren also write their id to PATH
//   --grandchild=MS   start a grandchild that sleeps MS holding stdout and
//                     stderr open; report "grandchild:<id>"
//   --leave=MS        start a grandchild that sleeps MS with its standard
//                     streams on NUL; report "left:<id>"
//   --crash-at=N      write to address N (0: crash with an access violation)
//   --exit=N          exit with code N, a signed 32-bit value
// Arguments that do not start with "--" (such as the tool's "live") are
// ignored.
#include <windows.h>
// Needs <windows.h> before it.
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

void WriteAll(DWORD stream, std::string_view bytes) {
  const HANDLE handle = GetStdHandle(stream);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      ExitProcess(120);
    }
    bytes.remove_prefix(written);
  }
}

void Report(std::string_view kind, std::wstring_view text) {
  WriteAll(STD_OUTPUT_HANDLE, std::string(kind) + ":" + Utf8(text) + '\0');
}

void WritePattern(DWORD stream, long count) {
  std::string chunk;
  chunk.reserve(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) chunk += static_cast<char>(i % 251);
  WriteAll(stream, chunk);
}

void ReportArguments(int argc, wchar_t** argv) {
  for (int i = 0; i < argc; ++i) Report("crt", argv[i]);
  int count = 0;
  wchar_t** shell_argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (shell_argv == nullptr) ExitProcess(122);
  for (int i = 0; i < count; ++i) Report("shell", shell_argv[i]);
  LocalFree(shell_argv);
}

void ReportEnvironment() {
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    Report("env", entry);
  }
  FreeEnvironmentStringsW(block);
}

void ReportWorkingDirectory() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
  Report("cwd", std::wstring_view(buffer, length));
}

void ReportStdin() {
  char byte = 0;
  DWORD count = 0;
  const BOOL read = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &count, nullptr);
  // A pipe whose writer has closed reports end of input as a broken pipe.
  const bool at_end = (read && count == 0) || (!read && GetLastError() == ERROR_BROKEN_PIPE);
  Report("stdin", at_end ? L"eof" : read ? L"data" : L"error");
}

void WriteToHandle(long value) {
  const auto handle = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(value));
  DWORD written = 0;
  const bool ok = WriteFile(handle, "x", 1, &written, nullptr) && written == 1;
  Report("write-handle", ok ? L"written" : L"failed");
}

void StartGrandchild(const std::wstring& sleep_ms, const std::wstring& pidfile) {
  wchar_t program[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
  std::wstring command_line = L"\"" + std::wstring(program) + L"\" --sleep=" + sleep_ms;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &started)) {
    ExitProcess(121);
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  if (!pidfile.empty()) {
    // Renamed into place whole, so a reader never sees it half written.
    const std::wstring partial = pidfile + L".partial";
    std::ofstream(std::filesystem::path(partial)) << started.dwProcessId;
    MoveFileExW(partial.c_str(), pidfile.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  Report("grandchild", std::to_wstring(started.dwProcessId));
}

void LeaveGrandchild(const std::wstring& sleep_ms) {
  // Only NUL is inherited: the probe's own streams stop being inheritable.
  for (DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    SetHandleInformation(GetStdHandle(stream), HANDLE_FLAG_INHERIT, 0);
  }
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE null =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inheritable, OPEN_EXISTING, 0, nullptr);
  if (null == INVALID_HANDLE_VALUE) ExitProcess(123);
  wchar_t program[MAX_PATH * 4];
  GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
  std::wstring command_line = L"\"" + std::wstring(program) + L"\" --sleep=" + sleep_ms;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null;
  startup.hStdOutput = null;
  startup.hStdError = null;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &started)) {
    ExitProcess(121);
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  CloseHandle(null);
  Report("left", std::to_wstring(started.dwProcessId));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring pidfile;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view arg = argv[i];
    const std::wstring value(arg.substr(arg.find(L'=') + 1));
    const long number = std::wcstol(value.c_str(), nullptr, 10);
    if (arg == L"--argv") {
      ReportArguments(argc, argv);
      return 0;
    } else if (arg == L"--env") {
      ReportEnvironment();
    } else if (arg == L"--cwd") {
      ReportWorkingDirectory();
    } else if (arg == L"--stdin") {
      ReportStdin();
    } else if (arg.starts_with(L"--out=")) {
      WritePattern(STD_OUTPUT_HANDLE, number);
    } else if (arg.starts_with(L"--err=")) {
      WritePattern(STD_ERROR_HANDLE, number);
    } else if (arg.starts_with(L"--write-handle=")) {
      WriteToHandle(number);
    } else if (arg.starts_with(L"--sleep=")) {
      Sleep(static_cast<DWORD>(number));
    } else if (arg.starts_with(L"--pidfile=")) {
      pidfile = value;
    } else if (arg.starts_with(L"--grandchild=")) {
      StartGrandchild(value, pidfile);
    } else if (arg.starts_with(L"--leave=")) {
      LeaveGrandchild(value);
    } else if (arg.starts_with(L"--crash-at=")) {
      // A write to the address given, one the compiler cannot know is bad.
      *reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(number)) = 1;
    } else if (arg.starts_with(L"--exit=")) {
      ExitProcess(static_cast<UINT>(static_cast<int>(number)));
    } else if (arg.starts_with(L"--")) {
      WriteAll(STD_ERROR_HANDLE, "windows_probe: unknown argument " + Utf8(arg) + "\n");
      return 125;
    }
  }
  return 0;
}
