#include "harness/json_reporter.h"

#include <nlohmann/json.hpp>
#include <string>

#include "harness/byte_escape.h"
#include "harness/running_cases.h"

namespace harness {
namespace {

using nlohmann::ordered_json;

bool AnyCharacter(char32_t) { return true; }

// Messages, logs, facts and paths hold bytes from child processes; a JSON
// string holds only well-formed UTF-8, so each byte of an ill-formed part is
// written as \xHH.
std::string JsonText(std::string_view text) { return EscapeUnheldBytes(text, AnyCharacter); }

// The facts of a case as members of its event: a fact without fields makes
// its member true; the facts of a member with fields make it an array of
// objects, in the order they were noted.
void AddFacts(ordered_json& event, const std::vector<CaseFact>& facts) {
  for (const CaseFact& fact : facts) {
    if (fact.json_member.empty()) continue;
    ordered_json& member = event[fact.json_member];
    if (fact.json_fields.empty()) {
      member = true;
      continue;
    }
    ordered_json object = ordered_json::object();
    for (const auto& [name, text] : fact.json_fields) object[name] = JsonText(text);
    if (!member.is_array()) member = ordered_json::array();
    member.push_back(std::move(object));
  }
}

ordered_json TestEvent(std::string_view event, const TestCase& test_case) {
  return ordered_json{{"type", "test"}, {"event", event}, {"name", test_case.name}};
}

class JsonReporter : public Reporter {
 public:
  JsonReporter(const ReportStyle& style, ReportOutput& output) : style_(style), out_(output) {}

  void RunStarted(std::size_t case_count) override {
    ordered_json started{{"type", "suite"}, {"event", "started"}, {"test_count", case_count}};
    if (style_.iterations > 1) started["iterations"] = style_.iterations;
    if (style_.seed) started["seed"] = *style_.seed;
    WriteLine(started);
  }

  void CaseStarted(const TestCase& test_case, int iteration) override {
    running_.Started(test_case.name, iteration, RunningCases::Clock::now());
    WriteLine(Event("started", test_case, iteration));
  }

  void Waiting() override { WriteSlowRuns(); }

  void CaseEnded(const CaseResult& result) override {
    running_.Ended(result.test_case->name, result.iteration);
    WriteSlowRuns();
    const TestCase& test_case = *result.test_case;
    switch (result.verdict) {
      case Verdict::kIgnored: {
        // Ignored cases never start running; their start is reported here.
        WriteLine(Event("started", test_case, result.iteration));
        ordered_json ignored = Event("ignored", test_case, result.iteration);
        if (!result.message.empty()) ignored["message"] = JsonText(result.message);
        WriteLine(ignored);
        return;
      }
      case Verdict::kPassed: {
        ordered_json ok = Event("ok", test_case, result.iteration);
        if (result.attempt > 1) {
          ok["flaky"] = true;
          ok["tries"] = result.attempt;
        }
        ok["exec_time"] = result.duration.count();
        AddFacts(ok, result.facts);
        if (style_.nocapture) ok["log"] = JsonText(result.log);
        WriteLine(ok);
        return;
      }
      case Verdict::kFailed: {
        ordered_json failed = Event("failed", test_case, result.iteration);
        if (result.attempt > 1) failed["tries"] = result.attempt;
        AddFailure(failed, result);
        WriteLine(failed);
        return;
      }
    }
  }

  // The try that failed, before the next one starts: "try" is the one
  // starting, the rest describes the failed one.
  void CaseRetried(const CaseResult& failed_try) override {
    ordered_json retry = Event("retry", *failed_try.test_case, failed_try.iteration);
    retry["try"] = failed_try.attempt + 1;
    AddFailure(retry, failed_try);
    WriteLine(retry);
  }

  void SuiteSection(const ReportSection& section) override {
    for (const ReportEvent& event : section.events) {
      ordered_json object{{"type", event.type}, {"event", event.event}};
      for (const auto& [name, text] : event.fields) {
        object[name] = text ? ordered_json(JsonText(*text)) : ordered_json(nullptr);
      }
      WriteLine(object);
    }
  }

  void RunEnded(const RunSummary& summary, std::span<const CaseResult>) override {
    if (style_.iterations > 1) WriteTallies(summary);
    ordered_json suite = {{"type", "suite"},
                          {"event", summary.failed == 0 ? "ok" : "failed"},
                          {"passed", summary.passed},
                          {"failed", summary.failed},
                          {"ignored", summary.ignored},
                          {"filtered_out", summary.filtered_out},
                          {"exec_time", summary.duration.count()}};
    if (summary.flaky > 0) suite["flaky"] = summary.flaky;
    if (summary.not_started > 0) suite["not_started"] = summary.not_started;
    if (summary.adopted_processes_ended > 0) {
      suite["adopted_processes_ended"] = summary.adopted_processes_ended;
    }
    WriteLine(suite);
  }

  void Interrupted(const Interruption& interruption) override {
    for (const RunningCase& running : interruption.running) {
      WriteLine(Event("interrupted", *running.test_case, running.iteration));
    }
    const Teardown& teardown = interruption.teardown;
    ordered_json suite = {{"type", "suite"},
                          {"event", "interrupted"},
                          {"signal", InterruptName(interruption.signal)}};
    if (teardown.shortened) suite["second_interrupt"] = true;
    if (teardown.shortened || !teardown.not_removed.empty()) {
      ordered_json not_removed = ordered_json::array();
      for (const std::string& path : teardown.not_removed) not_removed.push_back(JsonText(path));
      suite["not_removed"] = std::move(not_removed);
    }
    if (teardown.adopted_processes_ended > 0) {
      suite["adopted_processes_ended"] = teardown.adopted_processes_ended;
    }
    WriteLine(suite);
  }

 private:
  // A test event; of a repeated run, with the iteration it belongs to.
  ordered_json Event(std::string_view event, const TestCase& test_case, int iteration) const {
    ordered_json object = TestEvent(event, test_case);
    if (style_.iterations > 1) object["iteration"] = iteration;
    return object;
  }

  static void AddFailure(ordered_json& event, const CaseResult& failure) {
    const TestCase& test_case = *failure.test_case;
    // Where the case is defined, for tools that point at the failure.
    if (!test_case.site->file.empty()) {
      event["file"] = test_case.site->file;
      event["line"] = test_case.site->start_line;
    }
    event["message"] = JsonText(failure.message);
    event["log"] = JsonText(failure.log);
    event["exec_time"] = failure.duration.count();
    AddFacts(event, failure.facts);
  }

  // One line per case that ran: its runs and failures over the iterations.
  void WriteTallies(const RunSummary& summary) {
    for (const auto& [test_case, tally] : summary.tallies) {
      ordered_json line = TestEvent("tally", *test_case);
      line["runs"] = tally.runs;
      line["failed"] = tally.failures;
      if (tally.flaky > 0) line["flaky"] = tally.flaky;
      line["failed_iterations"] = tally.first_failed_iterations;
      WriteLine(line);
    }
  }

  // {"type":"test","event":"slow",...,"seconds":N} for each run that has
  // newly gone on past --slow-after.
  void WriteSlowRuns() {
    for (const RunningCases::Run& run :
         running_.NewlySlow(RunningCases::Clock::now(), style_.slow_after)) {
      ordered_json slow{{"type", "test"}, {"event", "slow"}, {"name", run.name}};
      if (style_.iterations > 1) slow["iteration"] = run.iteration;
      slow["seconds"] = style_.slow_after.count();
      WriteLine(slow);
    }
  }

  void WriteLine(const ordered_json& object) {
    out_.Write(object.dump() + "\n");
    out_.Flush();
  }

  ReportStyle style_;
  ReportOutput& out_;
  RunningCases running_;
};

}  // namespace

std::unique_ptr<Reporter> MakeJsonReporter(const ReportStyle& style, ReportOutput& output) {
  return std::make_unique<JsonReporter>(style, output);
}

}  // namespace harness
