#include "cases/pick_spec_document.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>

#include "base/memory_error.h"
#include "frame/text_form.h"
#include "harness/assert.h"

namespace cases {
namespace {

// A copy of `value` whose arrays and objects below `depth_left` levels are
// replaced by the text "[...]" or "{...}". Recurses at most `depth_left` deep.
nlohmann::json Truncated(const nlohmann::json& value, int depth_left) {
  if (!value.is_structured()) return value;
  if (value.empty()) return value.is_array() ? nlohmann::json::array() : nlohmann::json::object();
  if (depth_left == 0) return value.is_array() ? "[...]" : "{...}";
  nlohmann::json copy = value.is_array() ? nlohmann::json::array() : nlohmann::json::object();
  for (auto item = value.begin(); item != value.end(); ++item) {
    if (value.is_array()) {
      copy.push_back(Truncated(*item, depth_left - 1));
    } else {
      copy[item.key()] = Truncated(*item, depth_left - 1);
    }
  }
  return copy;
}

}  // namespace

nlohmann::json ParseDocument(std::string_view stdout_text) {
  const std::string_view document = frame::TrimWhiteSpace(stdout_text);
  // The reader would skip the mark silently.
  if (document.starts_with("\xEF\xBB\xBF")) {
    throw nlohmann::json::parse_error::create(
        101, nlohmann::detail::position_t{1, 1, 0},
        "syntax error while parsing value - unexpected byte-order mark U+FEFF", nullptr);
  }
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(document);
  } catch (const std::bad_alloc&) {
    throw base::MemoryError("cannot hold the document of " + std::to_string(document.size()) +
                            " bytes: " + std::system_category().message(ENOMEM));
  }
  // The reader takes a NUL byte outside a string for the end of the input,
  // whatever it reads from, and so would pass a document followed by one and
  // anything at all. A NUL the reader took for a fault has thrown above.
  if (const std::size_t nul = document.find('\0'); nul != std::string_view::npos) {
    const std::string_view before = document.substr(0, nul);
    const std::size_t line_start = before.rfind('\n') + 1;  // 0 when on the first line
    const auto lines_before =
        static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    throw nlohmann::json::parse_error::create(
        101, nlohmann::detail::position_t{nul + 1, nul + 1 - line_start, lines_before},
        "syntax error while parsing value - unexpected NUL byte U+0000; expected end of input",
        nullptr);
  }
  return value;
}

std::string DumpWithinDepth(const nlohmann::json& value, int max_depth) {
  return Truncated(value, max_depth).dump(2);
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
    harness::Fail(
        harness::EqualityReport({}, RenderTextMember(text), harness::RenderText(expected)));
  }
}

}  // namespace cases
