#include "cases/pick_spec_document.h"

#include "frame/text_form.h"
#include "harness/assert.h"

namespace cases {

nlohmann::json ParseDocument(std::string_view stdout_text) {
  const std::string_view document = frame::TrimWhiteSpace(stdout_text);
  // The reader would skip the mark silently.
  if (document.starts_with("\xEF\xBB\xBF")) {
    throw nlohmann::json::parse_error::create(
        101, nlohmann::detail::position_t{1, 1, 0},
        "syntax error while parsing value - unexpected byte-order mark U+FEFF", nullptr);
  }
  return nlohmann::json::parse(document);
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
