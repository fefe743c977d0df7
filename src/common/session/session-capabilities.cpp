/*
 * Builds the comma-joined feature list and looks up one name in such a list, segment by segment.
 */
#include "common/session/session-capabilities.h"

std::string SessionCapabilityList() {
  return "mesh,server-admission,local-cursors,multi-screen,captions,captions-by-host";
}

bool CommaListContains(const std::string& list, const std::string& name) {
  // Without this, an empty list or two adjacent commas would match an empty name.
  if (name.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // The last segment ends at the list's size: in "mesh,captions" it starts at 5 and ends at 13.
    const std::size_t end = comma == std::string::npos ? list.size() : comma;
    if (list.compare(start, end - start, name) == 0) return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}
