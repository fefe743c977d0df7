#include "common/foundation/version-compare.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

namespace {

// Pieces between separators; a trailing separator adds no empty piece, a leading one does.
std::vector<std::string> SplitPieces(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::istringstream stream(text);
  std::string piece;
  while (std::getline(stream, piece, separator)) pieces.push_back(piece);
  return pieces;
}

// A signed 32-bit decimal number at the start of the text (leading white space skipped,
// reading stops at the first other character); none when there is no digit or it overflows.
std::optional<std::int32_t> LeadingNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  std::int64_t value = 0;
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

struct Version {
  std::vector<std::string> main;
  std::string suffix;  // the pieces after the main part, joined with "-"
};

Version ParseVersion(const std::string& text) {
  const std::vector<std::string> parts = SplitPieces(text, '-');
  Version version;
  if (parts.empty()) return version;
  version.main = SplitPieces(parts[0], '.');
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (i > 1) version.suffix += '-';
    version.suffix += parts[i];
  }
  return version;
}

}  // namespace

bool CompareVersions(const std::string& a, const std::string& b, int* result) {
  if (a.empty() || b.empty() || result == nullptr) return false;

  Version first = ParseVersion(a);
  Version second = ParseVersion(b);
  while (first.main.size() < second.main.size()) first.main.emplace_back("0");
  while (second.main.size() < first.main.size()) second.main.emplace_back("0");

  for (std::size_t i = 0; i < first.main.size(); ++i) {
    if (first.main[i] == second.main[i]) continue;
    const std::optional<std::int32_t> x = LeadingNumber(first.main[i]);
    const std::optional<std::int32_t> y = LeadingNumber(second.main[i]);
    if (!x || !y) return false;
    if (*x == *y) continue;  // "07" and "7": equal as numbers, so the next piece decides
    *result = *x > *y ? 1 : -1;
    return true;
  }

  if (first.suffix.empty() && second.suffix.empty()) {
    *result = 0;
  } else if (second.suffix.empty()) {
    *result = 1;
  } else if (first.suffix.empty()) {
    *result = -1;
  } else {
    // Byte by byte as unsigned bytes; a suffix that starts the other is the earlier one.
    const int order = first.suffix.compare(second.suffix);
    *result = order > 0 ? 1 : (order < 0 ? -1 : 0);
  }
  return true;
}
