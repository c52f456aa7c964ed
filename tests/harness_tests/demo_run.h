// Running a demo suite as a child and reading its pretty report.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame/process.h"

namespace harness_tests {

// Runs the suite at `program` with `args`. The sharding, filter and report
// variables of a surrounding test runner are blanked so that only `env`
// reaches the suite.
frame::RunResult RunSuite(const std::string& program, std::vector<std::string> args,
                          std::vector<std::pair<std::string, std::string>> env = {});

// Runs the demo suite with the six ways of ending a case.
frame::RunResult RunDemo(std::vector<std::string> args,
                         std::vector<std::pair<std::string, std::string>> env = {});

// NAME -> verdict word, from the "test NAME ... VERDICT" lines.
std::map<std::string, std::string> ResultLines(const std::string& report);

// The summary line without its duration: "test result: ok. 1 passed; ...".
std::string SummaryWithoutTime(const std::string& report);

// The lines of `text`, without their line feeds.
std::vector<std::string> Lines(const std::string& text);

}  // namespace harness_tests
