// The panel selector on a display of its own: the recording pill under the real pointer, the
// selector's looks for a host, a viewer and a recording, in both colour schemes, and a strip made
// on the first show against one made at once.

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gui/main-window/panel-selector-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/utils.h"
#include "main-window-test-support.h"
#include "support/json.h"
#include "support/qt-printers.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"

namespace {

using testsupport::Parse;
using testsupport::PngBase64;

// Puts one selector in a bare window on the fixture's own display. The selector draws on the
// presence and on the served core pipe, so SetUp and TearDown keep a fixed order: pipe, presence,
// window on the way up, window and then pipe on the way down.
class SelectorDisplayTest : public mainwindowtest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    // A skip or a failed ASSERT in the base SetUp only returns from that function, so it has to be
    // checked again here. Without the check a QWidget would be made with no application running.
    if (IsSkipped() || HasFatalFailure()) return;
    // Served before the presence changes, because entering a call reports to the core over this
    // pipe.
    core_.Serve();
    mainwindowtest::FreshPresence();
    // Made here: the application exists only once the display runs.
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle("selector");
    // Only the width is fixed. The height is left to the layout, so it follows what the selector
    // shows.
    window_->setFixedWidth(420);
    auto* column = new QVBoxLayout(window_.get());
    column->setContentsMargins(0, 0, 0, 0);
    // Made without a parent: addWidget hands it to the window, which deletes it. The selector_
    // pointer is only borrowed.
    selector_ = new PanelSelectorWidget;
    column->addWidget(selector_);
    window_->move(100, 100);
  }
  void TearDown() override {
    // Deletes the selector too, so selector_ must not be used after this. TearDown also runs after
    // a skipped SetUp, when window_ is still empty and reset() does nothing.
    window_.reset();
    core_.Stop();
  }

  // Brings the selector to the look of a host sharing a screen at 03:07. The session comes first
  // because mode 0 shows the selector only to a host, and the duration comes after the update
  // because the update puts the time back to 00:00.
  void Host() {
    PresenceState::Instance()->SetSessionId("session-1");
    selector_->UpdateForCallState(0);
    selector_->InCurrentSharingState(Parse(
        R"({"grab_info":{"grab_mode":"Desktop"},"shared_screen_title":{"short_title":"Screen 1"}})"));
    selector_->SetSessionDuration(Parse(R"({"duration":"03:07"})"));
  }
  // Given in global coordinates, since MoveTo drives the real pointer. It is worked out afresh on
  // each call because the layout may move or resize the pill between steps.
  QPoint PillCentre() const {
    QWidget* pill = selector_->RecordingPill();
    return pill->mapToGlobal(pill->rect().center());
  }

  testsupport::RecordingPipe core_{"Velnor_Service_CP"};
  std::unique_ptr<QWidget> window_;
  PanelSelectorWidget* selector_ = nullptr;
};

// Covers two rules of the recording pill: under the pointer it reads "Stop" whatever the duration
// does, and after one stop request it stays quiet until the recording has ended and begun again.
TEST_F(SelectorDisplayTest, StopIsKeptAcrossDurationUpdatesWhileHoveredAndOneClickAsksOnce) {
  Host();
  // The pointer can hit the pill only once the window is really on the display.
  ASSERT_TRUE(testsupport::WaitExposed(window_.get()));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(selector_);
  selector_->InRecordingState("started");
  EXPECT_FALSE(selector_->RecordingDot()->isHidden());
  ASSERT_TRUE(MoveTo(PillCentre()));
  // The text changes when the enter event is handled, some time after the pointer has moved, so it
  // is polled.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return selector_->TimeLabel()->text() == "Stop"; }));
  // The new duration arrives while "Stop" is shown. It must be remembered without replacing the
  // text.
  selector_->SetSessionDuration(Parse(R"({"duration":"03:08"})"));
  EXPECT_EQ(selector_->TimeLabel()->text(), "Stop");
  ASSERT_TRUE(MoveTo(window_->mapToGlobal(QPoint(5, 5))));
  // Reading 03:08 and not the 03:07 set by Host() proves that the update made under the pointer
  // was kept.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return selector_->TimeLabel()->text() == "03:08"; }));

  ASSERT_TRUE(MoveTo(PillCentre()));
  ASSERT_TRUE(Click());
  ASSERT_TRUE(recorder.WaitFor(R"(OutSessionRecord("stop_request"))"));
  // Until the core reports "stopped" and "started" again, a click asks nothing.
  ASSERT_TRUE(Click());
  // The condition is never true, so this just runs events for 300 ms. A wrong second request would
  // have time to arrive before the lines are compared.
  testsupport::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(recorder.Lines(), QStringList{R"(OutSessionRecord("stop_request"))"});
  // A click only asks. The pill keeps its "started" state until InRecordingState says otherwise.
  EXPECT_EQ(selector_->RecordingPill()->property("recording_state").toString(), "started");
  selector_->InRecordingState("stopped");
  EXPECT_TRUE(selector_->RecordingDot()->isHidden());
  selector_->InRecordingState("started");
  // The pointer has rested on the pill since the first click. Leaving and coming back gives the
  // restarted recording a fresh enter event.
  ASSERT_TRUE(MoveTo(window_->mapToGlobal(QPoint(5, 5))));
  ASSERT_TRUE(MoveTo(PillCentre()));
  ASSERT_TRUE(Click());
  // The recorder was never cleared, so two means the first request plus this one.
  ASSERT_TRUE(recorder.WaitForCount(2));
}

// One window goes through all three looks in turn, so each picture starts from the state the one
// before left behind.
TEST_F(SelectorDisplayTest, ScreenshotsOfHostRecordingAndViewer) {
  Host();
  ASSERT_TRUE(testsupport::WaitExposed(window_.get()));
  ScreenshotBothSchemes(window_.get(), "panel-selector-host");
  selector_->InRecordingState("started");
  ScreenshotBothSchemes(window_.get(), "panel-selector-recording");
  auto* compact = new QLabel("Viewer 00:42");
  compact->setAlignment(Qt::AlignCenter);
  // Registered before the update, because UpdateForCallState(1) takes this widget as the page of
  // the middle stack.
  Utils::Instance()->ViewerDurationWidget = compact;
  PresenceState::Instance()->SetSessionId("");
  PresenceState::Instance()->SetJoinUser(true, true, false, false, false);
  selector_->UpdateForCallState(1);
  ScreenshotBothSchemes(window_.get(), "panel-selector-viewer");
  EXPECT_EQ(selector_->MiddleStack()->currentWidget(), compact);
  // The label now belongs to the stack and dies with the window, so the shared pointer must not
  // outlive this test.
  Utils::Instance()->ViewerDurationWidget = nullptr;
}

// What a person sees of a selector's children: kind, shown or not, place, text, cursor, sheet.
QStringList Children(const PanelSelectorWidget& selector) {
  QStringList lines;
  // The search goes through all levels in tree order. Two selectors give equal lists only if their
  // children were also made in the same order.
  for (const QWidget* child : selector.findChildren<QWidget*>()) {
    const auto* label = qobject_cast<const QLabel*>(child);
    const QRect place = child->geometry();
    // A hidden plain label of 40x16 at 8,2 reading 03:07 becomes "QLabel hidden=1 at 8,2 40x16
    // text=03:07 cursor=0/0 state= sheet=".
    lines << QStringLiteral("%1 hidden=%2 at %3,%4 %5x%6 text=%7 cursor=%8/%9 state=%10 sheet=%11")
                 .arg(child->metaObject()->className())
                 .arg(child->isHidden())
                 .arg(place.x())
                 .arg(place.y())
                 .arg(place.width())
                 .arg(place.height())
                 .arg(label ? label->text() : QString())
                 .arg(child->testAttribute(Qt::WA_SetCursor))
                 .arg(child->cursor().shape())
                 .arg(child->property("recording_state").toString())
                 .arg(child->styleSheet());
  }
  return lines;
}

// The calls the main window makes while the selector waits hidden, on a selector whose strip is
// made on its first show and on one made at once: once shown, both have the same children, texts
// and pixels, with the scheme switched in between, in both schemes.
TEST_F(SelectorDisplayTest, StateSetBeforeTheFirstShowLooksAsOnAStripMadeAtOnce) {
  const std::string desktop =
      R"({"grab_info":{"grab_mode":"Desktop"},"shared_screen_title":{"short_title":"Screen 1"}})";
  const std::string window = R"({"grab_info":{"grab_mode":"Window"},
      "shared_window_title":{"short_title":"Editor"},"shared_window_icon":")" +
                             PngBase64(32, 32, Qt::red) + "\"}";
  const std::string brokenWindow = R"({"grab_info":{"grab_mode":"Window"},
      "shared_window_title":{"short_title":"Other"},"shared_window_icon":"!!!"})";
  const std::string area = R"({"grab_info":{"grab_mode":"ScreenArea"},
      "shared_screen_area_title":{"short_title":"Top half"}})";
  // Each row holds its calls as a function, so exactly the same sequence can be run on both
  // selectors. The lambdas refer to the strings above, which therefore have to outlive the rows.
  const struct {
    const char* name;
    std::function<void(PanelSelectorWidget&)> calls;
  } rows[] = {
      {"nothing", [](PanelSelectorWidget&) {}},
      {"session offered, desktop shared, recording",
       [&](PanelSelectorWidget& s) {
         s.ShowSessionTab();
         s.SetSessionDuration(Parse(R"({"duration":"12:34"})"));
         s.InCurrentSharingState(Parse(desktop));
         s.InRecordingState("started");
       }},
      {"a window, then its icon broken, a recording over",
       [&](PanelSelectorWidget& s) {
         s.ShowContactTab();
         s.InCurrentSharingState(Parse(window));
         // The title becomes "Other" while the red icon of "Editor" stays, so a late strip has to
         // remember an icon older than the last state.
         s.InCurrentSharingState(Parse(brokenWindow));
         s.InRecordingState("started");
         s.InRecordingState("stopped");
         s.InRecordingState("paused");
         s.HideContactsBadge();
         s.HideSessionBadge();
       }},
      {"the call over",
       [&](PanelSelectorWidget& s) {
         s.InCurrentSharingState(Parse(desktop));
         s.SetSessionDuration(Parse(R"({"duration":"01:02"})"));
         // No session was entered, so this update hides the selector and drops the 01:02 set just
         // before. A late strip must not bring that time back.
         s.UpdateForCallState(0);
         s.UpdateForCallState(2);
         s.InCurrentSharingState(Parse(R"({"grab_info":{"grab_mode":"None"}})"));
       }},
      {"server lost for a viewer, then an area",
       [&](PanelSelectorWidget& s) {
         s.SetServerAvailability("server_not_available_and_in_call_state_native_client");
         s.InCurrentSharingState(Parse(area));
         s.SetSessionDuration(Parse(R"({"duration":"00:09"})"));
       }},
  };
  // Away from both windows: a hovered link is underlined.
  ASSERT_TRUE(MoveTo(QPoint(1500, 900)));
  for (const int scheme : {ColorManager::kLight, ColorManager::kDark}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (scheme == ColorManager::kLight ? " light" : " dark"));
      // Begins in the opposite scheme, so the switch after the calls is a real change. For the
      // light round the calls run in dark.
      ColorManager::Instance()->SetScheme(scheme == ColorManager::kLight ? ColorManager::kDark
                                                                         : ColorManager::kLight);
      std::unique_ptr<QWidget> windows[2];
      PanelSelectorWidget* selectors[2];
      for (int i = 0; i < 2; ++i) {
        windows[i] = std::make_unique<QWidget>();
        windows[i]->setFixedWidth(420);
        // The active window's first link takes the focus and is underlined: neither is active.
        windows[i]->setAttribute(Qt::WA_ShowWithoutActivating);
        windows[i]->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        auto* column = new QVBoxLayout(windows[i].get());
        column->setContentsMargins(0, 0, 0, 0);
        selectors[i] = new PanelSelectorWidget;
        column->addWidget(selectors[i]);
        // The second window sits 120 pixels lower, at y 220, so that the two do not lie over each
        // other.
        windows[i]->move(100, 100 + 120 * i);
      }
      PanelSelectorWidget& atOnce = *selectors[0];
      PanelSelectorWidget& late = *selectors[1];
      // The one difference between the two selectors. It has to come before the calls, which then
      // act on a finished strip here and on remembered state in the other.
      atOnce.EnsureBuilt();
      row.calls(atOnce);
      row.calls(late);
      // The scheme changes while the late strip does not exist yet.
      ColorManager::Instance()->SetScheme(scheme);
      // Neither the calls nor the scheme change may build the strip. Only show() below does.
      EXPECT_TRUE(late.findChildren<QWidget*>().isEmpty());
      EXPECT_EQ(late.isHidden(), atOnce.isHidden());
      for (int i = 0; i < 2; ++i) {
        // Shown explicitly, because several rows leave the selector hidden.
        selectors[i]->show();
        ASSERT_TRUE(testsupport::WaitExposed(windows[i].get()));
      }
      EXPECT_FALSE(late.findChildren<QWidget*>().isEmpty());
      const QStringList lateChildren = Children(late);
      const QStringList atOnceChildren = Children(atOnce);
      // Stops the test on a mismatch, since the loop below indexes both lists by the length of
      // one.
      ASSERT_EQ(lateChildren.size(), atOnceChildren.size());
      for (qsizetype i = 0; i < lateChildren.size(); ++i) {
        EXPECT_EQ(lateChildren[i], atOnceChildren[i]);
      }
      EXPECT_EQ(late.ShareTitle()->text(), atOnce.ShareTitle()->text());
      // Compared as images, because two pixmaps with the same content can still have different
      // cache keys.
      EXPECT_EQ(late.ShareIcon()->pixmap().toImage(), atOnce.ShareIcon()->pixmap().toImage());
      const QImage atOncePicture = windows[0]->grab().toImage();
      // Two null images would have equal sizes and no differing pixels, and so pass for a match.
      EXPECT_FALSE(atOncePicture.isNull());
      const QImage latePicture = windows[1]->grab().toImage();
      ASSERT_EQ(latePicture.size(), atOncePicture.size());
      // Differences are counted and the first place kept, so a mismatch gives one readable failure
      // and not one for each pixel.
      int differing = 0;
      QPoint first;
      for (int y = 0; y < latePicture.height(); ++y) {
        for (int x = 0; x < latePicture.width(); ++x) {
          if (latePicture.pixel(x, y) == atOncePicture.pixel(x, y)) continue;
          if (differing++ == 0) first = QPoint(x, y);
        }
      }
      EXPECT_EQ(differing, 0) << "first at " << first.x() << "," << first.y();
    }
  }
  // The colour manager is shared, so later tests get the light scheme back.
  ColorManager::Instance()->SetScheme(ColorManager::kLight);
}

}  // namespace
