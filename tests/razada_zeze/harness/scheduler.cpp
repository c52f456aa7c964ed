#include "harness/scheduler.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "harness/case_call.h"

namespace harness {
namespace {

// Cases spend nearly all their time waiting for a child process, not on the
// CPU, so the number of cores is no useful bound: every case runs at once.
// The cap keeps a very large table from starting hundreds of children.
constexpr std::size_t kMaxDefaultThreads = 64;

}  // namespace

int DefaultThreadCount(std::size_t cases_to_run) {
  return static_cast<int>(std::clamp<std::size_t>(cases_to_run, 1, kMaxDefaultThreads));
}

Scheduler::Scheduler(std::vector<const TestCase*> cases, int thread_count, CaseSettings settings)
    : cases_(std::move(cases)),
      thread_count_(static_cast<int>(std::min<std::size_t>(thread_count, cases_.size()))),
      settings_(settings) {}

Scheduler::~Scheduler() {
  stopping_ = true;
  for (std::thread& worker : workers_) worker.join();
}

void Scheduler::Work() {
  for (;;) {
    if (stopping_) return;
    const std::size_t index = next_case_++;
    if (index >= cases_.size()) return;
    events_.Push({Event::Kind::kStarted, index, {}, {}});
    events_.Push({Event::Kind::kEnded, index, CallCase(*cases_[index], settings_), {}});
  }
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
  std::vector<std::size_t> running;
  std::size_t ended = 0;
  while (ended < cases_.size()) {
    std::optional<Event> next = events_.PopUntil(std::chrono::steady_clock::now() + kWaitingTick);
    if (!next) {
      observer.Waiting();
      continue;
    }
    Event& event = *next;
    switch (event.kind) {
      case Event::Kind::kStarted:
        running.push_back(event.index);
        observer.CaseStarted(*cases_[event.index]);
        break;
      case Event::Kind::kEnded:
        std::erase(running, event.index);
        ++ended;
        observer.CaseEnded(std::move(event.result));
        break;
      case Event::Kind::kInterrupted: {
        stopping_ = true;
        Interruption interruption{event.signal, {}, {}};
        for (std::size_t index : running) interruption.running.push_back(cases_[index]);
        return interruption;
      }
    }
  }
  return std::nullopt;
}

void Scheduler::Interrupt(InterruptSignal signal) {
  events_.Push({Event::Kind::kInterrupted, 0, {}, signal});
}

}  // namespace harness
