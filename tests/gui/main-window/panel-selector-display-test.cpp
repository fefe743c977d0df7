// The panel selector on a display of its own: the recording pill under the real pointer, and
// the selector's looks for a host, a viewer and a recording, in both colour schemes.

#include <memory>

#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gui/main-window/panel-selector-widget.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/utils.h"
#include "main-window-test-support.h"
#include "support/json.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"

namespace {

using testsupport::Parse;

class SelectorDisplayTest : public mainwindowtest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    core_.Serve();
    mainwindowtest::FreshPresence();
    // Made here: the application exists only once the display runs.
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle("selector");
    window_->setFixedWidth(420);
    auto* column = new QVBoxLayout(window_.get());
    column->setContentsMargins(0, 0, 0, 0);
    selector_ = new PanelSelectorWidget;
    column->addWidget(selector_);
    window_->move(100, 100);
  }
  void TearDown() override {
    window_.reset();
    core_.Stop();
  }

  void Host() {
    StatusProfileWidget::Instance()->SetSessionId("session-1");
    selector_->UpdateForCallState(0);
    selector_->InCurrentSharingState(Parse(
        R"({"grab_info":{"grab_mode":"Desktop"},"shared_screen_title":{"short_title":"Screen 1"}})"));
    selector_->SetSessionDuration(Parse(R"({"duration":"03:07"})"));
  }
  QPoint PillCentre() const {
    QWidget* pill = selector_->RecordingPill();
    return pill->mapToGlobal(pill->rect().center());
  }

  testsupport::RecordingPipe core_{"Velnor_Service_CP"};
  std::unique_ptr<QWidget> window_;
  PanelSelectorWidget* selector_ = nullptr;
};

TEST_F(SelectorDisplayTest, StopIsKeptAcrossDurationUpdatesWhileHoveredAndOneClickAsksOnce) {
  Host();
  ASSERT_TRUE(testsupport::WaitExposed(window_.get()));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(selector_);
  selector_->InRecordingState("started");
  EXPECT_FALSE(selector_->RecordingDot()->isHidden());
  ASSERT_TRUE(MoveTo(PillCentre()));
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return selector_->TimeLabel()->text() == "Stop"; }));
  selector_->SetSessionDuration(Parse(R"({"duration":"03:08"})"));
  EXPECT_EQ(selector_->TimeLabel()->text(), "Stop");
  ASSERT_TRUE(MoveTo(window_->mapToGlobal(QPoint(5, 5))));
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return selector_->TimeLabel()->text() == "03:08"; }));

  ASSERT_TRUE(MoveTo(PillCentre()));
  ASSERT_TRUE(Click());
  ASSERT_TRUE(recorder.WaitFor(R"(OutSessionRecord("stop_request"))"));
  // Until the core reports "stopped" and "started" again, a click asks nothing.
  ASSERT_TRUE(Click());
  testsupport::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(recorder.Lines(), QStringList{R"(OutSessionRecord("stop_request"))"});
  EXPECT_EQ(selector_->RecordingPill()->property("recording_state").toString(), "started");
  selector_->InRecordingState("stopped");
  EXPECT_TRUE(selector_->RecordingDot()->isHidden());
  selector_->InRecordingState("started");
  ASSERT_TRUE(MoveTo(window_->mapToGlobal(QPoint(5, 5))));
  ASSERT_TRUE(MoveTo(PillCentre()));
  ASSERT_TRUE(Click());
  ASSERT_TRUE(recorder.WaitForCount(2));
}

TEST_F(SelectorDisplayTest, ScreenshotsOfHostRecordingAndViewer) {
  Host();
  ASSERT_TRUE(testsupport::WaitExposed(window_.get()));
  ScreenshotBothSchemes(window_.get(), "panel-selector-host");
  selector_->InRecordingState("started");
  ScreenshotBothSchemes(window_.get(), "panel-selector-recording");
  auto* compact = new QLabel("Viewer 00:42");
  compact->setAlignment(Qt::AlignCenter);
  Utils::Instance()->ViewerDurationWidget = compact;
  StatusProfileWidget::Instance()->SetSessionId("");
  StatusProfileWidget::Instance()->SetJoinUser(true, true, false, false, false);
  selector_->UpdateForCallState(1);
  ScreenshotBothSchemes(window_.get(), "panel-selector-viewer");
  EXPECT_EQ(selector_->MiddleStack()->currentWidget(), compact);
  Utils::Instance()->ViewerDurationWidget = nullptr;
}

}  // namespace
