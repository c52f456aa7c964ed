/*
 * Builds the report's XML as strings and leaves the writing to the caller. JunitHead opens the
 * document, JunitHeadCapacity measures the room that head may need, and JunitTestcase and
 * JunitInterruptedTestcase each return one complete element that fits between the head and
 * kJunitTail. The functions share no state, so the counts and the earlier failed tries must be
 * passed in at each call. Values are escaped by XmlAttribute or XmlText on their way in, while tag
 * and attribute names are inserted as given.
 */
#include "harness/junit_report.h"

#include <limits>

#include "harness/assert.h"
#include "harness/duration_text.h"
#include "harness/timestamp_text.h"
#include "harness/xml_text.h"

namespace harness {
namespace {

// The leading space lets results be joined straight after a tag name or after one another.
std::string Attribute(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + XmlAttribute(value) + "\"";
}

// Without a newline, find returns npos and substr keeps the whole text; "a\nb" gives "a".
std::string FirstLine(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

std::string CountAttributes(const JunitCounts& counts) {
  return Attribute("tests", std::to_string(counts.tests)) +
         Attribute("failures", std::to_string(counts.failures)) +
         Attribute("errors", std::to_string(counts.errors)) +
         Attribute("skipped", std::to_string(counts.skipped)) +
         Attribute("time", SecondsText(counts.time, 3));
}

// A result that names no kind of failure is reported as kAssertionFailure.
std::string FailureType(const CaseResult& failure) {
  return std::string(failure.failure_kind.empty() ? kAssertionFailure : failure.failure_kind);
}

// A failed try beside the verdict, as <flakyFailure> or <rerunFailure>:
// its message and kind, its whole text and its log.
std::string FailedTry(std::string_view tag, const CaseResult& failed_try) {
  std::string xml = "      <" + std::string(tag) +
                    Attribute("message", FirstLine(failed_try.message)) +
                    Attribute("type", FailureType(failed_try)) + "><stackTrace>" +
                    XmlText(failed_try.message) + "</stackTrace>";
  if (!failed_try.log.empty()) xml += "<system-out>" + XmlText(failed_try.log) + "</system-out>";
  return xml + "</" + std::string(tag) + ">\n";
}

}  // namespace

std::string JunitHead(const JunitSuite& suite, const JunitCounts& counts) {
  // Both start tags carry the same totals, as the document holds a single suite.
  const std::string attributes = CountAttributes(counts);
  std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" + attributes +
                     ">\n  <testsuite" + Attribute("name", suite.name) + attributes +
                     Attribute("timestamp", suite.timestamp);
  if (!suite.hostname.empty()) head += Attribute("hostname", suite.hostname);
  return head + ">\n";
}

std::size_t JunitHeadCapacity(const JunitSuite& suite) {
  constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
  // Measured by rendering a head with the widest values: no count prints longer than the largest
  // size_t, which has 20 digits when it is 64 bits wide. The suite must stay the same for later
  // heads, since a longer name or hostname could outgrow the capacity, and JunitFile refuses such
  // a head.
  return JunitHead(suite, {kMost, kMost, kMost, kMost, std::chrono::duration<double>(1e19)}).size();
}

std::string JunitClassname(const JunitSuite& suite, const TestCase& test_case) {
  std::string_view file = test_case.site->file;
  if (file.empty()) return suite.program;
  file.remove_prefix(file.find_last_of('/') + 1);  // npos + 1: the whole name
  // Cut at the first dot, not the last: "dir/a.b.cpp" in program "p" gives "p.a".
  return suite.program + "." + std::string(file.substr(0, file.find('.')));
}

std::string JunitTestcase(const JunitSuite& suite, const CaseResult& result, bool repeated,
                          std::span<const CaseResult> failed_tries) {
  const TestCase& test_case = *result.test_case;
  std::string xml = "    <testcase" + Attribute("classname", JunitClassname(suite, test_case)) +
                    Attribute("name", test_case.name) + Attribute("file", test_case.site->file) +
                    Attribute("line", std::to_string(test_case.site->start_line));
  // An ignored case never started.
  if (result.started_at != std::chrono::system_clock::time_point{}) {
    xml += Attribute("timestamp", UtcTimestamp(result.started_at));
  }
  // Time, timestamp and facts come from `result`, the last try, even where <failure> below
  // describes the first.
  xml += Attribute("time", SecondsText(result.duration, 3));
  // Marks, not a verdict: the case passed or failed on its checks.
  std::string marks;
  if (repeated) {
    marks += "<property name=\"iteration\"" + Attribute("value", std::to_string(result.iteration)) +
             "/>";
  }
  for (const CaseFact& fact : result.facts) {
    // A fact without a property name does not appear in this report.
    if (fact.property_name.empty()) continue;
    marks += "<property" + Attribute("name", fact.property_name) +
             Attribute("value", fact.property_value) + "/>";
  }
  // Collected first so that a case without marks gets no empty <properties> element.
  const std::string properties =
      marks.empty() ? "" : "      <properties>" + marks + "</properties>\n";
  switch (result.verdict) {
    case Verdict::kPassed: {
      // With nothing to nest, the element closes itself. The log of a passing try is not written;
      // only its failed tries bring theirs.
      if (properties.empty() && failed_tries.empty()) return xml + "/>\n";
      xml += ">\n" + properties;
      for (const CaseResult& failed_try : failed_tries)
        xml += FailedTry("flakyFailure", failed_try);
      return xml + "    </testcase>\n";
    }
    case Verdict::kIgnored:
      xml += ">\n      <skipped";
      // The whole message goes into the attribute here, as no element text repeats it.
      if (!result.message.empty()) xml += Attribute("message", result.message);
      return xml + "/>\n    </testcase>\n";
    case Verdict::kFailed: {
      // Every try failed: the first is the failure, each later one a rerun's.
      const CaseResult& first = failed_tries.empty() ? result : failed_tries.front();
      xml += ">\n" + properties + "      <failure" +
             Attribute("message", FirstLine(first.message)) +
             Attribute("type", FailureType(first)) + ">" + XmlText(first.message) + "</failure>\n";
      if (!first.log.empty()) xml += "      <system-out>" + XmlText(first.log) + "</system-out>\n";
      // With failed tries A and B before `result` C, A is the <failure> above, and B and C follow
      // as reruns. Without earlier tries `result` is already the <failure>, and the check also
      // keeps subspan(1) off an empty span.
      if (!failed_tries.empty()) {
        for (const CaseResult& rerun : failed_tries.subspan(1)) {
          xml += FailedTry("rerunFailure", rerun);
        }
        // `failed_tries` does not include `result`, so it is added after the loop to keep the
        // tries in order.
        xml += FailedTry("rerunFailure", result);
      }
      return xml + "    </testcase>\n";
    }
  }
  return xml;
}

// The element has no time or log, and its start tag is closed at once because an <error> always
// follows.
std::string JunitInterruptedTestcase(const JunitSuite& suite, const RunningCase& running,
                                     std::string_view why, std::string_view kind, bool repeated) {
  const TestCase& test_case = *running.test_case;
  std::string xml = "    <testcase" + Attribute("classname", JunitClassname(suite, test_case)) +
                    Attribute("name", test_case.name) + Attribute("file", test_case.site->file) +
                    Attribute("line", std::to_string(test_case.site->start_line)) + ">\n";
  if (repeated) {
    xml += "      <properties><property name=\"iteration\"" +
           Attribute("value", std::to_string(running.iteration)) + "/></properties>\n";
  }
  return xml + "      <error" + Attribute("message", why) + Attribute("type", kind) +
         "/>\n    </testcase>\n";
}

}  // namespace harness
