// A small JSON reader for the sender's task-list descriptions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora::sender {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue>;

struct JsonValue {
  // null, boolean, number, string (UTF-8), array, object
  std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<JsonArray>,
               std::shared_ptr<JsonObject>>
      value;

  bool isNumber() const { return std::holds_alternative<double>(value); }
  bool isString() const { return std::holds_alternative<std::string>(value); }
  const std::string* string() const { return std::get_if<std::string>(&value); }
  const double* number() const { return std::get_if<double>(&value); }
  const JsonArray* array() const;
  const JsonObject* object() const;
  // The member of an object, or null.
  const JsonValue* member(const std::string& name) const;
};

// Parses a whole JSON text; on failure says where in `error`.
std::optional<JsonValue> parseJson(const std::string& text, std::string& error);

}  // namespace velmora::sender
