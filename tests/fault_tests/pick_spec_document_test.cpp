// Reading the pick-spec document: trimming, the strict parse and member reads.
#include "cases/pick_spec_document.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/memory_error.h"
#include "harness/assert.h"
#ifndef _WIN32
#include "address_space.h"
#endif

namespace {

using nlohmann::json;

// White space on both sides is let through, here a leading space and a trailing CR LF; the tests
// below pin that anything else around the value is an error.
TEST(ParseDocument, AcceptsOneValueSurroundedByWhiteSpace) {
  EXPECT_EQ(cases::ParseDocument(" {\"kind\":\"auto\"}\r\n"), json({{"kind", "auto"}}));
}

TEST(ParseDocument, ANulByteAnywhereIsAParseErrorAtItsPlace) {
  struct Row {
    // Each text is built with an explicit length, because the constructor from a plain literal
    // would stop at the first NUL: the first row would shrink to `{}` and parse.
    std::string text;
    std::string position;
  };
  const Row rows[] = {
      {std::string("{}\0{\"kind\":\"auto\"}", 18), "line 1, column 3"},
      {std::string("{\"kind\":\"auto\"}\n \0", 18), "line 2, column 2"},
      {std::string("\0{}", 3), "line 1, column 1"},
      {std::string("{\"kind\":\"a\0\"}", 13), "line 1, column "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    try {
      cases::ParseDocument(row.text);
      ADD_FAILURE() << "parsed";
    } catch (const json::parse_error& error) {
      EXPECT_NE(std::string(error.what()).find("parse error at " + row.position), std::string::npos)
          << error.what();
    }
  }
}

TEST(DumpWithinDepth, ShowsShallowDocumentsAsDumpDoesAndCutsDeepOnes) {
  const json shallow = json::parse(R"({"b":[1,{"c":null}],"a":"x"})");
  EXPECT_EQ(cases::DumpWithinDepth(shallow), shallow.dump(2));
  // Depth 2 keeps the object and the array in it; the object inside that array would be a third
  // level, so a placeholder string stands for it. Keys come out sorted, as the library's default
  // object type keeps them, hence "a" before "b".
  EXPECT_EQ(cases::DumpWithinDepth(shallow, 2),
            "{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    \"{...}\"\n  ]\n}");
  // Nested far deeper than a recursion could go: the parser reads it without
  // one, and the dump stops at its depth.
  constexpr std::size_t kDepth = 100'000;
  const json deep = cases::ParseDocument(std::string(kDepth, '[') + std::string(kDepth, ']'));
  // Three levels of brackets are written and the fourth becomes the placeholder, whose brackets
  // tell an array from an object.
  const std::string shown = cases::DumpWithinDepth(deep, 3);
  EXPECT_EQ(shown, "[\n  [\n    [\n      \"[...]\"\n    ]\n  ]\n]");
}

#ifndef _WIN32
// Under a cap on the address space, a document the reader has no room for
// ends with its cause on standard error.
[[noreturn]] void ParseUnderCappedAddressSpace(const std::string& document) {
  // The exit codes keep the outcomes apart: 2 when the cap could not be set, 0 when the memory
  // error was caught, 1 when the parse returned normally.
  if (!test_support::CapAddressSpace(32u << 20)) std::_Exit(2);
  try {
    cases::ParseDocument(document);
  } catch (const base::MemoryError& error) {
    // Standard error is unbuffered, so the text is out before _Exit, which runs no exit handlers.
    std::fputs(error.what(), stderr);
    std::_Exit(0);
  }
  std::_Exit(1);
}

TEST(ParseDocument, MemoryTheSystemRefusesIsAMemoryErrorWithTheSize) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer needs memory of its own, which the cap would refuse";
#endif
  // One string the reader copies whole: more than the cap leaves. (Many
  // values would not do: the library's teardown of a half-built document
  // itself needs memory, and a refusal there ends the process.)
  const std::string document = "\"" + std::string(64u << 20, 'x') + "\"";
  // EXPECT_EXIT runs the call in a child process, so neither the cap nor the exit touches the
  // other tests. The document is built before the cap is set, and its size counts the two quotes:
  // 67108864 + 2 = 67108866 bytes.
  EXPECT_EXIT(ParseUnderCappedAddressSpace(document), testing::ExitedWithCode(0),
              "cannot hold the document of " + std::to_string(document.size()) +
                  " bytes: " + std::system_category().message(ENOMEM));
}
#endif

TEST(ParseDocument, RejectsTextAroundTheValueWithLineAndColumn) {
  for (const char* text : {"", "note\n{}", "{}\nnote", "{}{}", "{\"a\":1,}"}) {
    SCOPED_TRACE(text);
    try {
      cases::ParseDocument(text);
      ADD_FAILURE() << "parsed";
    } catch (const json::parse_error& error) {
      EXPECT_NE(std::string(error.what()).find("line "), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("column "), std::string::npos) << error.what();
    }
  }
}

// The library's own parser skips a mark at the very start, so the first text is refused only if
// ParseDocument sees to it itself.
TEST(ParseDocument, ByteOrderMarkIsNoWhiteSpace) {
  for (const char* text : {"\xEF\xBB\xBF{}", " \xEF\xBB\xBF{}", "{}\xEF\xBB\xBF"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(cases::ParseDocument(text), json::parse_error);
  }
  // No failure is needed for a normal return here: the loop above has already required this same
  // text to throw.
  try {
    cases::ParseDocument("\xEF\xBB\xBF{}");
  } catch (const json::parse_error& error) {
    EXPECT_STREQ(error.what(),
                 "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error "
                 "while parsing value - unexpected byte-order mark U+FEFF");
  }
}

TEST(TextMember, IsTextOnlyForAStringMemberOfAnObject) {
  const json object = {{"text", "doyle"},
                       {"empty", ""},
                       {"null", nullptr},
                       {"number", 3},
                       {"object", json::object()}};
  EXPECT_EQ(cases::TextMember(object, "text"), "doyle");
  // An empty string is still text, distinct from the nullopt of a member that is absent or of
  // another type.
  EXPECT_EQ(cases::TextMember(object, "empty"), "");
  for (const char* name : {"null", "number", "object", "absent"}) {
    EXPECT_EQ(cases::TextMember(object, name), std::nullopt) << name;
  }
  // Neither an array holding a matching object nor a string equal to the name counts as having the
  // member; the lookup yields nothing instead of throwing.
  EXPECT_EQ(cases::TextMember(json::array({object}), "text"), std::nullopt);
  EXPECT_EQ(cases::TextMember(json("text"), "text"), std::nullopt);
  EXPECT_EQ(cases::Member(json::array(), "text"), nullptr);
}

// The comparison is exact, case included: "Auto" fails against "auto" and passes only as "Auto".
TEST(RequireTextMember, ReportsTheMemberLeftAndTheExpectedTextRight) {
  const json document = {{"kind", "Auto"}};
  try {
    cases::RequireTextMember(document, "kind", "auto");
    ADD_FAILURE() << "passed";
  } catch (const harness::Failure& failure) {
    EXPECT_STREQ(failure.what(),
                 "assertion `left == right` failed\n  left: \"Auto\"\n right: \"auto\"");
  }
  try {
    cases::RequireTextMember(document, "id", "doyle");
    ADD_FAILURE() << "passed";
  } catch (const harness::Failure& failure) {
    // An absent member is shown as None without quotes, so it can't be mistaken for a text, which
    // is quoted.
    EXPECT_STREQ(failure.what(),
                 "assertion `left == right` failed\n  left: None\n right: \"doyle\"");
  }
  EXPECT_NO_THROW(cases::RequireTextMember(document, "kind", "Auto"));
}

}  // namespace
