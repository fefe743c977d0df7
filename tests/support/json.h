#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include <json/value.h>

namespace testsupport {

// The JSON value of `text`; bad JSON fails the running test (at the caller's line) with the
// parser's message and the text, and gives a null value.
Json::Value Parse(const std::string& text,
                  std::source_location where = std::source_location::current());

// The JSON value of `text`, or nullopt for bad JSON: for text that may legitimately be
// incomplete, such as a line a process is still writing.
std::optional<Json::Value> TryParse(const std::string& text);
// The same with bad JSON read as null: for text another process or a peer wrote.
Json::Value ParseOrNull(const std::string& text);

// The values of a JSON-lines file, in order: lines that are not JSON (such as a last line still
// being written, without its line end) are left out.
std::vector<Json::Value> ReadJsonLines(const std::string& path);

}  // namespace testsupport
