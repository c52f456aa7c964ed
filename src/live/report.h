// Messages to the person at the terminal, on stderr.
#pragma once

#include <string>
#include <string_view>

namespace deze::live {

// Writes "deze live <subcommand>: <message>" and a line feed.
void Report(std::string_view subcommand, std::string_view message);

// Writes `line` and a line feed, for notes and markers that stand alone.
void ReportLine(std::string_view line);

// `text` with every byte outside printable ASCII written as \xNN, so that
// echoing a rejected argument cannot steer the terminal.
std::string Printable(std::string_view text);

}  // namespace deze::live
