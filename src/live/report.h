// Messages to the person at the terminal, on stderr.
#pragma once

#include <string>
#include <string_view>

namespace deze::live {

// Writes "deze live <subcommand>: <message>" and a line feed, the message
// made Printable: it may carry paths and ids from outside.
void Report(std::string_view subcommand, std::string_view message);

// Writes `line` and a line feed, for notes and markers that stand alone.
void ReportLine(std::string_view line);

// `text` with every control character (C0, DEL, C1, and the marks that
// reorder text) and every byte of ill-formed UTF-8 written as \xNN, so that
// echoing a rejected argument or a path cannot steer the terminal. Other
// UTF-8 text stays as it is; a backslash stays too, so Printable of a
// Printable text is the same text.
std::string Printable(std::string_view text);

}  // namespace deze::live
