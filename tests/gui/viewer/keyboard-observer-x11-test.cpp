// The keyboard observer on a real X server with a window manager, xdotool playing the local
// user: keys into the active viewer window (us and de layouts), the keyboard grab that keeps
// keys from other clients, the window's own key events held back, input sources, start and stop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <QWindow>

#include <xcb/xcb.h>

#include "gui/session/session-control-bar.h"
#include "gui/viewer/native-client-input-observer-linux.h"
#include "support/log-capture.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/widget-app.h"

namespace {

using testsupport::ProcessEventsUntil;

using testsupport::App;

class ObserverX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({.monitors = {QRect(0, 0, 1024, 768)}, .exportDisplay = true}));
    App();
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle("viewer");
    auto* layout = new QVBoxLayout(window_.get());
    edit_ = new QLineEdit(window_.get());
    layout->addWidget(edit_);
    window_->setGeometry(100, 100, 400, 300);
    window_->show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(window_.get()); }));
    observer_ = std::make_unique<NativeClientInputObserverLinux>(window_.get());
    observer_->AttachWindow(window_.get());
    for (auto signal : {&NativeClientInputObserver::KeyDownSignal,
                        &NativeClientInputObserver::KeyUpSignal}) {
      const bool down = signal == &NativeClientInputObserver::KeyDownSignal;
      QObject::connect(observer_.get(), signal, window_.get(),
                       [this, down](int key, bool special, const Json::Value&) {
                         events_.push_back(std::string(down ? "down " : "up ") +
                                           std::to_string(key) + (special ? " s" : ""));
                       });
    }
    QObject::connect(observer_.get(), &NativeClientInputObserver::KeyPressSignal, window_.get(),
                     [this](int key, const Json::Value&) {
                       events_.push_back("press " + std::to_string(key));
                     });
  }
  void TearDown() override {
    observer_.reset();
    window_.reset();
  }

  bool Xdo(const std::string& arguments) {
    return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
  }
  bool Activate(QWidget* window) {
    return Xdo("windowactivate --sync " + std::to_string(window->winId())) &&
           ProcessEventsUntil([&] { return window->isActiveWindow(); });
  }
  bool WaitForEvents(size_t count) {
    return ProcessEventsUntil([&] { return events_.size() >= count; });
  }
  using Events = std::vector<std::string>;

  testsupport::PrivateDisplay display_;
  std::unique_ptr<QWidget> window_;
  QLineEdit* edit_ = nullptr;
  std::unique_ptr<NativeClientInputObserverLinux> observer_;
  Events events_;
};

TEST_F(ObserverX11Test, KeysIntoTheActiveViewerOnTwoLayouts) {
  testsupport::LogCapture log;
  observer_->SetModifierKeysEnabled(true);
  ASSERT_TRUE(observer_->Start());
  ASSERT_TRUE(Activate(window_.get()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return observer_->HoldsKeyboardGrab(); }));

  ASSERT_TRUE(Xdo("key ctrl+c"));
  ASSERT_TRUE(Xdo("type ab"));
  ASSERT_TRUE(WaitForEvents(6));
  EXPECT_EQ(events_, (Events{"down 17 s", "down 67 s", "up 67 s", "up 17 s", "press 97",
                             "press 98"}));

  events_.clear();
  ASSERT_EQ(display_.Status("setxkbmap de"), 0);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return log.HasPrefix("NativeClientInputObserverLinux: keyboard map read, layout German");
  }));
  // z lies where y does on a US keyboard: its virtual key is Z's.
  ASSERT_TRUE(Xdo("key ctrl+z"));
  ASSERT_TRUE(Xdo("key ISO_Level3_Shift+e"));
  ASSERT_TRUE(Xdo("type z"));
  ASSERT_TRUE(WaitForEvents(8));
  EXPECT_EQ(events_, (Events{"down 17 s", "down 90 s", "up 90 s", "up 17 s", "down 18 s",
                             "press 8364", "up 18 s", "press 122"}));
  EXPECT_TRUE(log.Has("NativeClientInputObserverLinux: active keyboard layout name is German"));
  // The grab kept every key from the window itself.
  EXPECT_EQ(edit_->text(), QString());
  ASSERT_TRUE(observer_->Stop());
  EXPECT_FALSE(observer_->HoldsKeyboardGrab());
}

// A client of the desktop with a passive grab on Super+U (as a window manager has; openbox
// itself holds Super+E): it gets nothing while modifier keys go to the remote side, and the key
// when they do not. xdotool releases Super before U, which ends the combination on Super's
// release.
TEST_F(ObserverX11Test, PassiveGrabOfAnotherClient) {
  xcb_connection_t* helper = xcb_connect(display_.Name().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(helper));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(helper)).data->root;
  constexpr xcb_keycode_t kU = 30;
  ASSERT_EQ(xcb_request_check(helper, xcb_grab_key_checked(helper, 1, root, XCB_MOD_MASK_4, kU,
                                                           XCB_GRAB_MODE_ASYNC,
                                                           XCB_GRAB_MODE_ASYNC)),
            nullptr);
  auto helperPresses = [&] {
    // A round trip: every event the server sent before its reply is in.
    free(xcb_get_input_focus_reply(helper, xcb_get_input_focus(helper), nullptr));
    int presses = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(helper)) {
      if ((event->response_type & 0x7f) == XCB_KEY_PRESS) ++presses;
      free(event);
    }
    return presses;
  };

  observer_->SetModifierKeysEnabled(true);
  ASSERT_TRUE(observer_->Start());
  ASSERT_TRUE(Activate(window_.get()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return observer_->HoldsKeyboardGrab(); }));
  ASSERT_TRUE(Xdo("key super+u"));
  ASSERT_TRUE(WaitForEvents(4));
  EXPECT_EQ(events_, (Events{"down 91 s", "down 85", "up 85 s", "up 91 s"}));
  EXPECT_EQ(helperPresses(), 0);

  events_.clear();
  observer_->SetModifierKeysEnabled(false);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !observer_->HoldsKeyboardGrab(); }));
  ASSERT_TRUE(Xdo("key super+u"));
  int presses = 0;
  EXPECT_TRUE(ProcessEventsUntil([&] { return (presses += helperPresses()) >= 1; }));
  // Both keys were left to the desktop; a plain letter still goes.
  ASSERT_TRUE(Xdo("key a"));
  ASSERT_TRUE(WaitForEvents(1));
  EXPECT_EQ(events_, (Events{"press 97"}));
  xcb_disconnect(helper);
}

// The global shortcuts' passive grabs cannot activate under the observer's grab: their keys
// still reach the observer, as raw events.
TEST_F(ObserverX11Test, ShortcutKeysOfTheHookUnderTheGrab) {
  constexpr uint32_t kH = 43;
  GlobalInputHookLinux& hooks = GlobalInputHookLinux::Instance();
  hooks.SetGrabbedKeys({{kH, XCB_MOD_MASK_1}});
  observer_->SetModifierKeysEnabled(true);
  ASSERT_TRUE(observer_->Start());
  ASSERT_TRUE(ProcessEventsUntil([&] { return hooks.GrabsApplied() == hooks.GrabsRequested(); }));
  ASSERT_TRUE(Activate(window_.get()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return observer_->HoldsKeyboardGrab(); }));
  ASSERT_TRUE(Xdo("key alt+h"));
  ASSERT_TRUE(WaitForEvents(4));
  EXPECT_EQ(events_, (Events{"down 18 s", "down 72 s", "up 72 s", "up 18 s"}));
  hooks.SetGrabbedKeys({});
}

// Without the grab (modifier keys off) the window still gets no key while captured; once the
// observer stops, it does.
TEST_F(ObserverX11Test, WindowKeysHeldBackWhileCaptured) {
  edit_->setFocus();
  observer_->SetModifierKeysEnabled(false);
  ASSERT_TRUE(observer_->Start());
  ASSERT_TRUE(Activate(window_.get()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return observer_->IsActive(); }));
  ASSERT_TRUE(Xdo("type ab"));
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(events_, (Events{"press 97", "press 98"}));
  ASSERT_TRUE(observer_->Stop());
  ASSERT_TRUE(Xdo("type c"));
  // Key events reach the window in order: "c" arriving alone shows "ab" never did.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !edit_->text().isEmpty(); }));
  EXPECT_EQ(edit_->text(), "c");
  EXPECT_EQ(events_.size(), 2u);
}

// A screen-share window attached as input source keeps capture on while it is in front; a key
// typed into any other window is not captured.
TEST_F(ObserverX11Test, InputSourcesAndOtherWindows) {
  QWidget source;
  source.setWindowTitle("share");
  source.setGeometry(550, 100, 300, 200);
  source.show();
  QWidget other;
  other.setWindowTitle("other");
  other.setGeometry(550, 400, 300, 200);
  other.show();
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return testsupport::Exposed(&source) && testsupport::Exposed(&other); }));
  observer_->SetModifierKeysEnabled(true);
  observer_->AddInputSource(&source);
  ASSERT_TRUE(observer_->Start());

  ASSERT_TRUE(Activate(&source));
  ASSERT_TRUE(ProcessEventsUntil([&] { return observer_->IsActive(); }));
  ASSERT_TRUE(Xdo("type x"));
  ASSERT_TRUE(WaitForEvents(1));
  ASSERT_TRUE(Activate(&other));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !observer_->IsActive(); }));
  // The observer's thread lets the grab go just after it reads the new active window.
  EXPECT_TRUE(ProcessEventsUntil([&] { return !observer_->HoldsKeyboardGrab(); }));
  ASSERT_TRUE(Xdo("type y"));
  observer_->RemoveInputSource(&source);
  ASSERT_TRUE(Activate(&source));
  ASSERT_TRUE(Xdo("type w"));
  ASSERT_TRUE(Activate(window_.get()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return observer_->IsActive(); }));
  ASSERT_TRUE(Xdo("type z"));
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(events_, (Events{"press 120", "press 122"}));
}

// A popup menu of a session bar needs the keyboard: the grab gives way while it is open, and
// combinations with Ctrl, Alt or the Windows key are left to the local side meanwhile.
TEST_F(ObserverX11Test, SessionBarPopupLetsTheKeyboardGo) {
  auto* bar = new SessionControlBar(window_.get());
  window_->layout()->addWidget(bar);
  QMenu menu(bar);
  menu.addAction("One");
  observer_->SetModifierKeysEnabled(true);
  ASSERT_TRUE(observer_->Start());
  ASSERT_TRUE(Activate(window_.get()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return observer_->HoldsKeyboardGrab(); }));

  menu.popup(window_->mapToGlobal(QPoint(20, 20)));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !observer_->HoldsKeyboardGrab(); }));
  ASSERT_TRUE(Xdo("key ctrl+c"));
  ASSERT_TRUE(Xdo("key x"));
  ASSERT_TRUE(WaitForEvents(1));
  EXPECT_EQ(events_, (Events{"press 120"}));

  menu.hide();
  ASSERT_TRUE(ProcessEventsUntil([&] { return observer_->HoldsKeyboardGrab(); }));
  events_.clear();
  ASSERT_TRUE(Xdo("key ctrl+c"));
  ASSERT_TRUE(WaitForEvents(4));
  EXPECT_EQ(events_, (Events{"down 17 s", "down 67 s", "up 67 s", "up 17 s"}));
}

TEST_F(ObserverX11Test, StartAndStop) {
  testsupport::LogCapture log;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(observer_->Start());
    EXPECT_FALSE(observer_->Start());
    // A stop right after the start ends the worker, whatever it had reached.
    ASSERT_TRUE(observer_->Stop());
    EXPECT_FALSE(observer_->Stop());
  }
  EXPECT_EQ(log.Count("NativeClientInputObserver: start"), 20);
  EXPECT_EQ(log.Count("NativeClientInputObserver: stopped"), 20);
  EXPECT_EQ(log.Count("Init NativeClientInputObserver..."), 40);
}

}  // namespace
