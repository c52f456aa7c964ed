/*
 * Compares byte and text values whole and renders them only on a mismatch, so a passing check
 * builds no report. A long value is cut to head and tail before it is escaped, so the limits count
 * bytes of the value, not of the longer rendering. The rendered sides then go through
 * EqualityReport into Fail, which throws.
 */
#include "harness/assert.h"

#include "base/cut_in_middle.h"
#include "base/hex_escape.h"
#include "base/utf8.h"

namespace harness {
namespace {

// Covers U+0000 to U+001F, U+007F and U+0080 to U+009F; U+00A0 is the first one above that is not
// a control.
bool IsControl(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

// The named escapes must return before the control check: line feed, carriage return and tab are
// controls too and would otherwise come out as numeric escapes.
void AppendEscaped(char32_t code_point, std::string& out) {
  switch (code_point) {
    case U'"':
      out += "\\\"";
      return;
    case U'\\':
      out += "\\\\";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (IsControl(code_point)) {
    base::AppendCodePointEscape(code_point, out);
    return;
  }
  base::AppendUtf8(code_point, out);
}

void AppendByteValues(std::string_view bytes, std::string& out) {
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    if (index > 0) out += ", ";
    // Without the cast, a platform with signed char would print the byte 0xFF as -1 instead of
    // 255.
    out += std::to_string(static_cast<unsigned char>(bytes[index]));
  }
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  base::ForEachCodePoint(text, [&out](char32_t code_point) { AppendEscaped(code_point, out); });
  out += '"';
  return out;
}

}  // namespace

// Failure keeps `kind` as a view, so its characters must outlive the exception; the constants of
// the header do.
void Fail(std::string message, std::string_view kind) { throw Failure(std::move(message), kind); }

std::string Render(long long value) { return std::to_string(value); }

std::string RenderUnsigned(unsigned long long value) { return std::to_string(value); }

std::string BoundedText(std::string_view text) { return base::CutInMiddle(text, kTextShownWhole); }

std::string RenderBytes(std::string_view bytes) {
  const base::MiddleCut cut = base::CutMiddle(bytes, kBytesShownWhole, false);
  std::string out = "[";
  AppendByteValues(cut.head, out);
  if (!cut.whole()) {
    // AppendByteValues puts commas only between its own values, so the note brings the ones on
    // both its sides.
    out += ", " + base::LeftOutNote(cut.left_out) + ", ";
    AppendByteValues(cut.tail, out);
  }
  out += ']';
  return out;
}

std::string RenderText(std::string_view text) {
  const base::MiddleCut cut = base::CutMiddle(text, kTextShownWhole, true);
  if (cut.whole()) return Quoted(text);
  // Head and tail are quoted separately, which keeps the note outside the quotes where it cannot
  // pass for part of the text.
  return Quoted(cut.head) + " " + base::LeftOutNote(cut.left_out) + " " + Quoted(cut.tail);
}

std::string EqualityReport(std::string_view message, std::string_view left,
                           std::string_view right) {
  std::string report = "assertion `left == right` failed";
  if (!message.empty()) {
    report += ": ";
    report += message;
  }
  report += "\n  left: ";
  report += left;
  report += "\n right: ";
  report += right;
  return report;
}

void AssertBytesEq(std::string_view left, std::string_view right, std::string_view message) {
  if (left != right) Fail(EqualityReport(message, RenderBytes(left), RenderBytes(right)));
}

void AssertTextEq(std::string_view left, std::string_view right, std::string_view message) {
  if (left != right) Fail(EqualityReport(message, RenderText(left), RenderText(right)));
}

}  // namespace harness
