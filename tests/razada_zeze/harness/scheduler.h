// Runs cases on worker threads, several at once. Workers only run cases and
// post what happened; the thread that calls Run receives every start and end
// and is the only one that reports them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "harness/case_result.h"
#include "harness/cleanup_registry.h"
#include "harness/event_queue.h"
#include "harness/interrupt.h"
#include "harness/run_context.h"
#include "harness/test_case.h"

namespace harness {

// Receives the progress of a run, on the thread that called Scheduler::Run.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // `iteration` counts from 1.
  virtual void CaseStarted(const TestCase& test_case, int iteration) = 0;
  virtual void CaseEnded(CaseResult result) = 0;
  // A try of a case run failed and the run goes on with its next try, which
  // ends with CaseEnded or another CaseRetried (RunPlan::retries).
  virtual void CaseRetried(CaseResult failed_try) { (void)failed_try; }
  // Nothing started or ended for kWaitingTick.
  virtual void Waiting() {}
};

// How often a run with nothing to report tells its observer that it waits.
inline constexpr std::chrono::milliseconds kWaitingTick{250};

// Why Run stopped before every case had ended, and the cases still running.
// A case caught running, and which iteration of the run it belonged to.
struct RunningCase {
  const TestCase* test_case;
  int iteration;
};

struct Interruption {
  InterruptSignal signal;
  std::vector<RunningCase> running;  // in the order they started
  Teardown teardown;                 // filled in by the run's owner
};

// What a run does beyond running each case once in the given order.
struct RunPlan {
  int iterations = 1;  // each a run of every case, afresh
  // Each iteration starts the cases in the order StartOrder draws from it.
  std::optional<std::uint64_t> seed;
  bool stop_at_first_failure = false;  // no case starts once one has failed
  // A failed case run is tried again, afresh, up to this many more times;
  // only a run whose every try failed counts as a failure.
  int retries = 0;
};

// How many cases run at once when the command line does not say.
int DefaultThreadCount(std::size_t cases_to_run);

class Scheduler {
 public:
  Scheduler(std::vector<const TestCase*> cases, int thread_count, CaseSettings settings,
            RunPlan plan = {});
  // Waits for the workers. After an interruption the caller ends the process
  // instead: cases that are still running are never waited for.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs every case, as often as the plan says, and returns when all have
  // ended (or a failure stopped new starts and the running ones ended), or at
  // once when Interrupt is called. Starts reach the observer in the order
  // the cases started.
  std::optional<Interruption> Run(RunObserver& observer);

  // After Run: the case runs of the plan that a failure kept from starting.
  std::size_t NotStarted() const;

  // Callable from any thread, also while Run is waiting.
  void Interrupt(InterruptSignal signal);

 private:
  // One run of one case.
  struct Job {
    std::size_t case_index = 0;
    int iteration = 1;
    bool operator==(const Job&) const = default;
  };

  struct Event {
    enum class Kind { kStarted, kRetried, kEnded, kWorkerDone, kInterrupted } kind;
    Job job;
    CaseResult result;
    InterruptSignal signal{};
  };

  void Work();
  // Every try of `job` up to the first that passes or the last allowed; each
  // failed try before it is posted as retried.
  CaseResult RunTries(const Job& job);
  // No job starts from now on; workers waiting for one go.
  void Stop();
  // The next job, its start posted; nothing when no more may start.
  std::optional<Job> StartNextJob();

  std::vector<const TestCase*> cases_;
  CaseSettings settings_;
  RunPlan plan_;
  std::size_t total_jobs_;
  int thread_count_;
  bool stopping_ = false;  // guarded by start_mutex_
  std::atomic<bool> failed_{false};
  // Set as an interrupt arrives, before the teardown ends the cases' children:
  // a failure it causes is never tried again.
  std::atomic<bool> interrupted_{false};
  // Taking a job and posting its start happen under one lock, so that the
  // starts are reported in the order the cases started.
  mutable std::mutex start_mutex_;
  // Jobs started whose end Run has not yet taken, bounded per thread: cases
  // that end faster than the report is written wait, instead of piling up
  // their results (the memory of a run must not grow with its iterations).
  std::size_t unreported_ = 0;  // guarded by start_mutex_
  std::condition_variable reported_;
  std::size_t next_job_ = 0;        // guarded by start_mutex_
  std::vector<std::size_t> order_;  // of order_iteration_; guarded by start_mutex_
  int order_iteration_ = 0;         // guarded by start_mutex_
  EventQueue<Event> events_;
  std::vector<std::thread> workers_;
};

}  // namespace harness
