// The reader of the document that pick-spec prints: any output gives one
// JSON value or the reader's parse failure, never another exception; a
// value read gives its members, and is shown in a failure message as valid
// JSON, however deep it is.
#include <string_view>

#include "cases/pick_spec_document.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output = fuzz::Bytes(data, size);
  try {
    const nlohmann::json document = cases::ParseDocument(output);
    FUZZ_CHECK(output.find('\0') == std::string_view::npos, "no document holds a NUL byte");
    (void)cases::TextMember(document, "kind");
    (void)cases::RenderTextMember(cases::TextMember(document, "id"));
    FUZZ_CHECK(nlohmann::json::accept(cases::DumpWithinDepth(document)),
               "the document is shown as JSON");
  } catch (const nlohmann::json::exception&) {
    // The case's parse-failure message.
  }
  return 0;
}
