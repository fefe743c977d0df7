#pragma once

#include <array>
#include <bitset>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QEvent>
#include <QPointer>

#include "gui/input/global-input-hook-linux.h"
#include "gui/viewer/native-client-input-observer.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;
class X11Connection;

// The keyboard observer on X11. Keys come from the global hooks (XInput2 raw events, rank 1)
// while the viewer window or an attached source is the active window (_NET_ACTIVE_WINDOW); they
// travel as Windows virtual keys, and characters come from an xkb_state fed by the raw events
// plus xkb_compose for dead keys. X11 hooks only observe, so the swallowing that the remote side
// needs is an active keyboard grab on the viewer window, held while capture is active, modifier
// keys are enabled and no popup of a session bar is open: then neither the window manager nor
// any other client sees a key. Without the grab, keys left local act locally as usual.
//
// The worker thread watches the active window and the keyboard map (XKB notify) on a connection
// of its own, takes and drops the grab, and ends when RequestStop writes its eventfd.
class NativeClientInputObserverLinux : public NativeClientInputObserver,
                                       public GlobalInputHookClient {
  Q_OBJECT

 public:
  explicit NativeClientInputObserverLinux(QWidget* main_window);
  ~NativeClientInputObserverLinux() override;

  void AttachWindow(QWidget* widget) override;
  void DetachWindow(QWidget* widget) override;

  bool OnKeyboardHookEvent(const HookKeyRecord& record) override;
  bool OnMouseHookEvent(const HookMouseRecord& record) override;
  void OnHookThreadMessage(uint32_t message) override;

  // One key of the hook thread, by X keycode, with whether capture is active; true asks to
  // swallow it. `hook_keysym` serves when no keymap could be read. Tests drive it directly,
  // with a keymap of their choosing.
  bool HandleKey(uint32_t keycode, bool press, bool active, uint32_t hook_keysym = 0);
  // The keyboard's map (a reference is taken), its locked modifiers and locked layout, taken
  // into use at the next key; a null map keeps the map and changes the layout only.
  void SetPendingKeymap(xkb_keymap* keymap, uint32_t locked_mods, uint32_t group);
  // The active window is the viewer window or an input source's.
  bool IsActive() const;
  // Whether the keyboard grab is held now.
  bool HoldsKeyboardGrab() const { return grabbedWindow_.load() != 0; }

 protected:
  void RequestStop() override;
  void Run() override;
  void OnInputSourceAdded(QWidget* widget) override;
  void OnInputSourceRemoved(QWidget* widget) override;
  void OnCaptureConditionsChanged() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct PendingLayout {
    xkb_keymap* keymap = nullptr;  // null: the map stays, only the layout changes
    uint32_t lockedMods = 0;
    uint32_t group = 0;
  };

  // Worker thread.
  void Wake();
  void WatchDisplay(X11Connection& x);
  bool ReadKeymap(X11Connection& x, int32_t device);
  void ReadActiveWindow(X11Connection& x);
  bool WantsGrab() const;
  void UpdateGrab(X11Connection& x);
  void ReleaseGrab(X11Connection& x);

  // Hook thread.
  enum class CharacterResult { kText, kDead, kNone };
  void UpdateModifiers(uint32_t keycode, bool down, uint32_t hook_keysym);
  void ApplyPendingLayout();
  bool TranslateKey(int vk, uint32_t keycode, bool down, bool leave_local);
  bool OfferToShortcuts(const char* type, int vk, bool focused = true);
  bool LeaveLocal(int vk) const;
  int VirtualKeyOf(uint32_t keycode, uint32_t hook_keysym) const;
  // The text of the key under the current state, dead keys composed when `compose` (key-downs);
  // kDead for a dead key that waits for the next one. With Ctrl and Alt, the key's third level.
  CharacterResult Characters(uint32_t keycode, bool ctrl_and_alt, bool compose,
                             std::u16string* text);
  // The key's character under the active layout alone (no modifier, no lock); 0 when none.
  uint32_t LayoutOnlyCharacter(uint32_t keycode);
  void EmitKeyUpsOf(std::vector<uint16_t>* combos);
  bool IsDown(int folded) const { return keyState_[folded] & 0x80; }

  // GUI thread.
  bool IsAttachedWindow(QObject* receiver) const;
  void TrackPopup(QObject* watched, QEvent::Type type);
  bool IsSessionBarPopup(const QWidget* widget) const;

  // Key state by folded virtual key (bit 7 down); byte 20 holds Caps Lock's toggle bit.
  std::array<uint8_t, 256> keyState_{};
  std::bitset<256> downKeys_;  // by X keycode
  bool altGr_ = false;
  int lastVirtualKey_ = 0;  // ISO_Level3_Shift down: counts as Ctrl with Alt, as on Windows
  std::vector<uint16_t> ctrlCombos_;
  std::vector<uint16_t> altCombos_;
  std::vector<uint16_t> windowsCombos_;
  Json::Value modifiers_;

  std::mutex layoutMutex_;
  PendingLayout pendingLayout_;
  bool layoutChanged_ = false;

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;  // hook thread's copies from here on
  xkb_state* state_ = nullptr;
  xkb_compose_table* composeTable_ = nullptr;
  xkb_compose_state* composeState_ = nullptr;

  std::atomic<bool> sessionBarPopupOpen_{false};
  std::atomic<uint64_t> foreground_{0};
  std::atomic<uint64_t> grabbedWindow_{0};
  bool grabRefusalLogged_ = false;
  int wakeFd_ = -1;
  std::vector<QPointer<QWidget>> attachedWindows_;  // GUI thread
};
