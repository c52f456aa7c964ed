// The Windows runner: CreateProcessW with only the child's own pipe ends
// inheritable by it, the child and whatever it starts in a job object, and
// one loop of overlapped reads over both output pipes and the child's exit,
// all on the calling thread.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/command_line_windows.h"
#include "frame/environment_block_windows.h"
#include "frame/process.h"
#include "frame/system_message_windows.h"
#include "frame/unique_handle_windows.h"
#include "frame/utf16_windows.h"
#include "harness/interrupt.h"

namespace frame {
namespace {

using Clock = std::chrono::steady_clock;

// After the child has exited, how long processes it left behind may keep its
// output streams open before they are killed and reading stops.
constexpr std::chrono::milliseconds kGracePeriod{200};

constexpr DWORD kReadChunk = 64 * 1024;

// The exit code of processes that the runner ends.
constexpr UINT kKilledExitCode = 1;

[[noreturn]] void ThrowRunError(DWORD error) { throw RunError(SystemMessage(error)); }

[[noreturn]] void ThrowLastError() { ThrowRunError(GetLastError()); }

std::wstring Utf16Text(std::string_view text, std::string_view what) {
  std::optional<std::wstring> wide = Utf16FromUtf8(text);
  if (!wide) throw RunError(std::string(what) + " is not valid UTF-8");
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
      ThrowRunError(error);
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
  if (!line) throw RunError("the program holds a double quote: " + command.program);
  return *std::move(line);
}

// A started child, alone in a job with whatever it starts. Until it has been
// waited for, ending this object kills the job, and so does an interrupted
// suite.
class Child {
 public:
  Child(UniqueHandle job, UniqueHandle process)
      : job_(std::move(job)), process_(std::move(process)) {
    try {
      kill_on_interrupt_.emplace([job = job_.get()] { TerminateJobObject(job, kKilledExitCode); });
    } catch (...) {
      KillJob();
      WaitForSingleObject(process_.get(), INFINITE);
      throw;
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (waited_) return;
    KillJob();
    WaitQuietly();
  }

  HANDLE process() const { return process_.get(); }
  void KillJob() const { TerminateJobObject(job_.get(), kKilledExitCode); }

  void Wait() {
    if (DWORD error = WaitQuietly()) ThrowRunError(error);
  }

  // Waits for the child to end and returns its exit code, read as signed.
  std::int32_t ExitCode() {
    Wait();
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) ThrowLastError();
    return static_cast<std::int32_t>(code);
  }

 private:
  // Returns 0, or the error of the wait.
  DWORD WaitQuietly() {
    kill_on_interrupt_.reset();
    waited_ = true;
    return WaitForSingleObject(process_.get(), INFINITE) == WAIT_FAILED ? GetLastError() : 0;
  }

  UniqueHandle job_;
  UniqueHandle process_;
  bool waited_ = false;
  // Last, so that it is unregistered before the job's handle closes.
  std::optional<harness::InterruptCleanup> kill_on_interrupt_;
};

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

  // A process group of its own: the console's Ctrl-C goes to the suite, which
  // ends the job.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
                      CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags,
                      environment.data(),
                      working_directory ? working_directory->c_str() : nullptr,
                      &startup.StartupInfo, &started)) {
    ThrowLastError();
  }
  SuspendedChild child{std::move(job), UniqueHandle(started.hProcess),
                       UniqueHandle(started.hThread)};
  if (!AssignProcessToJobObject(child.job.get(), child.process.get())) {
    const DWORD error = GetLastError();
    TerminateProcess(child.process.get(), kKilledExitCode);
    WaitForSingleObject(child.process.get(), INFINITE);
    ThrowRunError(error);
  }
  return child;
}

// One output stream, read with one overlapped read at a time until its end.
class StreamReader {
 public:
  explicit StreamReader(HANDLE pipe)
      : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), chunk_(kReadChunk) {
    if (!event_) ThrowLastError();
    overlapped_.hEvent = event_.get();
    StartRead();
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

  bool reading() const { return !ended_; }
  HANDLE event() const { return event_.get(); }  // signalled when a read completes

  // Takes the bytes of the completed read and starts the next one.
  void FinishRead() {
    pending_ = false;
    DWORD count = 0;
    if (!GetOverlappedResult(pipe_, &overlapped_, &count, FALSE)) {
      End(GetLastError());
      return;
    }
    bytes_.append(chunk_.data(), count);
    StartRead();
  }

  // Empty when reading failed.
  std::string TakeBytes() { return failed_ ? std::string() : std::move(bytes_); }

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

  // Every writer has closed its end: that is the end of the stream.
  void End(DWORD error) {
    ended_ = true;
    failed_ = error != ERROR_BROKEN_PIPE;
  }

  HANDLE pipe_;
  UniqueHandle event_;
  OVERLAPPED overlapped_{};
  std::vector<char> chunk_;
  std::string bytes_;
  bool pending_ = false;
  bool ended_ = false;
  bool failed_ = false;
};

DWORD WaitTimeoutMs(Clock::time_point now, std::optional<Clock::time_point> deadline) {
  if (!deadline) return INFINITE;
  if (*deadline <= now) return 0;
  const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
  return static_cast<DWORD>(std::min<long long>(remaining.count(), 1'000'000));
}

std::optional<Clock::time_point> Earlier(std::optional<Clock::time_point> a,
                                         std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// Reads both streams as data arrives until the child has exited and both have
// ended, or the child has exited and the grace period for what it left
// behind has passed. Fills the streams and left_processes_behind of
// `result`; returns false when `run_deadline` came first.
bool Collect(const Child& child, HANDLE out_pipe, HANDLE err_pipe,
             std::optional<Clock::time_point> run_deadline, RunResult& result) {
  StreamReader out(out_pipe);
  StreamReader err(err_pipe);
  bool exited = false;
  std::optional<Clock::time_point> grace_deadline;
  while (!exited || out.reading() || err.reading()) {
    const Clock::time_point now = Clock::now();
    if (run_deadline && *run_deadline <= now) return false;
    if (grace_deadline && *grace_deadline <= now) {
      child.KillJob();
      result.left_processes_behind = true;
      break;
    }
    HANDLE waited[3];
    StreamReader* readers[3];  // null for the child's exit
    DWORD count = 0;
    for (StreamReader* reader : {&out, &err}) {
      if (!reader->reading()) continue;
      waited[count] = reader->event();
      readers[count++] = reader;
    }
    if (!exited) {
      waited[count] = child.process();
      readers[count++] = nullptr;
    }
    const DWORD signalled = WaitForMultipleObjects(
        count, waited, FALSE, WaitTimeoutMs(now, Earlier(run_deadline, grace_deadline)));
    if (signalled == WAIT_FAILED) ThrowLastError();
    if (signalled == WAIT_TIMEOUT) continue;
    if (StreamReader* reader = readers[signalled - WAIT_OBJECT_0]) {
      reader->FinishRead();
    } else {
      exited = true;
      grace_deadline = Clock::now() + kGracePeriod;
    }
  }
  result.stdout_bytes = out.TakeBytes();
  result.stderr_bytes = err.TakeBytes();
  return true;
}

}  // namespace

RunResult Run(const Command& command, std::chrono::seconds timeout) {
  Pipe in = MakeInputPipe();
  in.write_end.Reset();  // nothing is written: the child reads end of input at once
  Pipe out = MakeOutputPipe();
  Pipe err = MakeOutputPipe();

  const Clock::time_point started = Clock::now();
  SuspendedChild suspended = CreateSuspended(command, in, out, err);
  Child child(std::move(suspended.job), std::move(suspended.process));
  if (ResumeThread(suspended.thread.get()) == static_cast<DWORD>(-1)) ThrowLastError();
  suspended.thread.Reset();
  in.read_end.Reset();
  out.write_end.Reset();
  err.write_end.Reset();

  std::optional<Clock::time_point> run_deadline;
  if (timeout.count() > 0) run_deadline = started + timeout;
  RunResult result;
  if (!Collect(child, out.read_end.get(), err.read_end.get(), run_deadline, result)) {
    child.KillJob();
    child.Wait();
    throw RunError("timed out after " + std::to_string(timeout.count()) + " s");
  }
  result.exit_code = child.ExitCode();
  return result;
}

}  // namespace frame
