// A part of the report that the suite adds at the end of a run, before the
// summary (Extension::RunEnded), in the form of each report.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

// One object of the JSON report:
//   {"type":TYPE,"event":EVENT,NAME:VALUE,...}
// each value a text, or null where it is missing.
struct ReportEvent {
  std::string type = {};
  std::string event = {};
  std::vector<std::pair<std::string, std::optional<std::string>>> fields = {};
};

struct ReportSection {
  // Pretty and terse reports: an empty line, the heading, then the lines.
  std::string heading = {};
  std::vector<std::string> lines = {};
  // JSON report: one line for each event.
  std::vector<ReportEvent> events = {};
};

}  // namespace harness
