/*
 * Pins the shortcut table to a full copy written out in the test, so a change to a key, label,
 * scope, default or flag has to be made in both places. The lookups by index and by key are
 * checked against the same rows and must return the table's own entries. The remaining tests cover
 * what the lookups refuse: keys that are only nearly right and indexes past the end.
 */
#include "common/foundation/shortcut-table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Mirrors one row of the product table. The std::string fields make the comparisons go by text and
// not by pointer.
struct ShortcutRow {
  int id;
  std::string key;
  std::string label;
  int scope;
  std::string firstDefault;
  bool firstFlag;
  std::string secondDefault;
  bool secondFlag;
};

// The table as the product defines it.
const ShortcutRow kExpectedShortcuts[] = {
    {0, "session_bar", "Toggle session toolbar:", 6, "Alt+H", false, "Ctrl+Shift+H", false},
    {1, "user_list", "Toggle user list:", 6, "Alt+U", false, "Ctrl+Shift+U", false},
    {2, "chat", "Toggle chat:", 6, "Alt+C", false, "Ctrl+Shift+C", false},
    {3, "statistics", "Toggle statistics:", 4, "Alt+T", false, "Ctrl+Shift+T", false},
    {4, "accept_invitation", "Accept an invite:", 1, "Alt+A", true, "Ctrl+Shift+A", true},
    {5, "ignore_invitation", "Ignore an invite:", 1, "Alt+I", true, "Ctrl+Shift+I", true},
    {6, "audio_state", "Mute/unmute mic:", 6, "Alt+M", false, "Ctrl+Alt+Shift+M", false},
    {7, "end_session", "End session:", 6, "Alt+Q", false, "Ctrl+Alt+Shift+E", false},
    {8, "record_session", "Record session:", 2, "Alt+R", false, "Ctrl+Alt+Shift+R", false},
    {9, "no_control_input_mode", "Switch to no control mode:", 2, "Ctrl+Alt+N", false, "Ctrl+Alt+N",
     false},
    {10, "free_control_input_mode", "Switch to shared control mode:", 2, "Ctrl+Alt+F", false,
     "Ctrl+Alt+F", false},
    {11, "spotlight_input_mode", "Switch to spotlight mode:", 2, "Ctrl+Alt+S", false, "Ctrl+Alt+S",
     false},
    {12, "draw_input_mode", "Switch to draw mode:", 2, "Ctrl+Alt+D", false, "Ctrl+Alt+D", false},
    {13, "draw_together_input_mode", "Switch to draw together mode:", 2, "Ctrl+Alt+T", false,
     "Ctrl+Alt+T", false},
    {14, "viewer_control_mode", "Switch to shared control mode:", 4, "Ctrl+Alt+Shift+F", false,
     "Ctrl+Alt+Shift+F", false},
    {15, "viewer_spotlight_mode", "Switch to spotlight mode:", 4, "Ctrl+Alt+Shift+S", false,
     "Ctrl+Alt+Shift+S", false},
    {16, "viewer_draw_mode", "Switch to draw mode:", 4, "Ctrl+Alt+Shift+D", false,
     "Ctrl+Alt+Shift+D", false},
    {17, "next_share_window", "Next share window:", 4, "Alt+W", false, "Ctrl+Alt+Shift+W", false},
    {18, "fullscreen", "Toggle fullscreen:", 4, "F11", false, "Meta+Ctrl+F", false},
};

TEST(ShortcutTableTest, EveryRowIsAsDefined) {
  const auto rows = GetShortcutDefinitions();
  // Stops the test on a size mismatch, since the loop uses one index for both tables and would
  // otherwise read past the shorter one.
  ASSERT_EQ(rows.size(), std::size(kExpectedShortcuts));
  ASSERT_EQ(rows.size(), kShortcutCount);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ShortcutDefinition& row = rows[i];
    const ShortcutRow& want = kExpectedShortcuts[i];
    SCOPED_TRACE(want.key);
    EXPECT_EQ(row.id, want.id);
    // Code that uses an id as an array index needs ids to run from 0 without gaps and in table
    // order.
    EXPECT_EQ(row.id, static_cast<int>(i)) << "ids index per-shortcut arrays";
    EXPECT_EQ(row.key, want.key);
    EXPECT_EQ(row.label, want.label);
    EXPECT_EQ(row.scope, want.scope);
    EXPECT_EQ(row.firstDefault, want.firstDefault);
    EXPECT_EQ(row.firstFlag, want.firstFlag);
    EXPECT_EQ(row.secondDefault, want.secondDefault);
    EXPECT_EQ(row.secondFlag, want.secondFlag);
    // Compares addresses, which holds only if the list of rows refers to the table itself and the
    // lookup returns no copy.
    EXPECT_EQ(GetShortcutDefinition(i), &row);
    EXPECT_EQ(FindShortcutDefinition(want.key), &row) << "every key finds its own row";
  }
}

TEST(ShortcutTableTest, KeysMatchExactly) {
  ASSERT_NE(FindShortcutDefinition("fullscreen"), nullptr);
  EXPECT_EQ(FindShortcutDefinition("fullscreen")->id, 18);
  // Covers changed case, a space at either end, a missing last letter and an empty key, so neither
  // trimming nor prefix matching can slip in.
  for (const char* key :
       {"Fullscreen", "fullscreen ", " fullscreen", "fullscree", "", "FULLSCREEN"}) {
    EXPECT_EQ(FindShortcutDefinition(key), nullptr) << "\"" << key << "\"";
  }
  // The explicit length keeps the null byte and the x after it. A lookup that stopped at the null
  // would see "chat" and wrongly return row 2.
  EXPECT_EQ(FindShortcutDefinition(std::string("chat\0x", 6)), nullptr);
}

TEST(ShortcutTableTest, IndexOutsideTheTableGivesNoRow) {
  // The table has 19 rows, so 18 is the last valid index and 19 the first one outside.
  EXPECT_NE(GetShortcutDefinition(18), nullptr);
  EXPECT_EQ(GetShortcutDefinition(19), nullptr);
  // Becomes the largest std::size_t, where a bounds check that adds 1 to the index would wrap to 0
  // and let it through.
  EXPECT_EQ(GetShortcutDefinition(static_cast<std::size_t>(-1)), nullptr);
}

}  // namespace
