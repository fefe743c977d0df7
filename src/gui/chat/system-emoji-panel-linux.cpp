/*
 * Types the emoji shortcut as four key events, through an injector that lives for this one call.
 */
#include "gui/chat/system-emoji-panel.h"

#include <vector>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/input/key-injector-linux.h"

namespace {

constexpr uint32_t kSuperLKeysym = 0xffeb;  // XK_Super_L
constexpr uint32_t kPeriodKeysym = 0x002e;  // XK_period

}  // namespace

unsigned OpenSystemEmojiPanel() {
  // The injector's own connection: its errors and replies are nobody else's.
  KeyInjectorLinux injector(X11Connection::Open());
  if (!injector.Ready()) return 0;
  const uint8_t super = injector.KeycodeOf(kSuperLKeysym);
  const uint8_t period = injector.KeycodeOf(kPeriodKeysym);
  // Keycode 0 means that the current keymap has no key for the keysym.
  if (super == 0 || period == 0) {
    VLOG(kLogWarning) << "OpenSystemEmojiPanel: the keymap has no Super_L or no period key";
    return 0;
  }
  const std::vector<bool> accepted =
      injector.Send({{super, true}, {period, true}, {super, false}, {period, false}});
  // Entries 2 and 3 are the releases; refused presses do not show in the result. Accepted true,
  // true, true, false gives 1.
  return (accepted[2] ? 1u : 0u) + (accepted[3] ? 1u : 0u);
}
