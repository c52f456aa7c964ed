// Agent ids and the paths made from them: a valid id is one plain file name
// in its directory, whichever suffix the directory gives, and means the same
// file on every platform.
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "live/agent_id.h"
#include "live/id_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  const deze::live::ParsedAgentId parsed = deze::live::AgentId::Parse(text);
  const auto* id = std::get_if<deze::live::AgentId>(&parsed);
  if (id == nullptr) {
    FUZZ_CHECK(!std::get<deze::live::InvalidAgentId>(parsed).reason.empty(), "a refusal says why");
    return 0;
  }
  FUZZ_CHECK(id->text() == text, "an id is the text given");
  FUZZ_CHECK(text.size() <= 64 &&
                 text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "0123456789-_.") == std::string_view::npos,
             "an id is at most 64 letters, digits, '-', '_' and '.'");
  // Windows drops a trailing dot from a file name. A context's file ends in
  // ".md", so "abc." is the context "abc..md" there as here; only a live
  // marker (no suffix) named "abc." cannot exist on Windows, and deze only
  // lists markers, never makes them.
  FUZZ_CHECK(text.front() != '.' && text.find("..") == std::string_view::npos,
             "no leading dot, no \"..\"");
  for (const std::string_view suffix : {"", ".md"}) {
    const deze::live::IdDirectory directory({"root", "sub/dir"}, std::string(suffix));
    const deze::platform::Place place = directory.PlaceOf(*id);
    FUZZ_CHECK(place.root == "root" && place.below.parent_path() == "sub/dir",
               "the file lies in its directory");
    FUZZ_CHECK(place.below.filename() == std::string(text) + std::string(suffix),
               "the file is named by the id");
    FUZZ_CHECK(directory.IsAgentFileName(place.below.filename().string()),
               "the name reads back as the id's");
  }
  return 0;
}
