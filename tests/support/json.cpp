#include "support/json.h"

#include <memory>

#include <gtest/gtest.h>
#include <json/reader.h>

namespace testsupport {
namespace {

bool ParseInto(const std::string& text, Json::Value* value, std::string* errors) {
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  return reader->parse(text.data(), text.data() + text.size(), value, errors);
}

}  // namespace

Json::Value Parse(const std::string& text, std::source_location where) {
  Json::Value value;
  std::string errors;
  if (!ParseInto(text, &value, &errors)) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "not JSON: " << errors << "in: " << text;
    return Json::Value();
  }
  return value;
}

std::optional<Json::Value> TryParse(const std::string& text) {
  Json::Value value;
  std::string errors;
  if (!ParseInto(text, &value, &errors)) return std::nullopt;
  return value;
}

}  // namespace testsupport
