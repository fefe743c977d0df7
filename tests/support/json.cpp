/*
 * Reads JSON for tests through one shared parser call. Parse treats bad text as a failure of the
 * running test, while the others hand it back as nullopt, as null or as a skipped line, because
 * another process may have written it or may still be writing it.
 */
#include "support/json.h"

#include <memory>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "support/test-env.h"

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

Json::Value ParseOrNull(const std::string& text) {
  return TryParse(text).value_or(Json::Value());
}

std::vector<Json::Value> ReadJsonLines(const std::string& path) {
  std::vector<Json::Value> lines;
  const std::string text = ReadFile(path);
  std::string::size_type start = 0;
  // Only text closed by a line end is tried. A file holding one full line and half of the next
  // yields one value; a later read picks up the other once it is complete.
  for (auto end = text.find('\n', start); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    if (auto line = TryParse(text.substr(start, end - start))) lines.push_back(std::move(*line));
  }
  return lines;
}

}  // namespace testsupport
