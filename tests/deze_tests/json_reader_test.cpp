// The registry's JSON reader on its own: every value it hands over, as
// another parser reads the same document; where and why it refuses one;
// its limits at their edges; and the same answer whatever the chunks.
#include "live/json_reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace deze_tests {
namespace {

using nlohmann::json;

constexpr deze::live::JsonLimits kRoomy = {.depth = 64, .string_bytes = 1024, .number_length = 512};

// Events as one line of text: numbers by the value they denote, so that
// either parser's spelling of one compares.
class Recorder final : public deze::live::JsonHandler {
 public:
  std::string events;

  void Null() override { events += "null "; }
  void Boolean(bool value) override { events += value ? "true " : "false "; }
  void Number(std::string_view text) override { events += json::parse(text).dump() + " "; }
  void String(std::string& text) override { events += "s" + Quoted(text) + " "; }
  void Key(std::string& name) override { events += "k" + Quoted(name) + " "; }
  void StartObject() override { events += "{ "; }
  void EndObject() override { events += "} "; }
  void StartArray() override { events += "[ "; }
  void EndArray() override { events += "] "; }

  // Exact bytes, whatever they are.
  static std::string Quoted(const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace) + "/" +
           std::to_string(text.size());
  }
};

// nlohmann's SAX events in the same words.
class OtherRecorder final : public json::json_sax_t {
 public:
  std::string events;

  bool null() override { return Add("null"); }
  bool boolean(bool value) override { return Add(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return Add(json(value).dump()); }
  bool number_unsigned(number_unsigned_t value) override { return Add(json(value).dump()); }
  bool number_float(number_float_t value, const string_t&) override {
    return Add(json(value).dump());
  }
  bool string(string_t& text) override { return Add("s" + Recorder::Quoted(text)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Add("{"); }
  bool key(string_t& name) override { return Add("k" + Recorder::Quoted(name)); }
  bool end_object() override { return Add("}"); }
  bool start_array(std::size_t) override { return Add("["); }
  bool end_array() override { return Add("]"); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool Add(const std::string& event) {
    events += event + " ";
    return true;
  }
};

struct Reading {
  std::string events;
  std::optional<std::string> error;
};

// The document fed whole, or one byte at a time.
Reading Read(std::string_view document, bool bytewise,
             const deze::live::JsonLimits& limits = kRoomy) {
  Recorder recorder;
  deze::live::JsonReader reader(recorder, limits);
  if (bytewise) {
    for (std::size_t i = 0; i < document.size() && !reader.error(); ++i)
      reader.Feed(document.substr(i, 1));
  } else {
    reader.Feed(document);
  }
  reader.Finish();
  return {recorder.events, reader.error()};
}

// Documents at the edges of the grammar: what the reader makes of each,
// taken or refused, must be what nlohmann's parser makes of it.
TEST(JsonReader, ReadsEveryValueAsAnotherParserDoes) {
  const std::vector<std::string> documents = {
      // Literals, numbers and structure.
      "null",
      "true",
      "false",
      " [ true , false , null ] ",
      "nul",
      "tru",
      "fals",
      "truex",
      "nulll",
      "0",
      "-0",
      "7",
      "-12",
      "10",
      "1.5",
      "-0.25",
      "1e5",
      "1E+5",
      "1e-5",
      "2.5E-3",
      "0.0e0",
      "123456789012345678901234567890",
      "1e-400",
      "1e308",
      "1e309",
      "-1e309",
      "12e400",
      "0.0001e310",
      "1000e306",
      "01",
      "-",
      "-a",
      "1.",
      ".5",
      "1e",
      "1e+",
      "+1",
      "1.e5",
      "0x1",
      "[]",
      "{}",
      "[[]]",
      "[1,2]",
      "{\"a\":1,\"b\":[2,{}]}",
      "[1,]",
      "{\"a\":1,}",
      "{,}",
      "[,1]",
      "{\"a\" 1}",
      "{\"a\":}",
      "{1:2}",
      "\"a\" \"b\"",
      "[] x",
      "",
      "  ",
      "[",
      "]",
      "{\"a\"",
      "\xEF\xBB\xBF{}",
      "\xEF\xBB{}",
      " \xEF\xBB\xBF{}",
      "\xEF\xBB\xBF",
      // Escapes, each of them, and hex digits of both cases.
      R"(["\"\\\/\b\f\n\r\t"])",
      R"(["\a"])",
      R"(["\u0041\u006f\u006F\u00e9\u00E9"])",
      R"(["\u0000"])",
      R"(["\u007f\u0080\u07ff\u0800\uffff"])",
      R"(["\uABCD\uabcd"])",
      R"(["\ud83d\ude00"])",
      R"(["\uD83D\uDE00"])",
      R"(["\ud800\udc00\udbff\udfff"])",
      R"(["\udc00"])",
      R"(["\ud800"])",
      R"(["\ud800\u0041"])",
      R"(["\ud800x"])",
      R"(["\ud800\x"])",
      R"(["\ud800\ud800"])",
      R"(["\u00g0"])",
      R"(["\u12"])",
      // UTF-8 as it is written, at the edges of each length.
      "[\"\xc2\x80 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf\"]",
      "[\"\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf\"]",
      "[\"\xc1\xbf\"]",
      "[\"\xc0\x80\"]",
      "[\"\xe0\x9f\xbf\"]",
      "[\"\xed\xa0\x80\"]",
      "[\"\xf0\x8f\xbf\xbf\"]",
      "[\"\xf4\x90\x80\x80\"]",
      "[\"\xf5\x80\x80\x80\"]",
      "[\"\xe2\x82\"]",
      "[\"\xe2\x82z\"]",
      "[\"\x80\"]",
      "[\"\xc3\xc3\"]",
      // Control characters must be escaped; DEL need not be.
      "[\"\x1f\"]",
      "[\"\t\"]",
      "[\" \x7f\"]",
      // Keys are strings like any other.
      R"({"k\u00e9y\n":"v","":"","k":{"k":[]}})",
      // A stray byte where the grammar allows none, before bytes that would
      // make a document of what is left: read a byte at a time, the rest
      // must not go on as if the stray byte were not there.
      "[1}]",
      "[1 2]",
      "[x1]",
      "{x\"a\":1}",
      "{\"a\"x:1}",
      "{\"a\":1]}",
      "[nxull]",
      "[tXrue]",
      "\xEF\xBBx\xBF{}",
      R"(["\ud800x\udc00"])",
      R"(["\ud800\x\udc00"])",
      R"(["\u00x41"])",
      R"(["\xn"])",
      "[\"\xe0\x9f\xa0\x80\"]",
      "[1.x5]",
      "[1ex5]",
      "[1e+x5]",
      "[-x1]",
      "{}x",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(testing::PrintToString(document));
    OtherRecorder other;
    const bool other_accepts = json::sax_parse(document, &other);
    const Reading whole = Read(document, false);
    EXPECT_EQ(!whole.error, other_accepts) << whole.error.value_or("");
    if (other_accepts && !whole.error) {
      EXPECT_EQ(whole.events, other.events);
    }
    const Reading bytewise = Read(document, true);
    EXPECT_EQ(bytewise.events, whole.events);
    EXPECT_EQ(bytewise.error, whole.error);
  }
}

TEST(JsonReader, ARefusalSaysWhere) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", "not valid JSON at line 1, column 1"},
      {"\n\n  x", "not valid JSON at line 3, column 3"},
      {"[1,\n 2,,]", "not valid JSON at line 2, column 4"},
      {"[1e999]", "not valid JSON at line 1, column 6"},
      {"[1e999", "not valid JSON at line 1, column 6"},
      {"1e999", "not valid JSON at line 1, column 5"},
      {"[\"\x1f\"]", "not valid JSON at line 1, column 3"},
      {"{} {}", "not valid JSON at line 1, column 4"},
      {"[tru]", "not valid JSON at line 1, column 5"},
  };
  for (const auto& [document, error] : rows) {
    SCOPED_TRACE(testing::PrintToString(document));
    EXPECT_EQ(Read(document, false).error, error);
  }
}

// Each limit holds up to its value and refuses one past it, where the
// token or the container begins.
TEST(JsonReader, LimitsHoldToTheirEdge) {
  constexpr deze::live::JsonLimits kTight = {.depth = 2, .string_bytes = 4, .number_length = 3};
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"[[1]]", std::nullopt},
      {" [[[1]]]", "nested deeper than 2 levels at line 1, column 4"},
      {"[\"abcd\"]", std::nullopt},
      {"[\"abcde\"]", "a string longer than 4 bytes at line 1, column 2"},
      {"[\"\\n\\n\"]", std::nullopt},
      {"[\"\\n\\nx\"]", "a string longer than 4 bytes at line 1, column 2"},
      {"{\"abcd\":1}", std::nullopt},
      {"{\"abcde\":1}", "a string longer than 4 bytes at line 1, column 2"},
      {"[123]", std::nullopt},
      {"[-12]", std::nullopt},
      {"[1234]", "a number longer than 3 characters at line 1, column 2"},
      {"1.25", "a number longer than 3 characters at line 1, column 1"},
  };
  for (const auto& [document, error] : rows) {
    SCOPED_TRACE(document);
    EXPECT_EQ(Read(document, false, kTight).error, error);
    EXPECT_EQ(Read(document, true, kTight).error, error);
  }
}

// Once refused, the reader reads nothing more, not even what would be
// valid on its own.
TEST(JsonReader, NothingIsReadAfterARefusal) {
  Recorder recorder;
  deze::live::JsonReader reader(recorder, kRoomy);
  reader.Feed("[1,,");
  ASSERT_TRUE(reader.error());
  const std::string events = recorder.events;
  reader.Feed("2]");
  EXPECT_EQ(recorder.events, events);
  EXPECT_FALSE(reader.Finish());
  EXPECT_EQ(reader.error(), "not valid JSON at line 1, column 4");
}

}  // namespace
}  // namespace deze_tests
