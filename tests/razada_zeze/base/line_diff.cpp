/*
 * Splits both texts into lines, lets dtl compare them and group the changes into hunks, then
 * prints each hunk with its context. The lines stay views into the caller's texts until they are
 * printed, when control characters are escaped.
 */
#include "base/line_diff.h"

#include <dtl/dtl.hpp>
#include <vector>

#include "base/hex_escape.h"
#include "base/utf8.h"

namespace base {
namespace {

// The lines of `text`, each with its line feed when it has one, so that a
// missing final line feed is a difference of its own.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\nb" gives "a\n" and "b"; an empty text gives no lines.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == text.npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

bool IsControl(char32_t code_point) {
  return (code_point < 0x20 && code_point != '\t') || (code_point >= 0x7F && code_point <= 0x9F);
}

void AppendLine(char mark, std::string_view line, std::string& out) {
  const bool ended = line.ends_with('\n');
  // The line feed comes off before the decoding loop, which would otherwise print it as an escape.
  if (ended) line.remove_suffix(1);
  out += mark;
  // Decoding replaces ill-formed bytes with U+FFFD, so the printed line is valid UTF-8 even when
  // the input is not.
  ForEachCodePoint(line, [&out](char32_t code_point) {
    if (IsControl(code_point)) {
      AppendCodePointEscape(code_point, out);
    } else {
      AppendUtf8(code_point, out);
    }
  });
  out += '\n';
  if (!ended) out += "\\ No newline at end of file\n";
}

// "START,COUNT" of a hunk's side; an empty side starts at the line before.
std::string Range(long long start, long long count) {
  // A side with start 1 and count 0 becomes "0,0"; one with start 4 and count 2 stays "4,2".
  return std::to_string(count == 0 ? start - 1 : start) + "," + std::to_string(count);
}

}  // namespace

std::string UnifiedLineDiff(std::string_view old_text, std::string_view new_text,
                            std::string_view old_name, std::string_view new_name) {
  // Equal texts return before the headers are written, which keeps the result empty for them.
  if (old_text == new_text) return {};
  dtl::Diff<std::string_view, std::vector<std::string_view>> diff(Lines(old_text), Lines(new_text));
  diff.compose();
  diff.composeUnifiedHunks();
  std::string out = "--- " + std::string(old_name) + "\n+++ " + std::string(new_name) + "\n";
  for (const auto& hunk : diff.getUniHunks()) {
    out += "@@ -" + Range(hunk.a, hunk.b) + " +" + Range(hunk.c, hunk.d) + " @@\n";
    // common[0] holds the context before the changes and common[1] the context after them;
    // unchanged lines between two changes are in the change list itself, hence its ' ' mark.
    for (const auto& [line, info] : hunk.common[0]) AppendLine(' ', line, out);
    for (const auto& [line, info] : hunk.change) {
      AppendLine(info.type == dtl::SES_ADD      ? '+'
                 : info.type == dtl::SES_DELETE ? '-'
                                                : ' ',
                 line, out);
    }
    for (const auto& [line, info] : hunk.common[1]) AppendLine(' ', line, out);
  }
  return out;
}

}  // namespace base
