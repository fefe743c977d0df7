/*
 * Holds the shortcut defaults in one compile-time array and gives out read-only views of it: the
 * whole table, a row by key, or a row by position. The lookups return pointers into that array, so
 * callers must not free them, and they stay valid for the life of the process. A new row needs
 * kShortcutCount raised with it: too many rows do not compile, while too few leave zeroed rows
 * whose null key would break the search by key.
 */
#include "common/foundation/shortcut-table.h"

#include <array>

namespace {

// 2 | 4 gives 6, so a test for either session bit succeeds while the main-window bit, 1, stays
// clear.
constexpr int kBothSessions = kShortcutScopeHostSession | kShortcutScopeViewerSession;

// clang-format off
constexpr std::array<ShortcutDefinition, kShortcutCount> kShortcuts = {{
  {0, "session_bar", "Toggle session toolbar:", kBothSessions, "Alt+H", false, "Ctrl+Shift+H", false},
  {1, "user_list", "Toggle user list:", kBothSessions, "Alt+U", false, "Ctrl+Shift+U", false},
  {2, "chat", "Toggle chat:", kBothSessions, "Alt+C", false, "Ctrl+Shift+C", false},
  {3, "statistics", "Toggle statistics:", kShortcutScopeViewerSession, "Alt+T", false, "Ctrl+Shift+T", false},
  {4, "accept_invitation", "Accept an invite:", kShortcutScopeMainWindow, "Alt+A", true, "Ctrl+Shift+A", true},
  {5, "ignore_invitation", "Ignore an invite:", kShortcutScopeMainWindow, "Alt+I", true, "Ctrl+Shift+I", true},
  {6, "audio_state", "Mute/unmute mic:", kBothSessions, "Alt+M", false, "Ctrl+Alt+Shift+M", false},
  {7, "end_session", "End session:", kBothSessions, "Alt+Q", false, "Ctrl+Alt+Shift+E", false},
  {8, "record_session", "Record session:", kShortcutScopeHostSession, "Alt+R", false, "Ctrl+Alt+Shift+R", false},
  {9, "no_control_input_mode", "Switch to no control mode:", kShortcutScopeHostSession, "Ctrl+Alt+N", false, "Ctrl+Alt+N", false},
  {10, "free_control_input_mode", "Switch to shared control mode:", kShortcutScopeHostSession, "Ctrl+Alt+F", false, "Ctrl+Alt+F", false},
  {11, "spotlight_input_mode", "Switch to spotlight mode:", kShortcutScopeHostSession, "Ctrl+Alt+S", false, "Ctrl+Alt+S", false},
  {12, "draw_input_mode", "Switch to draw mode:", kShortcutScopeHostSession, "Ctrl+Alt+D", false, "Ctrl+Alt+D", false},
  {13, "draw_together_input_mode", "Switch to draw together mode:", kShortcutScopeHostSession, "Ctrl+Alt+T", false, "Ctrl+Alt+T", false},
  {14, "viewer_control_mode", "Switch to shared control mode:", kShortcutScopeViewerSession, "Ctrl+Alt+Shift+F", false, "Ctrl+Alt+Shift+F", false},
  {15, "viewer_spotlight_mode", "Switch to spotlight mode:", kShortcutScopeViewerSession, "Ctrl+Alt+Shift+S", false, "Ctrl+Alt+Shift+S", false},
  {16, "viewer_draw_mode", "Switch to draw mode:", kShortcutScopeViewerSession, "Ctrl+Alt+Shift+D", false, "Ctrl+Alt+Shift+D", false},
  {17, "next_share_window", "Next share window:", kShortcutScopeViewerSession, "Alt+W", false, "Ctrl+Alt+Shift+W", false},
  {18, "fullscreen", "Toggle fullscreen:", kShortcutScopeViewerSession, "F11", false, "Meta+Ctrl+F", false},
}};
// clang-format on

}  // namespace

std::span<const ShortcutDefinition> GetShortcutDefinitions() {
  return kShortcuts;
}

const ShortcutDefinition* FindShortcutDefinition(const std::string& key) {
  for (const ShortcutDefinition& row : kShortcuts) {
    // Compares the characters, not the pointers, so "chat" finds row 2 while "Chat" runs through
    // the table and ends in null.
    if (key == row.key) return &row;
  }
  return nullptr;
}

const ShortcutDefinition* GetShortcutDefinition(std::size_t index) {
  // Index 18 gives the "fullscreen" row and 19 gives null. A negative number converted to size_t
  // becomes huge, so it gives null too.
  return index < kShortcuts.size() ? &kShortcuts[index] : nullptr;
}
