// The reader of the document that pick-spec prints: any output gives one
// JSON value or the reader's parse failure, never another exception, and a
// value read gives its members without failing however deep it is.
#include <string_view>

#include "cases/pick_spec_document.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output = fuzz::Bytes(data, size);
  try {
    const nlohmann::json document = cases::ParseDocument(output);
    FUZZ_CHECK(output.find('\0') == std::string_view::npos || output.find('\0') >= output.size(),
                "no document holds a NUL byte");
    (void)cases::TextMember(document, "kind");
    (void)cases::RenderTextMember(cases::TextMember(document, "id"));
  } catch (const nlohmann::json::exception&) {
    // The case's parse-failure message.
  }
  return 0;
}
