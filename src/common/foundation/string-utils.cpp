/*
 * Splits text at a delimiter and trims characters from its ends, returning new strings and leaving
 * the input as it was.
 */
#include "common/foundation/string-utils.h"

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> parts;
  // An empty delimiter would match at every position without moving the walk on.
  if (delimiter.empty()) {
    parts.push_back(text);
    return parts;
  }
  std::size_t position = 0;
  for (std::size_t found = text.find(delimiter); found != std::string::npos;
       found = text.find(delimiter, position)) {
    // Neighbouring delimiters give an empty element: "a,,b" split at "," becomes "a", "" and "b".
    parts.push_back(text.substr(position, found - position));
    position = found + delimiter.size();
  }
  parts.push_back(text.substr(position));
  return parts;
}

std::string Trim(const std::string& text, const std::string& characters) {
  const std::size_t first = text.find_first_not_of(characters);
  // Empty text or text made up wholly of trimmed characters ends here; substr would throw on npos.
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}
