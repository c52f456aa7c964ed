// The Windows child: CreateProcessW with only the child's own pipe ends
// inheritable by it, the child and whatever it starts in a job object, one
// overlapped read at a time on each output pipe, and one wait over both reads
// and the child's exit.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "platform/command_line_windows.h"
#include "platform/environment_block_windows.h"
#include "platform/system_message_windows.h"
#include "platform/unique_handle_windows.h"
#include "platform/utf16_windows.h"

namespace platform {
namespace {

constexpr DWORD kReadChunk = 64 * 1024;

// The exit code of processes that the runner ends.
constexpr UINT kKilledExitCode = 1;

// How long Finish waits for the processes of an ended job to be gone. They
// end within milliseconds; the bound is for a machine so busy that they wait
// long for a core.
constexpr std::chrono::milliseconds kEndedJobWait{2000};

[[noreturn]] void ThrowChildError(DWORD error) { throw ChildError(SystemMessage(error)); }

[[noreturn]] void ThrowLastError() { ThrowChildError(GetLastError()); }

std::wstring Utf16Text(std::string_view text, std::string_view what) {
  std::optional<std::wstring> wide = Utf16FromUtf8(text);
  if (!wide) throw ChildError(std::string(what) + " is not valid UTF-8");
  return *std::move(wide);
}

struct Pipe {
  UniqueHandle read_end;
  UniqueHandle write_end;
};

// Both ends are created not inheritable; the child's end becomes inheritable
// only to go on the child's handle list.
Pipe MakeInputPipe() {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) ThrowLastError();
  return {UniqueHandle(read_end), UniqueHandle(write_end)};
}

// Anonymous pipes cannot be read with overlapped I/O, so an output pipe is a
// named pipe with a name no other run uses: the suite reads its server end,
// the child writes to the client end.
Pipe MakeOutputPipe() {
  static std::atomic<unsigned long long> pipes_made{0};
  const std::wstring name = L"\\\\.\\pipe\\razada_zeze-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(pipes_made++);
  UniqueHandle read_end(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kReadChunk,
      kReadChunk, 0, nullptr));
  if (!read_end) ThrowLastError();
  UniqueHandle write_end(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!write_end) ThrowLastError();
  return {std::move(read_end), std::move(write_end)};
}

void MakeInheritable(HANDLE handle) {
  if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) ThrowLastError();
}

// The attribute list that limits inheritance to the listed handles: a child
// started by another thread at the same moment never gets them.
class HandleList {
 public:
  explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) ThrowLastError();
    if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      const DWORD error = GetLastError();
      DeleteProcThreadAttributeList(list());
      ThrowChildError(error);
    }
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  ~HandleList() { DeleteProcThreadAttributeList(list()); }

  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::vector<HANDLE> handles_;  // the list points into this
  std::vector<unsigned char> storage_;
};

// The suite's environment at this moment, with the command's overrides.
std::wstring ChildEnvironment(const Command& command) {
  struct EnvironmentStrings {
    wchar_t* block = GetEnvironmentStringsW();
    ~EnvironmentStrings() {
      if (block != nullptr) FreeEnvironmentStringsW(block);
    }
  } inherited;
  if (inherited.block == nullptr) ThrowLastError();
  EnvironmentOverrides overrides;
  for (const auto& [name, value] : command.env_overrides) {
    overrides.emplace_back(Utf16Text(name, "the name of an environment variable"),
                           Utf16Text(value, "the value of " + name));
  }
  return EnvironmentBlock(inherited.block, overrides);
}

std::wstring ChildCommandLine(const Command& command) {
  std::vector<std::wstring> args;
  for (const std::string& arg : command.args) args.push_back(Utf16Text(arg, "an argument"));
  std::optional<std::wstring> line = CommandLine(Utf16Text(command.program, "the program"), args);
  if (!line) throw ChildError("the program holds a double quote: " + command.program);
  return *std::move(line);
}

// A child that exists but has not run yet: it runs once its thread resumes.
struct SuspendedChild {
  UniqueHandle job;  // holds the child alone
  UniqueHandle process;
  UniqueHandle thread;
};

// The child is created suspended and put in a new job before it runs, so
// that everything it starts is in the job too.
SuspendedChild CreateSuspended(const Command& command, const Pipe& in, const Pipe& out,
                               const Pipe& err) {
  std::wstring command_line = ChildCommandLine(command);
  std::wstring environment = ChildEnvironment(command);
  std::optional<std::wstring> working_directory;
  if (command.working_directory) {
    working_directory = Utf16Text(*command.working_directory, "the working directory");
  }

  const std::vector<HANDLE> child_ends = {in.read_end.get(), out.write_end.get(),
                                          err.write_end.get()};
  for (HANDLE end : child_ends) MakeInheritable(end);
  HandleList handles(child_ends);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in.read_end.get();
  startup.StartupInfo.hStdOutput = out.write_end.get();
  startup.StartupInfo.hStdError = err.write_end.get();
  startup.lpAttributeList = handles.list();

  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) ThrowLastError();
  // The job dies with its last handle, so whatever path ends the suite (a
  // second interrupt, a crash) ends every child with it. A process in it that
  // crashes ends at once, without starting a debugger or showing a dialog.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    ThrowLastError();
  }

  // Children inherit the error mode: a crashing tool shows no dialog that
  // would wait for a person.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // A process group of its own: the console's Ctrl-C goes to the suite, which
  // ends the job.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED |
                      CREATE_NEW_PROCESS_GROUP;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags,
                      environment.data(), working_directory ? working_directory->c_str() : nullptr,
                      &startup.StartupInfo, &started)) {
    ThrowLastError();
  }
  SuspendedChild child{std::move(job), UniqueHandle(started.hProcess),
                       UniqueHandle(started.hThread)};
  if (!AssignProcessToJobObject(child.job.get(), child.process.get())) {
    const DWORD error = GetLastError();
    TerminateProcess(child.process.get(), kKilledExitCode);
    WaitForSingleObject(child.process.get(), INFINITE);
    ThrowChildError(error);
  }
  return child;
}

// One output stream, read with one overlapped read at a time until its end.
// The next read starts only when the bytes of the last one have been taken,
// so that they stay where they are until then.
class StreamReader {
 public:
  explicit StreamReader(HANDLE pipe)
      : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), chunk_(kReadChunk) {
    if (!event_) ThrowLastError();
    overlapped_.hEvent = event_.get();
  }
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;
  // A read still under way is cancelled, and its end awaited: the system
  // writes into this object until then.
  ~StreamReader() {
    if (!pending_) return;
    CancelIoEx(pipe_, &overlapped_);
    DWORD ignored = 0;
    GetOverlappedResult(pipe_, &overlapped_, &ignored, TRUE);
  }

  // Whether the runner still reads this stream.
  bool open() const { return !reported_end_; }
  // Starts the next read unless one is under way or the stream has ended.
  void Arm() {
    if (!pending_ && !ended_) StartRead();
  }
  // A read is under way; event() is signalled when it completes.
  bool pending() const { return pending_; }
  HANDLE event() const { return event_.get(); }

  ReadOutcome Read() {
    Arm();
    if (!ended_ && !HasOverlappedIoCompleted(&overlapped_)) return ReadOutcome::NothingReady();
    if (!ended_) {
      pending_ = false;
      DWORD count = 0;
      if (GetOverlappedResult(pipe_, &overlapped_, &count, FALSE)) {
        return ReadOutcome::Bytes({chunk_.data(), count});
      }
      End(GetLastError());
    }
    reported_end_ = true;
    if (error_.empty()) return ReadOutcome::End();
    return ReadOutcome::Error(error_);
  }

 private:
  // A read that completes at once signals the event all the same.
  void StartRead() {
    if (ReadFile(pipe_, chunk_.data(), kReadChunk, nullptr, &overlapped_) ||
        GetLastError() == ERROR_IO_PENDING) {
      pending_ = true;
      return;
    }
    End(GetLastError());
  }

  // A broken pipe means every writer has closed its end: the stream's end.
  void End(DWORD error) {
    ended_ = true;
    if (error != ERROR_BROKEN_PIPE) error_ = SystemMessage(error);
  }

  HANDLE pipe_;
  UniqueHandle event_;
  OVERLAPPED overlapped_{};
  std::vector<char> chunk_;
  bool pending_ = false;
  bool ended_ = false;
  bool reported_end_ = false;
  std::string error_;  // the system's description when reading failed
};

// A started child, alone in a job with whatever it starts. Until it has been
// waited for, ending this object kills the job, and so does an interrupted
// suite.
class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(UniqueHandle job, UniqueHandle process, UniqueHandle out_pipe, UniqueHandle err_pipe,
               ChildHook* hook)
      : job_(std::move(job)),
        process_(std::move(process)),
        out_pipe_(std::move(out_pipe)),
        err_pipe_(std::move(err_pipe)),
        out_(out_pipe_.get()),
        err_(err_pipe_.get()) {
    try {
      if (hook) {
        registration_ = hook->Register(GetProcessId(process_.get()), [job = job_.get()] {
          TerminateJobObject(job, kKilledExitCode);
        });
      }
    } catch (...) {
      EndGroup();
      WaitForSingleObject(process_.get(), INFINITE);
      throw;
    }
  }
  WindowsChild(const WindowsChild&) = delete;
  WindowsChild& operator=(const WindowsChild&) = delete;
  ~WindowsChild() override {
    if (waited_) return;
    EndGroup();
    WaitQuietly();
  }

  void WaitForActivity(std::optional<RunClock::time_point> until) override {
    HANDLE waited[3];
    DWORD count = 0;
    for (StreamReader* reader : {&out_, &err_}) {
      if (!reader->open()) continue;
      reader->Arm();
      if (!reader->pending()) return;  // ended: the next read says so
      waited[count++] = reader->event();
    }
    if (!exited_) waited[count++] = process_.get();
    const int milliseconds = WaitMilliseconds(until);
    const DWORD timeout = milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds);
    if (WaitForMultipleObjects(count, waited, FALSE, timeout) == WAIT_FAILED) {
      ThrowLastError();
    }
  }

  ReadOutcome Read(OutputStream which) override {
    return (which == OutputStream::kStdout ? out_ : err_).Read();
  }

  bool Exited() override {
    if (!exited_) exited_ = WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0;
    return exited_;
  }

  void EndGroup() override { TerminateJobObject(job_.get(), kKilledExitCode); }

  // The exit code of the process, read as signed; what is left in the job
  // is ended.
  ChildEnding Finish() override {
    if (DWORD error = WaitQuietly()) ThrowChildError(error);
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) ThrowLastError();
    ChildEnding ending;
    ending.exit_code = static_cast<std::int32_t>(code);
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr)) {
      ThrowLastError();
    }
    ending.others_were_left = accounting.ActiveProcesses > 0;
    if (ending.others_were_left) {
      EndGroup();
      WaitUntilJobIsEmpty();
    }
    return ending;
  }

 private:
  // Ending a job returns before its processes are gone; the sandbox is
  // removed after Finish, when none of them holds or writes a file in it.
  // Bounded, so that a process that will not end cannot hold the run.
  void WaitUntilJobIsEmpty() {
    const auto deadline = std::chrono::steady_clock::now() + kEndedJobWait;
    for (;;) {
      JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
      if (!QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &accounting,
                                     sizeof accounting, nullptr) ||
          accounting.ActiveProcesses == 0 || std::chrono::steady_clock::now() >= deadline) {
        return;
      }
      Sleep(1);
    }
  }

  // Returns 0, or the error of the wait.
  DWORD WaitQuietly() {
    registration_.reset();
    waited_ = true;
    return WaitForSingleObject(process_.get(), INFINITE) == WAIT_FAILED ? GetLastError() : 0;
  }

  UniqueHandle job_;
  UniqueHandle process_;
  // The pipes outlive their readers, whose reads are cancelled first.
  UniqueHandle out_pipe_;
  UniqueHandle err_pipe_;
  StreamReader out_;
  StreamReader err_;
  bool exited_ = false;
  bool waited_ = false;
  // Last, so that it is unregistered before the job's handle closes.
  std::unique_ptr<ChildHook::Held> registration_;
};

}  // namespace

std::unique_ptr<ChildProcess> StartChild(const Command& command, ChildHook* hook) {
  Pipe in = MakeInputPipe();
  in.write_end.Reset();  // nothing is written: the child reads end of input at once
  Pipe out = MakeOutputPipe();
  Pipe err = MakeOutputPipe();

  SuspendedChild suspended;
  std::unique_ptr<WindowsChild> child;
  {
    // Whoever ends children elsewhere finds this one either not yet created
    // or registered.
    const std::unique_ptr<ChildHook::Held> starting = hook ? hook->HoldStart() : nullptr;
    suspended = CreateSuspended(command, in, out, err);
    child = std::make_unique<WindowsChild>(std::move(suspended.job), std::move(suspended.process),
                                           std::move(out.read_end), std::move(err.read_end), hook);
  }
  if (ResumeThread(suspended.thread.get()) == static_cast<DWORD>(-1)) ThrowLastError();
  suspended.thread.Reset();
  // Only the child holds the other ends now, so the streams end when it and
  // whatever it started have closed them.
  in.read_end.Reset();
  out.write_end.Reset();
  err.write_end.Reset();
  return child;
}

}  // namespace platform
