#include "tools/json.h"

#include <cstdlib>

namespace velmora::sender {

const JsonArray* JsonValue::array() const {
  const auto* held = std::get_if<std::shared_ptr<JsonArray>>(&value);
  return held ? held->get() : nullptr;
}

const JsonObject* JsonValue::object() const {
  const auto* held = std::get_if<std::shared_ptr<JsonObject>>(&value);
  return held ? held->get() : nullptr;
}

const JsonValue* JsonValue::member(const std::string& name) const {
  const JsonObject* members = object();
  if (!members) return nullptr;
  const auto found = members->find(name);
  return found == members->end() ? nullptr : &found->second;
}

namespace {

class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  std::optional<JsonValue> document(std::string& error) {
    // Editors on Windows like to begin a UTF-8 file with a byte-order mark.
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
    std::optional<JsonValue> value = parseValue(0);
    skipSpace();
    if (value && at_ != text_.size()) fail("text after the value");
    if (!problem_.empty()) {
      error = problem_ + " at offset " + std::to_string(at_);
      return std::nullopt;
    }
    return value;
  }

 private:
  static constexpr int maxDepth = 64;

  void fail(const char* what) {
    if (problem_.empty()) problem_ = what;
  }

  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool take(char c) {
    skipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool takeWord(const char* word) {
    const std::string w(word);
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }

  std::optional<JsonValue> parseValue(int depth) {
    if (depth > maxDepth) {
      fail("nested too deeply");
      return std::nullopt;
    }
    skipSpace();
    if (at_ >= text_.size()) {
      fail("unexpected end");
      return std::nullopt;
    }
    const char c = text_[at_];
    if (c == '{') return parseObject(depth);
    if (c == '[') return parseArray(depth);
    if (c == '"') {
      std::optional<std::string> s = parseString();
      if (!s) return std::nullopt;
      return JsonValue{std::move(*s)};
    }
    if (takeWord("true")) return JsonValue{true};
    if (takeWord("false")) return JsonValue{false};
    if (takeWord("null")) return JsonValue{nullptr};
    return parseNumber();
  }

  bool digitAt(std::size_t i) const {
    return i < text_.size() && text_[i] >= '0' && text_[i] <= '9';
  }

  // JSON's number grammar, checked before strtod sees the text: strtod alone also takes
  // hexadecimal, "inf", "nan", a leading "+" or a bare ".5", and follows the C locale.
  std::optional<JsonValue> parseNumber() {
    std::size_t end = at_;
    if (end < text_.size() && text_[end] == '-') ++end;
    if (!digitAt(end)) {
      fail("expected a value");
      return std::nullopt;
    }
    if (text_[end] == '0') {
      ++end;
    } else {
      while (digitAt(end)) ++end;
    }
    if (end < text_.size() && text_[end] == '.') {
      if (!digitAt(++end)) {
        fail("expected a digit after the decimal point");
        return std::nullopt;
      }
      while (digitAt(end)) ++end;
    }
    if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
      ++end;
      if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
      if (!digitAt(end)) {
        fail("expected a digit in the exponent");
        return std::nullopt;
      }
      while (digitAt(end)) ++end;
    }
    const std::string digits = text_.substr(at_, end - at_);
    at_ = end;
    // Out of range: strtod gives an infinity, which no caller takes for a count.
    return JsonValue{std::strtod(digits.c_str(), nullptr)};
  }

  void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool hex4(std::uint32_t& code) {
    if (at_ + 4 > text_.size()) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9') code |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') code |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') code |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  std::optional<std::string> parseString() {
    ++at_;  // the opening quote
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) {
        fail("control character in a string (write it as an escape)");
        return std::nullopt;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) break;
      const char escape = text_[at_++];
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t code = 0;
          if (!hex4(code)) {
            fail("bad \\u escape");
            return std::nullopt;
          }
          // A surrogate pair makes one character; a lone surrogate stays a lone one.
          if (code >= 0xD800 && code < 0xDC00 && text_.compare(at_, 2, "\\u") == 0) {
            const std::size_t save = at_;
            at_ += 2;
            std::uint32_t low = 0;
            if (hex4(low) && low >= 0xDC00 && low < 0xE000) {
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
              at_ = save;
            }
          }
          appendUtf8(out, code);
          break;
        }
        default:
          fail("bad escape");
          return std::nullopt;
      }
    }
    fail("unterminated string");
    return std::nullopt;
  }

  std::optional<JsonValue> parseArray(int depth) {
    ++at_;
    auto items = std::make_shared<JsonArray>();
    if (take(']')) return JsonValue{items};
    do {
      std::optional<JsonValue> item = parseValue(depth + 1);
      if (!item) return std::nullopt;
      items->push_back(std::move(*item));
    } while (take(','));
    if (!take(']')) {
      fail("expected , or ]");
      return std::nullopt;
    }
    return JsonValue{items};
  }

  std::optional<JsonValue> parseObject(int depth) {
    ++at_;
    auto members = std::make_shared<JsonObject>();
    if (take('}')) return JsonValue{members};
    do {
      skipSpace();
      if (at_ >= text_.size() || text_[at_] != '"') {
        fail("expected a member name");
        return std::nullopt;
      }
      std::optional<std::string> name = parseString();
      if (!name) return std::nullopt;
      if (!take(':')) {
        fail("expected :");
        return std::nullopt;
      }
      std::optional<JsonValue> item = parseValue(depth + 1);
      if (!item) return std::nullopt;
      (*members)[*name] = std::move(*item);
    } while (take(','));
    if (!take('}')) {
      fail("expected , or }");
      return std::nullopt;
    }
    return JsonValue{members};
  }

  const std::string& text_;
  std::size_t at_ = 0;
  std::string problem_;
};

}  // namespace

std::optional<JsonValue> parseJson(const std::string& text, std::string& error) {
  return Parser(text).document(error);
}

}  // namespace velmora::sender
