// Runs cases on worker threads, several at once. Workers only run cases and
// post what happened; the thread that calls Run receives every start and end
// and is the only one that reports them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <thread>
#include <vector>

#include "harness/case_result.h"
#include "harness/event_queue.h"
#include "harness/interrupt.h"
#include "harness/run_context.h"
#include "harness/test_case.h"

namespace harness {

// Receives the progress of a run, on the thread that called Scheduler::Run.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void CaseStarted(const TestCase& test_case) = 0;
  virtual void CaseEnded(CaseResult result) = 0;
  // Nothing started or ended for kWaitingTick.
  virtual void Waiting() {}
};

// How often a run with nothing to report tells its observer that it waits.
inline constexpr std::chrono::milliseconds kWaitingTick{250};

// Why Run stopped before every case had ended, and the cases still running.
struct Interruption {
  InterruptSignal signal;
  std::vector<const TestCase*> running;  // in the order they started
  Teardown teardown;                     // filled in by the run's owner
};

// How many cases run at once when the command line does not say.
int DefaultThreadCount(std::size_t cases_to_run);

class Scheduler {
 public:
  Scheduler(std::vector<const TestCase*> cases, int thread_count, CaseSettings settings);
  // Waits for the workers. After an interruption the caller ends the process
  // instead: cases that are still running are never waited for.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs every case and returns when all have ended, or at once when
  // Interrupt is called.
  std::optional<Interruption> Run(RunObserver& observer);

  // Callable from any thread, also while Run is waiting.
  void Interrupt(InterruptSignal signal);

 private:
  struct Event {
    enum class Kind { kStarted, kEnded, kInterrupted } kind;
    std::size_t index = 0;
    CaseResult result;
    InterruptSignal signal{};
  };

  void Work();

  std::vector<const TestCase*> cases_;
  int thread_count_;
  CaseSettings settings_;
  std::atomic<std::size_t> next_case_{0};
  std::atomic<bool> stopping_{false};
  EventQueue<Event> events_;
  std::vector<std::thread> workers_;
};

}  // namespace harness
