// The request is read with the JSON library's event parser, straight into the record: no
// document is built, so what a message costs is its own texts, whatever it nests, and
// members this agent does not know are passed over unread.
#include <cstdint>
#include <utility>

#include "protocol/task_list_format.h"
#include "tools/agent/request.h"

namespace velmora::agent {

namespace {

using Json = nlohmann::ordered_json;

enum class Field { unknown, type, id, items, url, referrer, cookie, fileName };

Field topField(std::string_view key) {
  if (key == "type") return Field::type;
  if (key == "id") return Field::id;
  if (key == "items") return Field::items;
  if (key == "url") return Field::url;
  if (key == "referrer") return Field::referrer;
  if (key == "cookie") return Field::cookie;
  if (key == "fileName") return Field::fileName;
  return Field::unknown;
}

Field itemField(std::string_view key) {
  const Field field = topField(key);
  return field == Field::url || field == Field::referrer || field == Field::cookie ||
                 field == Field::fileName
             ? field
             : Field::unknown;
}

const char* fieldName(Field field) {
  switch (field) {
    case Field::type: return "type";
    case Field::id: return "id";
    case Field::items: return "items";
    case Field::url: return "url";
    case Field::referrer: return "referrer";
    case Field::cookie: return "cookie";
    case Field::fileName: return "fileName";
    case Field::unknown: break;
  }
  return "?";
}

// Where the parser stands: outside the request, in its object, in "items", in one item.
enum class Level { outside, request, items, item, done };

class RequestEvents {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return scalar(Kind::null, nullptr); }
  bool boolean(bool) { return scalar(Kind::other, nullptr); }
  bool number_integer(number_integer_t value) { return number(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return number(Json(value)); }
  bool number_float(number_float_t value, const string_t&) { return number(Json(value)); }
  bool string(string_t& value) { return scalar(Kind::string, &value); }
  bool binary(binary_t&) { return scalar(Kind::other, nullptr); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    if (skip_ > 0) return true;
    pending_ = level_ == Level::item ? itemField(name) : topField(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (!failed_) fail(answerError::badRequest, std::string("not JSON: ") + e.what());
    return false;
  }

  ParsedRequest finish(bool parsed) {
    ParsedRequest result;
    result.id = std::move(id_);
    if (!parsed || failed_) {
      result.problem = std::move(problem_);
      return result;
    }
    if (!typeSeen_) {
      result.problem = {answerError::badRequest, "the request has no \"type\""};
      return result;
    }
    Request request;
    if (type_ == "ping") {
      request.type = RequestType::ping;
    } else if (type_ == "download") {
      request.type = RequestType::download;
      if (top_.url.empty()) {
        result.problem = {answerError::badRequest, "a download needs a \"url\" that is not empty"};
        return result;
      }
      request.items.push_back(std::move(top_));
    } else if (type_ == "downloads") {
      request.type = RequestType::downloads;
      if (items_.empty()) {
        result.problem = {answerError::badRequest, "downloads needs \"items\" with at least one item"};
        return result;
      }
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].url.empty()) {
          result.problem = {answerError::badRequest,
                            "items[" + std::to_string(i) + "] needs a \"url\" that is not empty"};
          return result;
        }
      }
      request.items = std::move(items_);
    } else {
      result.problem = {answerError::badRequest,
                        "unknown type (download, downloads or ping): " + type_.substr(0, 64)};
      return result;
    }
    result.request = std::move(request);
    return result;
  }

 private:
  enum class Kind { null, string, other };

  // The first fault is the answer's. The request is read on, keeping nothing but its
  // "id": the extension matches answers by it (it adds it last), and one without it would
  // wait for an answer that never comes.
  bool fail(std::string_view error, std::string message) {
    if (!failed_) problem_ = {error, std::move(message)};
    failed_ = true;
    return true;
  }

  // A value that opens where it may not is passed over whole, as every later one is.
  bool failOpen(std::string_view error, std::string message) {
    fail(error, std::move(message));
    ++skip_;
    return true;
  }

  // After a fault: a string "id" of the request is kept, everything else passed over.
  bool afterFault(Kind kind, string_t* text) {
    const Field field = pending_;
    pending_ = Field::unknown;
    if (level_ == Level::request && field == Field::id && kind == Kind::string &&
        text->size() <= maxIdBytes) {
      id_ = Json(std::move(*text));
    }
    return true;
  }

  std::string where(Field field) const {
    if (level_ == Level::item) {
      return "items[" + std::to_string(items_.size() - 1) + "]." + fieldName(field);
    }
    return fieldName(field);
  }

  DownloadItem& item() { return level_ == Level::item ? items_.back() : top_; }

  static std::string DownloadItem::*textOf(Field field) {
    switch (field) {
      case Field::url: return &DownloadItem::url;
      case Field::referrer: return &DownloadItem::referrer;
      case Field::cookie: return &DownloadItem::cookie;
      case Field::fileName: return &DownloadItem::fileName;
      default: return nullptr;
    }
  }

  bool number(Json value) {
    if (skip_ == 0 && level_ == Level::request && pending_ == Field::id) {
      id_ = std::move(value);
      return true;
    }
    return scalar(Kind::other, nullptr);
  }

  bool scalar(Kind kind, string_t* text) {
    if (skip_ > 0) return true;
    if (failed_) return afterFault(kind, text);
    switch (level_) {
      case Level::outside:
      case Level::done:
        return fail(answerError::badRequest, "a request is a JSON object");
      case Level::items:
        return fail(answerError::badRequest,
                    "items[" + std::to_string(items_.size()) + "] is not an object");
      case Level::request:
      case Level::item:
        break;
    }
    const Field field = pending_;
    pending_ = Field::unknown;
    switch (field) {
      case Field::unknown:
        return true;
      case Field::type:
        if (kind != Kind::string) return fail(answerError::badRequest, "\"type\" is not a string");
        type_ = std::move(*text);
        typeSeen_ = true;
        return true;
      case Field::id:
        if (kind != Kind::string) {
          return fail(answerError::badRequest, "\"id\" is neither a string nor a number");
        }
        if (text->size() > maxIdBytes) {
          return fail(answerError::badRequest,
                      "\"id\" is longer than " + std::to_string(maxIdBytes) + " bytes");
        }
        id_ = Json(std::move(*text));
        return true;
      case Field::items:
        return fail(answerError::badRequest, "\"items\" is not an array");
      default:
        break;
    }
    // A null text is one not given.
    if (kind == Kind::null && field != Field::url) return true;
    if (kind != Kind::string) return fail(answerError::badRequest, where(field) + " is not a string");
    item().*textOf(field) = std::move(*text);
    return true;
  }

  bool open(bool object) {
    // After a fault every value that opens is passed over whole; the closes of those that
    // were open bring the parser back to the request's level, where an "id" may follow.
    if (skip_ > 0 || failed_) {
      ++skip_;
      return true;
    }
    switch (level_) {
      case Level::outside:
        if (!object) return failOpen(answerError::badRequest, "a request is a JSON object");
        level_ = Level::request;
        return true;
      case Level::items:
        if (!object) {
          return failOpen(answerError::badRequest,
                      "items[" + std::to_string(items_.size()) + "] is not an object");
        }
        if (items_.size() >= static_cast<std::size_t>(maxTaskListTasks)) {
          return failOpen(answerError::tooLarge, "a hand-off holds at most " +
                                                 std::to_string(maxTaskListTasks) + " items");
        }
        items_.emplace_back();
        level_ = Level::item;
        pending_ = Field::unknown;
        return true;
      case Level::request:
      case Level::item:
        break;
      case Level::done:
        return failOpen(answerError::badRequest, "a request is a JSON object");
    }
    const Field field = pending_;
    pending_ = Field::unknown;
    if (field == Field::unknown) {
      skip_ = 1;
      return true;
    }
    if (field == Field::items && level_ == Level::request && !object) {
      items_.clear();
      level_ = Level::items;
      return true;
    }
    if (field == Field::id) {
      return failOpen(answerError::badRequest, "\"id\" is neither a string nor a number");
    }
    return failOpen(answerError::badRequest,
                where(field) + (field == Field::items ? " is not an array" : " is not a string"));
  }

  bool close() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    switch (level_) {
      case Level::item: level_ = Level::items; break;
      case Level::items: level_ = Level::request; break;
      case Level::request: level_ = Level::done; break;
      case Level::outside:
      case Level::done: break;
    }
    pending_ = Field::unknown;
    return true;
  }

  Level level_ = Level::outside;
  std::size_t skip_ = 0;
  Field pending_ = Field::unknown;
  bool failed_ = false;
  Problem problem_;
  std::optional<Json> id_;
  bool typeSeen_ = false;
  std::string type_;
  DownloadItem top_;
  std::vector<DownloadItem> items_;
};

Json answerBase(bool ok) {
  Json answer = Json::object();
  answer["ok"] = ok;
  return answer;
}

std::string finish(Json answer, const std::optional<Json>& id) {
  if (id) answer["id"] = *id;
  // Texts of the extension's that were not valid UTF-8 never reach an answer; the library's
  // replacement keeps the dump from throwing all the same.
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

ParsedRequest parseRequest(std::string_view bytes) {
  RequestEvents events;
  const bool parsed = Json::sax_parse(bytes.begin(), bytes.end(), &events);
  return events.finish(parsed);
}

std::string okAnswer(const std::optional<Json>& id) { return finish(answerBase(true), id); }

std::string pingAnswer(const std::optional<Json>& id, bool window, std::string_view version) {
  Json answer = answerBase(true);
  answer["window"] = window;
  answer["version"] = version;
  return finish(std::move(answer), id);
}

std::string problemAnswer(const std::optional<Json>& id, const Problem& problem) {
  // A message may quote the request (the parser's last token): it is cut, so that the
  // answer stays far below the browser's limit.
  constexpr std::size_t longestMessage = 400;
  Json answer = answerBase(false);
  answer["error"] = problem.error;
  answer["message"] = problem.message.substr(0, longestMessage);
  return finish(std::move(answer), id);
}

}  // namespace velmora::agent
