#include "harness/scheduler.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "harness/case_call.h"
#include "harness/start_order.h"

namespace harness {
namespace {

// Cases spend nearly all their time waiting for a child process, not on the
// CPU, so the number of cores is no useful bound: every case runs at once.
// The cap keeps a very large table from starting hundreds of children.
constexpr std::size_t kMaxDefaultThreads = 64;

// How many results per thread may wait for the report: room for each worker
// to start its next case while the report catches up with its last.
constexpr std::size_t kUnreportedPerThread = 2;

}  // namespace

int DefaultThreadCount(std::size_t cases_to_run) {
  return static_cast<int>(std::clamp<std::size_t>(cases_to_run, 1, kMaxDefaultThreads));
}

Scheduler::Scheduler(std::vector<const TestCase*> cases, int thread_count, CaseSettings settings,
                     RunPlan plan)
    : cases_(std::move(cases)),
      settings_(settings),
      plan_(plan),
      total_jobs_(cases_.size() * static_cast<std::size_t>(std::max(plan.iterations, 0))),
      thread_count_(static_cast<int>(std::min<std::size_t>(thread_count, total_jobs_))) {}

Scheduler::~Scheduler() {
  Stop();
  for (std::thread& worker : workers_) worker.join();
}

void Scheduler::Stop() {
  {
    std::lock_guard lock(start_mutex_);
    stopping_ = true;
  }
  reported_.notify_all();
}

std::optional<Scheduler::Job> Scheduler::StartNextJob() {
  std::unique_lock lock(start_mutex_);
  reported_.wait(lock, [this] {
    return stopping_ ||
           unreported_ < kUnreportedPerThread * static_cast<std::size_t>(thread_count_);
  });
  if (stopping_ || (plan_.stop_at_first_failure && failed_)) return std::nullopt;
  if (next_job_ >= total_jobs_) return std::nullopt;
  const int iteration = static_cast<int>(next_job_ / cases_.size()) + 1;
  if (iteration != order_iteration_) {
    order_ = StartOrder(cases_, plan_.seed, iteration);
    order_iteration_ = iteration;
  }
  const Job job{order_[next_job_ % cases_.size()], iteration};
  ++next_job_;
  ++unreported_;
  events_.Push({Event::Kind::kStarted, job, {}, {}});
  return job;
}

CaseResult Scheduler::RunTries(const Job& job) {
  const TestCase& test_case = *cases_[job.case_index];
  for (int attempt = 1;; ++attempt) {
    CaseResult result =
        CallCase(test_case, settings_, {job.iteration, plan_.iterations > 1, attempt});
    if (result.verdict != Verdict::kFailed || attempt > plan_.retries || interrupted_) {
      return result;
    }
    events_.Push({Event::Kind::kRetried, job, std::move(result), {}});
  }
}

void Scheduler::Work() {
  while (std::optional<Job> job = StartNextJob()) {
    CaseResult result = RunTries(*job);
    if (result.verdict == Verdict::kFailed) failed_ = true;
    events_.Push({Event::Kind::kEnded, *job, std::move(result), {}});
  }
  events_.Push({Event::Kind::kWorkerDone, {}, {}, {}});
}

std::optional<Interruption> Scheduler::Run(RunObserver& observer) {
  for (int thread = 0; thread < thread_count_; ++thread) {
    try {
      workers_.emplace_back(&Scheduler::Work, this);
    } catch (const std::system_error&) {
      // Fewer threads than asked for still run every case.
      if (workers_.empty()) throw;
      break;
    }
  }
  std::vector<Job> running;
  std::size_t workers_done = 0;
  // A worker posts its last end before it is done, and the queue keeps order:
  // once every worker is done, every end has been seen.
  while (workers_done < workers_.size()) {
    std::optional<Event> next = events_.PopUntil(std::chrono::steady_clock::now() + kWaitingTick);
    if (!next) {
      observer.Waiting();
      continue;
    }
    Event& event = *next;
    switch (event.kind) {
      case Event::Kind::kStarted:
        running.push_back(event.job);
        observer.CaseStarted(*cases_[event.job.case_index], event.job.iteration);
        break;
      case Event::Kind::kRetried:
        observer.CaseRetried(std::move(event.result));
        break;
      case Event::Kind::kEnded:
        std::erase(running, event.job);
        observer.CaseEnded(std::move(event.result));
        {
          std::lock_guard lock(start_mutex_);
          --unreported_;
        }
        reported_.notify_one();
        break;
      case Event::Kind::kWorkerDone:
        ++workers_done;
        break;
      case Event::Kind::kInterrupted: {
        Stop();
        Interruption interruption{event.signal, {}, {}};
        for (const Job& job : running) {
          interruption.running.push_back({cases_[job.case_index], job.iteration});
        }
        return interruption;
      }
    }
  }
  return std::nullopt;
}

std::size_t Scheduler::NotStarted() const {
  std::lock_guard lock(start_mutex_);
  return total_jobs_ - next_job_;
}

void Scheduler::Interrupt(InterruptSignal signal) {
  interrupted_ = true;
  events_.Push({Event::Kind::kInterrupted, {}, {}, signal});
}

}  // namespace harness
