#include "harness/junit_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "harness/duration_text.h"
#include "harness/xml_text.h"

namespace harness {
namespace {

std::string Attribute(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + XmlAttribute(value) + "\"";
}

std::string FirstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

std::string CountAttributes(std::size_t tests, const RunSummary& summary) {
  return Attribute("tests", std::to_string(tests)) +
         Attribute("failures", std::to_string(summary.failed)) + Attribute("errors", "0") +
         Attribute("skipped", std::to_string(summary.ignored)) +
         Attribute("time", SecondsText(summary.duration, 3));
}

std::string TestcaseElement(std::string_view suite_name, const CaseResult& result,
                            bool repeated) {
  const TestCase& test_case = *result.test_case;
  std::string xml = "    <testcase" + Attribute("classname", suite_name) +
                    Attribute("name", test_case.name) + Attribute("file", test_case.site.file) +
                    Attribute("line", std::to_string(test_case.site.start_line)) +
                    Attribute("time", SecondsText(result.duration, 3));
  // Marks, not a verdict: the case passed or failed on its checks.
  std::string marks;
  if (repeated) {
    marks += "<property name=\"iteration\"" + Attribute("value", std::to_string(result.iteration)) + "/>";
  }
  if (result.left_processes_behind) {
    marks += "<property name=\"left_processes_behind\" value=\"true\"/>";
  }
  for (const SandboxLeft& left : result.sandboxes_left) {
    marks += "<property name=\"sandbox_left\"" + Attribute("value", left.path + " (" + left.why + ")") +
             "/>";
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
      if (!result.log.empty()) xml += "      <system-out>" + XmlText(result.log) + "</system-out>\n";
      return xml + "    </testcase>\n";
  }
  return xml;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

[[noreturn]] void ThrowWriteError(const std::string& path, int error) {
  throw std::runtime_error("could not write the JUnit report to " + path + ": " +
                           std::strerror(error != 0 ? error : EIO));
}

}  // namespace

std::string JunitXml(std::string_view suite_name, std::span<const CaseResult> results,
                     const RunSummary& summary) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites" + CountAttributes(results.size(), summary) + ">\n";
  xml += "  <testsuite" + Attribute("name", suite_name) + CountAttributes(results.size(), summary) +
         ">\n";
  for (const CaseResult& result : results) xml += TestcaseElement(suite_name, result, summary.iterations > 1);
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

void WriteJunitFile(const std::string& path, std::string_view xml) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) ThrowWriteError(path, errno);
  errno = 0;
  if (std::fwrite(xml.data(), 1, xml.size(), file.get()) != xml.size()) ThrowWriteError(path, errno);
  errno = 0;
  if (std::fclose(file.release()) != 0) ThrowWriteError(path, errno);
}

}  // namespace harness
