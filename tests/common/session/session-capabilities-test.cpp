/*
 * Pins down the capability list that is announced and the rule for finding a name in such a list:
 * a segment between commas must equal the name exactly, including case and spaces.
 */
#include <gtest/gtest.h>

#include "common/session/session-capabilities.h"

namespace {

TEST(SessionCapabilitiesTest, TheListOfThisVersion) {
  EXPECT_EQ(SessionCapabilityList(),
            "mesh,server-admission,local-cursors,multi-screen,captions,captions-by-host");
}

TEST(SessionCapabilitiesTest, SegmentsMatchWholeAndExactly) {
  struct Case {
    const char* list;
    const char* name;
    bool found;
  };
  // Kept in a variable because the cases hold pointers into its text.
  const std::string ours = SessionCapabilityList();
  // Spaces are not trimmed, so in "mesh, captions" only " captions" is found. An empty name is
  // never found, and empty segments are skipped over.
  const Case cases[] = {
      {ours.c_str(), "mesh", true},
      {ours.c_str(), "Mesh", false},
      {ours.c_str(), "mes", false},
      {ours.c_str(), "captions", true},
      {ours.c_str(), "captions-by-host", true},
      {ours.c_str(), "captions-by", false},
      {ours.c_str(), "", false},
      {"", "mesh", false},
      {"", "", false},
      {",mesh,", "mesh", true},
      {"mesh, captions", "captions", false},
      {"mesh, captions", " captions", true},
      {"a,,b", "b", true},
      {"mesh,captions", "mesh,captions", false},
      {"x", "x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.name);
    EXPECT_EQ(CommaListContains(c.list, c.name), c.found);
  }
}

}  // namespace
