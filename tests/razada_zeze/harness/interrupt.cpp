// What the first and the second interrupt do, whichever platform heard them.
#include "harness/interrupt.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "harness/cleanup_registry.h"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

struct Routing {
  std::mutex mutex;
  std::function<void(InterruptSignal)> route;  // empty: no route alive
  int interrupts_heard = 0;
  std::optional<InterruptSignal> routed;  // the first interrupt, when a route took it
};

// Never destroyed: interrupts may be heard while the process exits.
Routing& TheRouting() {
  static auto* routing = new Routing;
  return *routing;
}

// The teardown without the report of a run, which says why on standard
// error (stdout may hold a report that must stay intact).
// Whatever fails on the way is said in one line; the process ends all the same.
[[noreturn]] void TearDownAndExit(InterruptSignal signal, const std::string& why) noexcept {
  try {
    const Teardown teardown = TearDownRun();
    std::string lines = "interrupted by " + std::string(InterruptName(signal)) + "; " + why + "\n";
    if (std::optional<std::string> line = TeardownLine(teardown)) lines += *line + "\n";
    std::fputs(lines.c_str(), stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "interrupted by %s; the teardown failed: %s\n",
                 InterruptName(signal).data(), error.what());
  } catch (...) {
    std::fprintf(stderr, "interrupted by %s; the teardown failed\n", InterruptName(signal).data());
  }
  std::_Exit(InterruptExitStatus(signal));
}

// On a thread of its own, so the hearing thread stays free for a second
// interrupt.
void StartTearDownAndExit(InterruptSignal signal, std::string why,
                          std::chrono::milliseconds first_wait) {
  auto tear_down = [signal, why = std::move(why), first_wait] {
    const auto deadline = Clock::now() + first_wait;
    while (!TeardownBegun() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    TearDownAndExit(signal, why);
  };
  try {
    std::thread(tear_down).detach();
  } catch (const std::system_error&) {
    tear_down();
  }
}

// Each interrupt, on the thread that heard it.
void Heard(InterruptSignal signal) {
  Routing& routing = TheRouting();
  std::lock_guard lock(routing.mutex);
  if (++routing.interrupts_heard > 1) {
    ShortenTeardown();
    // Should the route's owner not begin the teardown soon (stuck writing the
    // report to a full pipe), it begins here.
    if (routing.routed) {
      StartTearDownAndExit(*routing.routed, "the report could not be finished",
                           std::chrono::seconds(1));
    }
    return;
  }
  if (routing.route) {
    routing.routed = signal;
    routing.route(signal);
    return;
  }
  // No case is running: the command line is being read, or the report written.
  StartTearDownAndExit(signal, "no case was running", std::chrono::milliseconds(0));
}

}  // namespace

int InterruptExitStatus(InterruptSignal signal) {
  return signal == InterruptSignal::kInterrupt ? 130 : 143;
}

std::string_view InterruptName(InterruptSignal signal) {
  return signal == InterruptSignal::kInterrupt ? "SIGINT" : "SIGTERM";
}

void HoldInterrupts() {
  static std::once_flag started;
  std::call_once(started, [] { platform::HearInterrupts(Heard); });
}

InterruptRoute::InterruptRoute(std::function<void(InterruptSignal)> receive) {
  HoldInterrupts();
  std::lock_guard lock(TheRouting().mutex);
  TheRouting().route = std::move(receive);
}

InterruptRoute::~InterruptRoute() {
  std::lock_guard lock(TheRouting().mutex);
  TheRouting().route = nullptr;
}

std::optional<InterruptSignal> RoutedInterrupt() {
  std::lock_guard lock(TheRouting().mutex);
  return TheRouting().routed;
}

}  // namespace harness
