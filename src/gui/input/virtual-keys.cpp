#include "gui/input/virtual-keys.h"

#include <array>

namespace {

struct KeyRow {
  int virtualKey;
  uint32_t keysym;
};

// Keysym values from X11/keysymdef.h and XF86keysym.h.
constexpr KeyRow kKeys[] = {
    {0x08, 0xff08},      // BackSpace
    {0x09, 0xff09},      // Tab
    {0x0C, 0xff0b},      // Clear
    {0x0D, 0xff0d},      // Return
    {0x10, 0xffe1},      // Shift_L
    {0x11, 0xffe3},      // Control_L
    {0x12, 0xffe9},      // Alt_L
    {0x13, 0xff13},      // Pause
    {0x14, 0xffe5},      // Caps_Lock
    {0x1B, 0xff1b},      // Escape
    {0x20, 0x0020},      // space
    {0x21, 0xff55},      // Prior
    {0x22, 0xff56},      // Next
    {0x23, 0xff57},      // End
    {0x24, 0xff50},      // Home
    {0x25, 0xff51},      // Left
    {0x26, 0xff52},      // Up
    {0x27, 0xff53},      // Right
    {0x28, 0xff54},      // Down
    {0x2C, 0xff61},      // Print
    {0x2D, 0xff63},      // Insert
    {0x2E, 0xffff},      // Delete
    {0x2F, 0xff6a},      // Help
    {0x5B, 0xffeb},      // Super_L
    {0x5C, 0xffec},      // Super_R
    {0x5D, 0xff67},      // Menu
    {0x6A, 0xffaa},      // KP_Multiply
    {0x6B, 0xffab},      // KP_Add
    {0x6C, 0xffac},      // KP_Separator
    {0x6D, 0xffad},      // KP_Subtract
    {0x6E, 0xffae},      // KP_Decimal
    {0x6F, 0xffaf},      // KP_Divide
    {0x90, 0xff7f},      // Num_Lock
    {0x91, 0xff14},      // Scroll_Lock
    {0xA0, 0xffe1},      // Shift_L
    {0xA1, 0xffe2},      // Shift_R
    {0xA2, 0xffe3},      // Control_L
    {0xA3, 0xffe4},      // Control_R
    {0xA4, 0xffe9},      // Alt_L
    {0xA5, 0xffea},      // Alt_R
    {0xAD, 0x1008ff12},  // XF86AudioMute
    {0xAE, 0x1008ff11},  // XF86AudioLowerVolume
    {0xAF, 0x1008ff13},  // XF86AudioRaiseVolume
    {0xB0, 0x1008ff17},  // XF86AudioNext
    {0xB1, 0x1008ff16},  // XF86AudioPrev
    {0xB2, 0x1008ff15},  // XF86AudioStop
    {0xB3, 0x1008ff14},  // XF86AudioPlay
    {0xBA, 0x003b},      // semicolon
    {0xBB, 0x003d},      // equal
    {0xBC, 0x002c},      // comma
    {0xBD, 0x002d},      // minus
    {0xBE, 0x002e},      // period
    {0xBF, 0x002f},      // slash
    {0xC0, 0x0060},      // grave
    {0xDB, 0x005b},      // bracketleft
    {0xDC, 0x005c},      // backslash
    {0xDD, 0x005d},      // bracketright
    {0xDE, 0x0027},      // apostrophe
    {0xE2, 0x003c},      // less (the key beside the left Shift)
};

// evdev positions (linux/input-event-codes.h) of the PC keyboard's main block, by virtual key.
struct PositionRow {
  uint32_t position;
  int virtualKey;
};
constexpr PositionRow kPositions[] = {
    {2, '1'},  {3, '2'},   {4, '3'},   {5, '4'},   {6, '5'},   {7, '6'},   {8, '7'},   {9, '8'},
    {10, '9'}, {11, '0'},  {12, 0xBD}, {13, 0xBB}, {16, 'Q'},  {17, 'W'},  {18, 'E'},  {19, 'R'},
    {20, 'T'}, {21, 'Y'},  {22, 'U'},  {23, 'I'},  {24, 'O'},  {25, 'P'},  {26, 0xDB}, {27, 0xDD},
    {30, 'A'}, {31, 'S'},  {32, 'D'},  {33, 'F'},  {34, 'G'},  {35, 'H'},  {36, 'J'},  {37, 'K'},
    {38, 'L'}, {39, 0xBA}, {40, 0xDE}, {41, 0xC0}, {43, 0xDC}, {44, 'Z'},  {45, 'X'},  {46, 'C'},
    {47, 'V'}, {48, 'B'},  {49, 'N'},  {50, 'M'},  {51, 0xBC}, {52, 0xBE}, {53, 0xBF}, {86, 0xE2},
};

}  // namespace

uint32_t VirtualKeyToKeysym(int virtual_key) {
  if (virtual_key >= '0' && virtual_key <= '9') return static_cast<uint32_t>(virtual_key);
  if (virtual_key >= 'A' && virtual_key <= 'Z')
    return static_cast<uint32_t>(virtual_key - 'A' + 'a');
  if (virtual_key >= 0x60 && virtual_key <= 0x69) return 0xffb0 + (virtual_key - 0x60);  // KP_0
  if (virtual_key >= 0x70 && virtual_key <= 0x87) return 0xffbe + (virtual_key - 0x70);  // F1
  for (const KeyRow& row : kKeys) {
    if (row.virtualKey == virtual_key) return row.keysym;
  }
  return 0;
}

int KeysymToVirtualKey(uint32_t keysym) {
  if (keysym >= '0' && keysym <= '9') return static_cast<int>(keysym);
  if (keysym >= 'a' && keysym <= 'z') return static_cast<int>(keysym - 'a' + 'A');
  if (keysym >= 'A' && keysym <= 'Z') return static_cast<int>(keysym);
  if (keysym >= 0xffb0 && keysym <= 0xffb9) return 0x60 + static_cast<int>(keysym - 0xffb0);
  if (keysym >= 0xffbe && keysym <= 0xffd5) return 0x70 + static_cast<int>(keysym - 0xffbe);
  // Left and right modifiers have keys of their own; the generic rows come first in the table.
  for (auto it = std::rbegin(kKeys); it != std::rend(kKeys); ++it) {
    if (it->keysym == keysym) return it->virtualKey;
  }
  if (keysym == 0xfe03) return 0xA5;  // ISO_Level3_Shift: AltGr, the right Menu key
  return 0;
}

int KeyPositionToVirtualKey(uint32_t position) {
  for (const PositionRow& row : kPositions) {
    if (row.position == position) return row.virtualKey;
  }
  return 0;
}

int KeyEventVirtualKey(uint32_t keysym, uint32_t keycode) {
  const int virtualKey = KeysymToVirtualKey(keysym);
  if (virtualKey || keycode < 8) return virtualKey;
  return KeyPositionToVirtualKey(keycode - 8);
}

int VirtualKeyToQtKey(int virtual_key) {
  constexpr int kUnknown = 0x01FFFFFF;
  if (virtual_key < 0 || virtual_key > 0xFF) return kUnknown;
  if ((virtual_key >= 0x30 && virtual_key <= 0x39) ||
      (virtual_key >= 0x41 && virtual_key <= 0x5A)) {
    return 0;
  }
  if ((virtual_key >= 0xBA && virtual_key <= 0xC0) ||
      (virtual_key >= 0xDB && virtual_key <= 0xDF) || virtual_key == 0xE2 || virtual_key == 0xFF) {
    return 0;
  }
  if (virtual_key >= 0x60 && virtual_key <= 0x69) return 0x30 + (virtual_key - 0x60);
  if (virtual_key >= 0x70 && virtual_key <= 0x87) return 0x01000030 + (virtual_key - 0x70);
  switch (virtual_key) {
    case 0x03:
      return 0x01020001;  // Cancel
    case 0x08:
      return 0x01000003;  // Backspace
    case 0x09:
      return 0x01000001;  // Tab
    case 0x0C:
      return 0x0100000b;  // Clear
    case 0x0D:
      return 0x01000004;  // Return
    case 0x10:
    case 0xA0:
    case 0xA1:
      return 0x01000020;  // Shift
    case 0x11:
    case 0xA2:
    case 0xA3:
      return 0x01000021;  // Control
    case 0x12:
    case 0xA4:
    case 0xA5:
      return 0x01000023;  // Alt
    case 0x13:
      return 0x01000008;  // Pause
    case 0x14:
      return 0x01000024;  // CapsLock
    case 0x1B:
      return 0x01000000;  // Escape
    case 0x20:
      return 0x20;  // Space
    case 0x21:
      return 0x01000016;  // PageUp
    case 0x22:
      return 0x01000017;  // PageDown
    case 0x23:
      return 0x01000011;  // End
    case 0x24:
      return 0x01000010;  // Home
    case 0x25:
      return 0x01000012;  // Left
    case 0x26:
      return 0x01000013;  // Up
    case 0x27:
      return 0x01000014;  // Right
    case 0x28:
      return 0x01000015;  // Down
    case 0x2A:
      return 0x01000009;  // Print
    case 0x2C:
      return 0x01000009;  // Print
    case 0x2D:
      return 0x01000006;  // Insert
    case 0x2E:
      return 0x01000007;  // Delete
    case 0x2F:
      return 0x01000058;  // Help
    case 0x5B:
    case 0x5C:
      return 0x01000022;  // Meta
    case 0x5D:
      return 0x01000055;  // Menu
    case 0x6A:
      return '*';
    case 0x6B:
      return '+';
    case 0x6C:
      return ',';
    case 0x6D:
      return '-';
    case 0x6E:
      return '.';
    case 0x6F:
      return '/';
    case 0x90:
      return 0x01000025;  // NumLock
    case 0x91:
      return 0x01000026;  // ScrollLock
    case 0xAD:
      return 0x01000071;  // VolumeMute
    case 0xAE:
      return 0x01000070;  // VolumeDown
    case 0xAF:
      return 0x01000072;  // VolumeUp
    case 0xB0:
      return 0x01000083;  // MediaNext
    case 0xB1:
      return 0x01000082;  // MediaPrevious
    case 0xB2:
      return 0x01000081;  // MediaStop
    case 0xB3:
      return 0x01000080;  // MediaPlay
    default:
      return kUnknown;
  }
}
