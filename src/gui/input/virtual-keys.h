#pragma once

#include <cstdint>

// Windows virtual-key codes travel in the input messages (the wire format); the X11 side works in
// keysyms. Our own correspondence, close to the US layout's for the punctuation keys.

// The keysym a virtual key means; 0 when it has none.
uint32_t VirtualKeyToKeysym(int virtual_key);
// The virtual key of a keysym (letters of either case give their upper-case key); 0 when none.
int KeysymToVirtualKey(uint32_t keysym);
// The virtual key of an evdev key position (X keycode minus 8) on a PC keyboard; 0 when none.
// For keys whose symbol the table above does not know (letters of other layouts).
int KeyPositionToVirtualKey(uint32_t position);
// The virtual key of an X key event (its keysym and keycode, as Qt's key events carry them):
// the keysym's, else the key position's; 0 when neither is known.
int KeyEventVirtualKey(uint32_t keysym, uint32_t keycode);
// The Qt key of a virtual key whose meaning does not depend on the layout: control and
// navigation keys give their Qt special key, layout-dependent keys 0, meaningless ones 0x01FFFFFF.
int VirtualKeyToQtKey(int virtual_key);
