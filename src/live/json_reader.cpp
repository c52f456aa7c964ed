/*
 * Runs a byte-at-a-time state machine over JSON text and calls the handler as soon as each value
 * is complete. Feed passes each byte to Step, which sends it by state to the literal, string,
 * number or structural code; AfterValue then picks what may follow from the containers still open.
 * The state, the container stack and the token buffers are members, so a chunk may end anywhere,
 * even inside an escape or a UTF-8 sequence. A refusal is final, but the handler has by then seen
 * the events before it, so a document counts as complete only once Finish returns true after the
 * last Feed.
 */
#include "live/json_reader.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace deze::live {
namespace {

// These four bytes are all the white space JSON allows; std::isspace would also let through form
// feed and vertical tab.
bool IsWhiteSpace(unsigned char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

int HexValue(unsigned char byte) {
  if (IsDigit(byte)) return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

}  // namespace

JsonReader::JsonReader(JsonHandler& handler, const JsonLimits& limits)
    : handler_(handler), limits_(limits) {}

void JsonReader::Feed(std::string_view bytes) {
  if (error_) return;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Leaving before the position moves keeps position_ on the byte that was refused.
    if (!Step(byte)) return;
    if (byte == '\n') {
      // Only a line feed starts a new line, so CR LF counts once. Columns count bytes, not
      // characters: a two-byte letter advances the column by 2.
      ++position_.line;
      position_.column = 1;
    } else {
      ++position_.column;
    }
  }
}

bool JsonReader::Finish() {
  if (error_) return false;
  switch (state_) {
    // A number has no closing mark, so one at the very end of the document is still open here.
    // Only the four states in which the digits so far form a whole number are listed; "-", "1."
    // and "1e+" fall through to the refusal below.
    case State::kNumberZero:
    case State::kNumberInteger:
    case State::kNumberFraction:
    case State::kNumberExponent:
      if (!EndNumber()) return false;
      break;
    default:
      break;
  }
  // An empty document, an open container or string and a half-read literal all stop short of
  // kDone. Their error names the position just after the last byte.
  return state_ == State::kDone || NotJson();
}

// Always returns false, so that a step can record the error and stop in one return statement.
// Setting error_ is what makes later calls of Feed and Finish give up at once.
bool JsonReader::Refuse(std::string reason, Position where) {
  error_ = std::move(reason) + " at line " + std::to_string(where.line) + ", column " +
           std::to_string(where.column);
  return false;
}

bool JsonReader::Step(unsigned char byte) {
  switch (state_) {
    case State::kByteOrderMark:
    case State::kLiteral:
      // literal_ holds the whole expected text and literal_next_ the index of the byte due now;
      // the first byte was matched when the state was entered. The cast matters where char is
      // signed, since the bytes of the mark are above 0x7F.
      if (byte != static_cast<unsigned char>(literal_[literal_next_])) return NotJson();
      if (++literal_next_ < literal_.size()) return true;
      // The mark is no value: the document proper still has to begin after it.
      if (state_ == State::kByteOrderMark) {
        state_ = State::kValue;
        return true;
      }
      if (literal_ == "null") {
        handler_.Null();
      } else {
        handler_.Boolean(literal_ == "true");
      }
      AfterValue();
      return true;
    case State::kString:
    case State::kEscape:
    case State::kUnicodeEscape:
    case State::kLowSurrogateSlash:
    case State::kLowSurrogateU:
    case State::kUtf8Continuation:
      return StringStep(byte);
    case State::kNumberMinus:
    case State::kNumberZero:
    case State::kNumberInteger:
    case State::kNumberPoint:
    case State::kNumberFraction:
    case State::kNumberExponentMark:
    case State::kNumberExponentSign:
    case State::kNumberExponent:
      return NumberStep(byte);
    default:
      return StructuralStep(byte);
  }
}

// Handles the bytes between tokens: punctuation, white space and the first byte of a value. A case
// that returns has dealt with its byte; one that breaks has found a closing bracket, handled after
// the switch.
bool JsonReader::StructuralStep(unsigned char byte) {
  // A byte order mark may stand only at the very first byte. Any other byte moves on to kValue and
  // is then read as usual, so 0xEF after leading white space is refused.
  if (state_ == State::kStart) {
    if (byte == 0xEF) {
      state_ = State::kByteOrderMark;
      literal_ = "\xEF\xBB\xBF";
      literal_next_ = 1;
      return true;
    }
    state_ = State::kValue;
  }
  if (IsWhiteSpace(byte)) return true;
  switch (state_) {
    case State::kKeyOrEndObject:
    case State::kKey:
      // An object may close right after '{' but not after a comma, where the state is kKey; this
      // is what refuses {"a":1,}.
      if (byte == '}' && state_ == State::kKeyOrEndObject) break;
      if (byte != '"') return NotJson();
      string_is_key_ = true;
      state_ = State::kString;
      // The position of the opening quote, which the error for an overlong string reports.
      token_start_ = position_;
      token_bytes_ = 0;
      text_.clear();
      return true;
    case State::kColon:
      if (byte != ':') return NotJson();
      state_ = State::kValue;
      return true;
    case State::kCommaOrEnd:
      if (byte == ',') {
        // open_ is never empty here, as AfterValue chooses kCommaOrEnd only while a container is
        // open. After a comma the plain kKey or kValue state is set, which takes no closing
        // bracket.
        state_ = open_.back() == '{' ? State::kKey : State::kValue;
        return true;
      }
      if (byte != (open_.back() == '{' ? '}' : ']')) return NotJson();
      break;
    case State::kValueOrEndArray:
      if (byte == ']') break;
      [[fallthrough]];
    case State::kValue:
      switch (byte) {
        case '{':
          // The depth is checked before the handler hears of the container, so a refused one gives
          // no start event.
          if (!OpenContainer('{')) return false;
          handler_.StartObject();
          state_ = State::kKeyOrEndObject;
          return true;
        case '[':
          if (!OpenContainer('[')) return false;
          handler_.StartArray();
          state_ = State::kValueOrEndArray;
          return true;
        case '"':
          string_is_key_ = false;
          state_ = State::kString;
          token_start_ = position_;
          token_bytes_ = 0;
          text_.clear();
          return true;
        case 't':
        case 'f':
        case 'n':
          literal_ = byte == 't' ? "true" : byte == 'f' ? "false" : "null";
          literal_next_ = 1;
          state_ = State::kLiteral;
          return true;
        default:
          if (byte != '-' && !IsDigit(byte)) return NotJson();
          token_start_ = position_;
          // The first character is stored here, as NumberStep adds only the ones after it.
          text_.assign(1, static_cast<char>(byte));
          state_ = byte == '-'   ? State::kNumberMinus
                   : byte == '0' ? State::kNumberZero
                                 : State::kNumberInteger;
          return true;
      }
    default:  // kDone
      return NotJson();
  }
  // `byte` closes the innermost container.
  const char closed = open_.back();
  // Popped before AfterValue, which must see the enclosing container, or none when this one was
  // the whole document.
  open_.pop_back();
  if (closed == '{') {
    handler_.EndObject();
  } else {
    handler_.EndArray();
  }
  AfterValue();
  return true;
}

bool JsonReader::OpenContainer(char kind) {
  // One container is pushed at a time, so the size cannot skip past the limit. With a depth of 2,
  // "[[" is accepted and a third '[' is refused at its own position.
  if (open_.size() == limits_.depth) {
    return Refuse("nested deeper than " + std::to_string(limits_.depth) + " levels", position_);
  }
  open_.push_back(kind);
  return true;
}

// The single place that decides what follows a finished value, whether scalar or container: the
// end of the document at the top level, otherwise a comma or closing bracket.
void JsonReader::AfterValue() { state_ = open_.empty() ? State::kDone : State::kCommaOrEnd; }

bool JsonReader::StringStep(unsigned char byte) {
  // A quote ends the string only in the plain state. After a backslash it is an escaped character,
  // and inside a UTF-8 sequence or between surrogate halves it is refused below.
  if (state_ == State::kString && byte == '"') {
    if (string_is_key_) {
      // The handler may move from text_, which leaves its contents unspecified; that does no harm
      // because each new string or number resets it first.
      handler_.Key(text_);
      state_ = State::kColon;
    } else {
      handler_.String(text_);
      AfterValue();
    }
    return true;
  }
  if (++token_bytes_ > limits_.string_bytes) {
    return Refuse("a string longer than " + std::to_string(limits_.string_bytes) + " bytes",
                  token_start_);
  }
  switch (state_) {
    case State::kString:
      if (byte == '\\') {
        state_ = State::kEscape;
      } else if (byte < 0x20) {
        return NotJson();  // a control character must be escaped
      } else if (byte < 0x80) {
        text_.push_back(static_cast<char>(byte));
      } else {
        // The first byte of a UTF-8 sequence fixes its length and the range
        // of the byte after it, which leaves out overlong forms, surrogates
        // and code points past U+10FFFF.
        continuation_low_ = 0x80;
        continuation_high_ = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII
        // characters.
        if (byte >= 0xC2 && byte <= 0xDF) {
          continuations_left_ = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
          continuations_left_ = 2;
          // For example, E0 9F BF would decode to U+07FF, which fits in two bytes, and ED A0 80 to
          // the surrogate U+D800; both are refused at their second byte.
          if (byte == 0xE0) continuation_low_ = 0xA0;
          if (byte == 0xED) continuation_high_ = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
          continuations_left_ = 3;
          if (byte == 0xF0) continuation_low_ = 0x90;
          if (byte == 0xF4) continuation_high_ = 0x8F;
        } else {
          return NotJson();
        }
        text_.push_back(static_cast<char>(byte));
        state_ = State::kUtf8Continuation;
      }
      return true;
    case State::kUtf8Continuation:
      if (byte < continuation_low_ || byte > continuation_high_) return NotJson();
      text_.push_back(static_cast<char>(byte));
      // Only the second byte of a sequence has a narrowed range; the ones after it take the full
      // one.
      continuation_low_ = 0x80;
      continuation_high_ = 0xBF;
      if (--continuations_left_ == 0) state_ = State::kString;
      return true;
    case State::kEscape: {
      char decoded = 0;
      switch (byte) {
        case '"':
        case '\\':
        case '/':
          decoded = static_cast<char>(byte);
          break;
        case 'b':
          decoded = '\b';
          break;
        case 'f':
          decoded = '\f';
          break;
        case 'n':
          decoded = '\n';
          break;
        case 'r':
          decoded = '\r';
          break;
        case 't':
          decoded = '\t';
          break;
        case 'u':
          escape_value_ = 0;
          escape_digits_ = 0;
          state_ = State::kUnicodeEscape;
          return true;
        default:
          return NotJson();
      }
      text_.push_back(decoded);
      state_ = State::kString;
      return true;
    }
    case State::kLowSurrogateSlash:
      if (byte != '\\') return NotJson();
      state_ = State::kLowSurrogateU;
      return true;
    case State::kLowSurrogateU:
      if (byte != 'u') return NotJson();
      escape_value_ = 0;
      escape_digits_ = 0;
      state_ = State::kUnicodeEscape;
      return true;
    default: {  // kUnicodeEscape
      const int digit = HexValue(byte);
      if (digit < 0) return NotJson();
      escape_value_ = escape_value_ * 16 + static_cast<char32_t>(digit);
      if (++escape_digits_ < 4) return true;
      const bool high = escape_value_ >= 0xD800 && escape_value_ <= 0xDBFF;
      const bool low = escape_value_ >= 0xDC00 && escape_value_ <= 0xDFFF;
      if (high_surrogate_ != 0) {
        if (!low) return NotJson();
        AppendCodePoint(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (escape_value_ - 0xDC00));
        high_surrogate_ = 0;
      } else if (high) {
        high_surrogate_ = escape_value_;
        state_ = State::kLowSurrogateSlash;
        return true;
      } else if (low) {
        return NotJson();  // a low surrogate alone
      } else {
        AppendCodePoint(escape_value_);
      }
      state_ = State::kString;
      return true;
    }
  }
}

// Appends the UTF-8 form, six bits to each continuation byte. U+20AC, for example, becomes E2 82
// AC. Callers have already ruled out lone surrogates, and a joined pair cannot exceed U+10FFFF.
void JsonReader::AppendCodePoint(char32_t code_point) {
  if (code_point < 0x80) {
    text_.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    text_.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    text_.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    text_.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    text_.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    text_.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    text_.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    text_.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    text_.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    text_.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// Takes one more byte of a number. A byte that cannot continue a complete number ends it and is
// then read again as structure, so that the ']' in "[1]" both ends the number and closes the
// array.
bool JsonReader::NumberStep(unsigned char byte) {
  State next = state_;
  const bool digit = IsDigit(byte);
  const bool exponent_mark = byte == 'e' || byte == 'E';
  switch (state_) {
    case State::kNumberMinus:
      if (!digit) return NotJson();
      next = byte == '0' ? State::kNumberZero : State::kNumberInteger;
      break;
    case State::kNumberZero:
    case State::kNumberInteger:
      // A digit after a leading zero does not extend the number: "01" hands 0 to the handler, and
      // the 1 is then refused because no value may follow directly.
      if (digit && state_ == State::kNumberInteger) break;
      if (byte == '.') {
        next = State::kNumberPoint;
      } else if (exponent_mark) {
        next = State::kNumberExponentMark;
      } else {
        return EndNumber() && StructuralStep(byte);
      }
      break;
    case State::kNumberPoint:
      if (!digit) return NotJson();
      next = State::kNumberFraction;
      break;
    case State::kNumberFraction:
      if (digit) break;
      if (!exponent_mark) return EndNumber() && StructuralStep(byte);
      next = State::kNumberExponentMark;
      break;
    case State::kNumberExponentMark:
      if (byte == '+' || byte == '-') {
        next = State::kNumberExponentSign;
      } else if (digit) {
        next = State::kNumberExponent;
      } else {
        return NotJson();
      }
      break;
    case State::kNumberExponentSign:
      if (!digit) return NotJson();
      next = State::kNumberExponent;
      break;
    default:  // kNumberExponent
      if (!digit) return EndNumber() && StructuralStep(byte);
      break;
  }
  // Checked before the byte is added, so a number of exactly the limit passes. The error points to
  // where the number starts.
  if (text_.size() == limits_.number_length) {
    return Refuse("a number longer than " + std::to_string(limits_.number_length) + " characters",
                  token_start_);
  }
  text_.push_back(static_cast<char>(byte));
  state_ = next;
  return true;
}

// The number has ended before the byte being read. One too large for any
// double is refused at its last character (the grammar leaves no other way
// to an infinity); one too small for any reads as zero.
bool JsonReader::EndNumber() {
  if (std::isinf(std::strtod(text_.c_str(), nullptr))) return Refuse("not valid JSON", Previous());
  // The handler gets the text rather than the double, so no digits are lost to rounding.
  handler_.Number(text_);
  AfterValue();
  return true;
}

}  // namespace deze::live
