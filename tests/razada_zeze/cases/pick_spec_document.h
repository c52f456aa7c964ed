// Reading the JSON document that `live pick-spec` prints: trimming, a strict
// parse of exactly one value, and member reads in which a missing member,
// null or any non-string equals no text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cases {

// Parses the trimmed text form of standard output as one JSON value with
// nothing after it. A byte-order mark (U+FEFF) is no white space: a document
// that starts with one fails; so does one that holds a NUL byte anywhere.
// Throws nlohmann::json::exception: a parse_error whose what() names the line
// and column of the fault, or an out_of_range for a number beyond the
// reader's range (1e999). Memory the system refuses is a base::MemoryError
// naming the document's size.
nlohmann::json ParseDocument(std::string_view stdout_text);

// How deep a document is shown in a failure message: a tool's document may
// nest without end, and showing it must neither recurse nor grow with it.
inline constexpr int kShownDepth = 64;

// `value` as dump(2) writes it, with the arrays and objects deeper than
// `max_depth` levels each shown as the text "[...]" or "{...}".
std::string DumpWithinDepth(const nlohmann::json& value, int max_depth = kShownDepth);

// The member's value, or nullptr when `value` is no object or lacks the member.
const nlohmann::json* Member(const nlohmann::json& value, std::string_view name);

// The member's text when it is present and a JSON string.
std::optional<std::string> TextMember(const nlohmann::json& value, std::string_view name);

// Renders a member's text for an equality report: the quoted text, or None
// when the member holds no text.
std::string RenderTextMember(const std::optional<std::string>& text);

// Ends the case with the plain equality report (member's text left, quoted
// `expected` right) unless the member's text is exactly `expected`.
void RequireTextMember(const nlohmann::json& value, std::string_view name,
                       std::string_view expected);

}  // namespace cases
