// A strict JSON reader (RFC 8259) that takes a document one chunk at a time
// and hands its values to a handler as it meets them. It keeps no more of
// the document than the container nesting and the one string or number it
// is reading, each under a limit, so its memory does not grow with the
// document: a file of any shape costs a constant plus what the handler
// keeps. Its errors say where (line and column) and what, never quoting the
// document.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace deze::live {

// The events of a document, in its order. A string or key is handed over
// decoded (escapes resolved, valid UTF-8), and may be moved from.
class JsonHandler {
 public:
  virtual ~JsonHandler() = default;

  virtual void Null() = 0;
  virtual void Boolean(bool value) = 0;
  // The number as written, which the grammar has checked.
  virtual void Number(std::string_view text) = 0;
  virtual void String(std::string& text) = 0;
  virtual void Key(std::string& name) = 0;
  virtual void StartObject() = 0;
  virtual void EndObject() = 0;
  virtual void StartArray() = 0;
  virtual void EndArray() = 0;
};

// What a document may hold before the reader refuses it.
struct JsonLimits {
  std::size_t depth;          // arrays and objects open at once
  std::size_t string_bytes;   // the bytes of one string as written, quotes left out
  std::size_t number_length;  // the characters of one number
};

class JsonReader {
 public:
  JsonReader(JsonHandler& handler, const JsonLimits& limits);

  // Reads the next bytes of the document. Once it is refused, error() says
  // why, and further bytes are ignored.
  void Feed(std::string_view bytes);

  // The end of the document. False when it is refused, or was already.
  bool Finish();

  // Why the document was refused, e.g. "not valid JSON at line 2, column 7";
  // nullopt while it is not.
  const std::optional<std::string>& error() const { return error_; }

 private:
  enum class State {
    kStart,            // before anything; a UTF-8 byte order mark may come
    kByteOrderMark,    // inside the mark
    kValue,            // a value must come
    kValueOrEndArray,  // just after '['
    kKeyOrEndObject,   // just after '{'
    kKey,              // after ',' in an object
    kColon,            // after a key
    kCommaOrEnd,       // after a value in an array or object
    kDone,             // after the whole document: white space only
    kString,
    kEscape,
    kUnicodeEscape,      // the four hex digits of \u
    kLowSurrogateSlash,  // a high surrogate waits for "\u" and its low half
    kLowSurrogateU,
    kUtf8Continuation,
    kNumberMinus,
    kNumberZero,
    kNumberInteger,
    kNumberPoint,
    kNumberFraction,
    kNumberExponentMark,
    kNumberExponentSign,
    kNumberExponent,
    kLiteral,
  };

  struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
  };

  bool Step(unsigned char byte);
  bool StructuralStep(unsigned char byte);
  bool StringStep(unsigned char byte);
  bool NumberStep(unsigned char byte);
  bool EndNumber();
  bool OpenContainer(char kind);
  void AfterValue();
  void AppendCodePoint(char32_t code_point);

  bool Refuse(std::string reason, Position where);
  bool NotJson() { return Refuse("not valid JSON", position_); }
  Position Previous() const { return {position_.line, position_.column - 1}; }

  JsonHandler& handler_;
  JsonLimits limits_;
  State state_ = State::kStart;
  std::string open_;   // '{' or '[' for each container open, innermost last
  Position position_;  // of the byte being read
  std::optional<std::string> error_;

  // The token being read.
  Position token_start_;
  std::size_t token_bytes_ = 0;
  std::string text_;
  bool string_is_key_ = false;
  char32_t escape_value_ = 0;
  int escape_digits_ = 0;
  char32_t high_surrogate_ = 0;  // 0: none waiting
  int continuations_left_ = 0;
  unsigned char continuation_low_ = 0x80;  // range of the next continuation byte
  unsigned char continuation_high_ = 0xBF;
  std::string_view literal_;
  std::size_t literal_next_ = 0;
};

}  // namespace deze::live
