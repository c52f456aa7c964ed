#include "cases/pick_spec_document.h"

#include "harness/assert.h"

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

bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// A UTF-8 sequence is at most 4 bytes long.
constexpr std::size_t kMaxSequenceLength = 4;

// Decodes the well-formed sequence of `length` bytes at the start of `bytes`.
char32_t Decode(std::string_view bytes, std::size_t length) {
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t code_point = static_cast<unsigned char>(bytes[0]) & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  }
  return code_point;
}

std::size_t LengthOfFirst(std::string_view text) {
  std::size_t length = 1;
  while (length < kMaxSequenceLength && length < text.size() &&
         IsContinuationByte(text[length])) ++length;
  return length;
}

std::size_t LengthOfLast(std::string_view text) {
  std::size_t length = 1;
  while (length < kMaxSequenceLength && length < text.size() &&
         IsContinuationByte(text[text.size() - length])) ++length;
  return length;
}

}  // namespace

std::string_view TrimWhiteSpace(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = LengthOfFirst(text);
    if (!IsWhiteSpace(Decode(text, length))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    const std::size_t length = LengthOfLast(text);
    if (!IsWhiteSpace(Decode(text.substr(text.size() - length), length))) break;
    text.remove_suffix(length);
  }
  return text;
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
