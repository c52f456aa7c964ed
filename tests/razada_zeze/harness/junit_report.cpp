#include "harness/junit_report.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "harness/duration_text.h"
#include "harness/xml_text.h"

namespace harness {
namespace {

std::string Attribute(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + XmlAttribute(value) + "\"";
}

std::string FirstLine(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

std::string CountAttributes(std::size_t tests, std::size_t errors, const RunSummary& summary) {
  return Attribute("tests", std::to_string(tests)) +
         Attribute("failures", std::to_string(summary.failed)) +
         Attribute("errors", std::to_string(errors)) +
         Attribute("skipped", std::to_string(summary.ignored)) +
         Attribute("time", SecondsText(summary.duration, 3));
}

std::string TestcaseElement(std::string_view suite_name, const CaseResult& result, bool repeated) {
  const TestCase& test_case = *result.test_case;
  std::string xml = "    <testcase" + Attribute("classname", suite_name) +
                    Attribute("name", test_case.name) + Attribute("file", test_case.site.file) +
                    Attribute("line", std::to_string(test_case.site.start_line)) +
                    Attribute("time", SecondsText(result.duration, 3));
  // Marks, not a verdict: the case passed or failed on its checks.
  std::string marks;
  if (repeated) {
    marks += "<property name=\"iteration\"" + Attribute("value", std::to_string(result.iteration)) +
             "/>";
  }
  if (result.left_processes_behind) {
    marks += "<property name=\"left_processes_behind\" value=\"true\"/>";
  }
  for (const SandboxLeft& left : result.sandboxes_left) {
    marks += "<property name=\"sandbox_left\"" +
             Attribute("value", left.path + " (" + left.why + ")") + "/>";
  }
  const std::string properties =
      marks.empty() ? "" : "      <properties>" + marks + "</properties>\n";
  switch (result.verdict) {
    case Verdict::kPassed:
      if (!properties.empty()) return xml + ">\n" + properties + "    </testcase>\n";
      return xml + "/>\n";
    case Verdict::kIgnored:
      xml += ">\n      <skipped";
      if (!result.message.empty()) xml += Attribute("message", result.message);
      return xml + "/>\n    </testcase>\n";
    case Verdict::kFailed:
      xml += ">\n" + properties + "      <failure" +
             Attribute("message", FirstLine(result.message)) + ">" + XmlText(result.message) +
             "</failure>\n";
      if (!result.log.empty())
        xml += "      <system-out>" + XmlText(result.log) + "</system-out>\n";
      return xml + "    </testcase>\n";
  }
  return xml;
}

// A case the interrupt caught running: it has no verdict, only an error.
std::string InterruptedElement(std::string_view suite_name, const RunningCase& running,
                               std::string_view signal_name, bool repeated) {
  const TestCase& test_case = *running.test_case;
  const std::string why = "interrupted by " + std::string(signal_name) + " before it ended";
  std::string xml = "    <testcase" + Attribute("classname", suite_name) +
                    Attribute("name", test_case.name) + Attribute("file", test_case.site.file) +
                    Attribute("line", std::to_string(test_case.site.start_line)) + ">\n";
  if (repeated) {
    xml += "      <properties><property name=\"iteration\"" +
           Attribute("value", std::to_string(running.iteration)) + "/></properties>\n";
  }
  return xml + "      <error" + Attribute("message", why) + "/>\n    </testcase>\n";
}

}  // namespace

std::string JunitXml(std::string_view suite_name, std::span<const CaseResult> results,
                     const RunSummary& summary,
                     const std::optional<JunitInterruption>& interruption) {
  // Every testcase element, ended or interrupted, in table order.
  std::vector<std::pair<const TestCase*, std::string>> elements;
  for (const CaseResult& result : results) {
    elements.emplace_back(result.test_case,
                          TestcaseElement(suite_name, result, summary.iterations > 1));
  }
  std::size_t errors = 0;
  if (interruption) {
    errors = interruption->running.size();
    for (const RunningCase& running : interruption->running) {
      elements.emplace_back(running.test_case,
                            InterruptedElement(suite_name, running, interruption->signal_name,
                                               summary.iterations > 1));
    }
  }
  std::stable_sort(elements.begin(), elements.end(), [](const auto& a, const auto& b) {
    return std::less<const TestCase*>()(a.first, b.first);
  });
  const std::string counts = CountAttributes(elements.size(), errors, summary);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites" + counts + ">\n";
  xml += "  <testsuite" + Attribute("name", suite_name) + counts + ">\n";
  for (const auto& element : elements) xml += element.second;
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

}  // namespace harness
