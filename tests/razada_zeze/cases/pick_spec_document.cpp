#include "cases/pick_spec_document.h"

#include <algorithm>

#include "harness/assert.h"
#include "harness/utf8.h"

namespace cases {
namespace {

// Code points with the Unicode White_Space property.
bool IsWhiteSpace(char32_t code_point) {
  return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20 ||
         code_point == 0x85 || code_point == 0xA0 || code_point == 0x1680 ||
         (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028 ||
         code_point == 0x2029 || code_point == 0x202F || code_point == 0x205F ||
         code_point == 0x3000;
}

}  // namespace

std::string_view TrimWhiteSpace(std::string_view text) {
  std::size_t first = text.size();  // start of the first other character
  std::size_t end = 0;              // end of the last other character
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t start = position;
    if (!IsWhiteSpace(harness::DecodeNext(text, &position))) {
      first = std::min(first, start);
      end = position;
    }
  }
  return first < end ? text.substr(first, end - first) : std::string_view();
}

nlohmann::json ParseDocument(std::string_view stdout_text) {
  return nlohmann::json::parse(TrimWhiteSpace(stdout_text));
}

const nlohmann::json* Member(const nlohmann::json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::string> TextMember(const nlohmann::json& value, std::string_view name) {
  const nlohmann::json* member = Member(value, name);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::string RenderTextMember(const std::optional<std::string>& text) {
  return text ? harness::RenderText(*text) : "None";
}

void RequireTextMember(const nlohmann::json& value, std::string_view name,
                       std::string_view expected) {
  const std::optional<std::string> text = TextMember(value, name);
  if (text != expected) {
    harness::Fail(harness::EqualityReport({}, RenderTextMember(text), harness::RenderText(expected)));
  }
}

}  // namespace cases
