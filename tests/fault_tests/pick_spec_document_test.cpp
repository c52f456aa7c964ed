// Reading the pick-spec document: trimming, the strict parse and member reads.
#include "cases/pick_spec_document.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness/assert.h"

namespace {

using nlohmann::json;

TEST(ParseDocument, AcceptsOneValueSurroundedByWhiteSpace) {
  EXPECT_EQ(cases::ParseDocument(" {\"kind\":\"auto\"}\r\n"), json({{"kind", "auto"}}));
}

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

TEST(ParseDocument, ByteOrderMarkIsNoWhiteSpace) {
  for (const char* text : {"\xEF\xBB\xBF{}", " \xEF\xBB\xBF{}", "{}\xEF\xBB\xBF"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(cases::ParseDocument(text), json::parse_error);
  }
  try {
    cases::ParseDocument("\xEF\xBB\xBF{}");
  } catch (const json::parse_error& error) {
    EXPECT_STREQ(error.what(),
                 "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error "
                 "while parsing value - unexpected byte-order mark U+FEFF");
  }
}

TEST(TextMember, IsTextOnlyForAStringMemberOfAnObject) {
  const json object = {{"text", "doyle"}, {"empty", ""}, {"null", nullptr}, {"number", 3},
                       {"object", json::object()}};
  EXPECT_EQ(cases::TextMember(object, "text"), "doyle");
  EXPECT_EQ(cases::TextMember(object, "empty"), "");
  for (const char* name : {"null", "number", "object", "absent"}) {
    EXPECT_EQ(cases::TextMember(object, name), std::nullopt) << name;
  }
  EXPECT_EQ(cases::TextMember(json::array({object}), "text"), std::nullopt);
  EXPECT_EQ(cases::TextMember(json("text"), "text"), std::nullopt);
  EXPECT_EQ(cases::Member(json::array(), "text"), nullptr);
}

TEST(RequireTextMember, ReportsTheMemberLeftAndTheExpectedTextRight) {
  const json document = {{"kind", "Auto"}};
  try {
    cases::RequireTextMember(document, "kind", "auto");
    ADD_FAILURE() << "passed";
  } catch (const harness::Failure& failure) {
    EXPECT_STREQ(failure.what(), "assertion `left == right` failed\n  left: \"Auto\"\n right: \"auto\"");
  }
  try {
    cases::RequireTextMember(document, "id", "doyle");
    ADD_FAILURE() << "passed";
  } catch (const harness::Failure& failure) {
    EXPECT_STREQ(failure.what(), "assertion `left == right` failed\n  left: None\n right: \"doyle\"");
  }
  EXPECT_NO_THROW(cases::RequireTextMember(document, "kind", "Auto"));
}

}  // namespace
