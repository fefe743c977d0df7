// The emoji panel's shortcut on a private X server, as a client reading raw XInput2 key events
// on the root sees it.
#include "gui/chat/system-emoji-panel.h"

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "common/platform/x11/x11-connection.h"
#include "gui/input/injection-ledger.h"
#include "support/private-display.h"

namespace {

// These are keysyms and not keycodes. A keysym names the symbol, while the keycode that produces
// it depends on the keymap, which the second case below changes.
constexpr uint32_t kSuperL = 0xffeb;
constexpr uint32_t kPeriod = 0x002e;

// The keycode is kept to match entries in the ledger, the keysym to compare with the expected keys
// independently of the keymap.
struct RawKey {
  bool press;
  uint32_t keycode;
  uint32_t keysym;  // the keycode's first keysym in the core keymap
};

// A client of the display that selects raw key events on the root.
class RawKeyReader {
 public:
  // Connects to the display named by DISPLAY and must succeed before the keys are sent, because
  // the server doesn't keep events for clients that select them later. A false result can come
  // from any step; the connection is then still released by the destructor.
  bool Open() {
    connection_ = xcb_connect(nullptr, nullptr);
    // xcb_connect doesn't return null on failure but a connection in an error state, which must be
    // disconnected too.
    if (xcb_connection_has_error(connection_)) return false;
    // This reply is cached by the connection and belongs to it, so it must not be freed like the
    // other replies here.
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection_, &xcb_input_id);
    if (!xinput || !xinput->present) return false;
    opcode_ = xinput->major_opcode;
    XcbReply<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
        connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
    if (!version || version->major_version < 2) return false;
    // The request expects the mask words directly behind the header, so the two are laid out
    // together. mask_len counts 32-bit words, hence 1.
    struct {
      xcb_input_event_mask_t header;
      uint32_t mask;
    } selection{};
    // Selecting the master devices keeps a key from being reported a second time by the slave
    // device behind it.
    selection.header.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    selection.header.mask_len = 1;
    selection.mask =
        XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // The checked form waits for the server's answer, so the selection is in force when Open
    // returns. A null reply means there was no error.
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        connection_, xcb_input_xi_select_events_checked(connection_, root, 1, &selection.header)));
    return !error;
  }
  ~RawKeyReader() {
    if (connection_) xcb_disconnect(connection_);
  }

  // The raw key events until `count` have come or the deadline passed.
  std::vector<RawKey> Read(size_t count, std::chrono::milliseconds deadline) {
    std::vector<RawKey> keys;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (keys.size() < count) {
      // The queue is looked at before the socket is waited on. The round trip in KeysymOf may
      // already have read later events into xcb's queue, and poll would then sleep although they
      // are there.
      xcb_generic_event_t* event = xcb_poll_for_event(connection_);
      if (!event) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        // The result isn't needed: after data, a timeout or an interruption the loop checks the
        // queue again and works out the time left anew.
        poll(&fd, 1, static_cast<int>(left.count()));
        continue;
      }
      auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
      // The mask drops the bit that marks events sent by another client. Generic event numbers are
      // only unique within one extension, so the opcode has to match as well.
      if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == opcode_ &&
          (generic->event_type == XCB_INPUT_RAW_KEY_PRESS ||
           generic->event_type == XCB_INPUT_RAW_KEY_RELEASE)) {
        // Raw press and release events share one layout, so the press type serves for both.
        auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
        keys.push_back({generic->event_type == XCB_INPUT_RAW_KEY_PRESS, raw->detail,
                        KeysymOf(raw->detail)});
      }
      std::free(event);
    }
    return keys;
  }

 private:
  uint32_t KeysymOf(uint32_t keycode) {
    XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection_,
        xcb_get_keyboard_mapping(connection_, static_cast<xcb_keycode_t>(keycode), 1),
        nullptr));
    if (!mapping || xcb_get_keyboard_mapping_keysyms_length(mapping.get()) == 0) return 0;
    // Index 0 is the symbol without modifiers, so a period key is recognised whatever its shifted
    // symbol is.
    return xcb_get_keyboard_mapping_keysyms(mapping.get())[0];
  }

  xcb_connection_t* connection_ = nullptr;
  uint8_t opcode_ = 0;
};

TEST(SystemEmojiPanel, SuperAndPeriodPressedThenReleasedInTheSameOrder) {
  struct Case {
    const char* name;
    std::string xmodmap;  // applied before the call; empty: the server's keymap
  };
  // The keys are looked up in the keymap: moved keys are found where they are.
  const std::vector<Case> cases = {
      {"default keymap", ""},
      {"period and Super_L moved", "-e 'keycode 60 = comma' -e 'keycode 133 = Hyper_L'"
                                   " -e 'keycode 250 = period' -e 'keycode 251 = Super_L'"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    // Each case has its own server, so the keys moved by one can't leak into the next.
    testsupport::PrivateDisplay display;
    ASSERT_TRUE(display.Start({.windowManager = false, .exportDisplay = true}));
    if (!one.xmodmap.empty()) {
      ASSERT_EQ(display.Status("xmodmap " + one.xmodmap), 0);
    }
    RawKeyReader reader;
    ASSERT_TRUE(reader.Open());
    // The ledger is one instance for the whole process; entries left by an earlier test would
    // spoil the final Pending check.
    InjectionLedger::Instance().Clear();

    // The result is 2 although four events follow, a press and a release for each of the two keys.
    EXPECT_EQ(OpenSystemEmojiPanel(), 2u);

    const std::vector<RawKey> keys = reader.Read(4, std::chrono::seconds(10));
    ASSERT_EQ(keys.size(), 4u);
    const std::vector<std::pair<bool, uint32_t>> expected = {
        {true, kSuperL}, {true, kPeriod}, {false, kSuperL}, {false, kPeriod}};
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].press, expected[i].first) << i;
      EXPECT_EQ(keys[i].keysym, expected[i].second) << i;
      // The local user's observer asks the ledger the same way: every one of them is ours.
      EXPECT_TRUE(InjectionLedger::Instance().Consume(
          keys[i].press ? InjectionLedger::Kind::kKeyPress : InjectionLedger::Kind::kKeyRelease,
          keys[i].keycode))
          << i;
    }
    if (!one.xmodmap.empty()) {
      // Keycodes 133 and 60 carry other symbols in this case, so the call can only get here by
      // looking the keys up in the current keymap.
      EXPECT_EQ(keys[0].keycode, 251u);
      EXPECT_EQ(keys[1].keycode, 250u);
    }
    // Four entries were consumed above. Anything still pending would later pass off a real key
    // stroke of the local user as injected.
    EXPECT_EQ(InjectionLedger::Instance().Pending(), 0u);
  }
}

TEST(SystemEmojiPanel, NothingIsSentWithoutADisplay) {
  testsupport::PrivateDisplay display;
  ASSERT_TRUE(display.Start({.windowManager = false, .exportDisplay = true}));
  const std::string name = display.Name();
  setenv("DISPLAY", ":9999", 1);
  InjectionLedger::Instance().Clear();
  // The count is compared with its value after Clear and not with zero, so the test doesn't depend
  // on whether Clear resets it.
  const uint64_t before = InjectionLedger::Instance().Recorded();
  EXPECT_EQ(OpenSystemEmojiPanel(), 0u);
  EXPECT_EQ(InjectionLedger::Instance().Recorded(), before);
  // The checks above don't return on failure, so DISPLAY is restored even when one of them fails.
  setenv("DISPLAY", name.c_str(), 1);
}

}  // namespace
