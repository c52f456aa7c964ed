#include "live/report.h"

#include "platform/platform.h"

namespace deze::live {

void Report(std::string_view subcommand, std::string_view message) {
  ReportLine("deze live " + std::string(subcommand) + ": " + std::string(message));
}

void ReportLine(std::string_view line) { platform::WriteToStderr(std::string(line) + "\n"); }

std::string Printable(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string printable;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      printable += c;
    } else {
      printable += {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xf]};
    }
  }
  return printable;
}

}  // namespace deze::live
