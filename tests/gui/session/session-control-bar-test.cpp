// The session control bar: its one or two rows by width, the count badge on "More", the
// waiting indicator and branding, the device menus' signals and the derived bar's extra widget.

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QHelpEvent>
#include <QPointer>
#include <QSpacerItem>
#include <QToolTip>

#include "gui/session/camera-preview-panel.h"
#include "gui/session/device-split-button.h"
#include "gui/session/session-control-bar.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "session-bar-test-support.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"

namespace {

using testsupport::ProcessEventsUntil;

QAction* BarEntryNamed(DeviceSplitButton* button, const QString& text) {
  for (QAction* action : button->DropDownMenu()->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// The first row's width for the leading group and `groups`, from what each one asks for.
int RowWidth(SessionControlBar* bar, const QList<QWidget*>& groups) {
  int width = 40 + bar->LeadingLayout()->sizeHint().width();
  for (QWidget* group : groups) width += 8 + group->sizeHint().width();
  return width;
}

class SessionControlBarTest : public bartest::BarDisplayTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartDisplay());
    holder_ = std::make_unique<QWidget>();
    holder_->setGeometry(100, 100, 1800, 200);
    bar_ = new bartest::ThemedBar(holder_.get());
    // What a derived bar puts in: a share button.
    share_ = new QWidget();
    share_->setFixedSize(140, 28);
    bar_->ShareLayout()->addWidget(share_);
    bar_->TitleLabel()->SetText("Weekly review");
    ASSERT_TRUE(testsupport::WaitExposed(holder_.get()));
    recorder_.RecordEverySignal(bar_);
  }

  std::unique_ptr<QWidget> holder_;
  SessionControlBar* bar_ = nullptr;
  QWidget* share_ = nullptr;
  testsupport::SignalRecorder recorder_;
};

// Narrowing an expanding bar sends the share group to a second row first, then the right
// group; widening it brings both back in their order. A fixed bar never wraps.
TEST_F(SessionControlBarTest, RowsFollowTheWidth) {
  bar_->SetExpanding(true);
  const int all = RowWidth(bar_, {bar_->DeviceGroup(), bar_->ShareGroup(), bar_->RightGroup()});
  const int deviceAndRight = RowWidth(bar_, {bar_->DeviceGroup(), bar_->RightGroup()});
  ASSERT_LT(deviceAndRight, all);
  struct Row {
    int width;
    bool shareSecond;
    bool rightSecond;
    int height;
  };
  const Row rows[] = {
      {all + 60, false, false, 48},   {all, false, false, 48},
      {all - 1, true, false, 84},     {deviceAndRight, true, false, 84},
      {deviceAndRight - 1, true, true, 84}, {deviceAndRight - 200, true, true, 84},
      {all, false, false, 48},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    bar_->setFixedWidth(row.width);
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return bar_->height() == row.height && bar_->ShareGroupOnSecondRow() == row.shareSecond &&
             bar_->RightGroupOnSecondRow() == row.rightSecond;
    }));
    bar_->layout()->activate();
    const int margin = row.shareSecond ? 10 : 0;
    const QMargins margins = bar_->layout()->contentsMargins();
    EXPECT_EQ(margins.top(), margin);
    EXPECT_EQ(margins.bottom(), margin);
    // Where the groups are drawn: on the second row below the first, never overlapping.
    const int shareY = bar_->ShareGroup()->geometry().top();
    if (row.shareSecond) {
      EXPECT_GT(shareY, bar_->DeviceGroup()->geometry().bottom());
    } else {
      EXPECT_EQ(bar_->ShareGroup()->geometry().left(),
                bar_->DeviceGroup()->geometry().right() + 1 + 8);
      EXPECT_EQ(bar_->RightGroup()->geometry().left(),
                bar_->ShareGroup()->geometry().right() + 1 + 8);
    }
    EXPECT_EQ(bar_->RightGroup()->geometry().top() > bar_->DeviceGroup()->geometry().bottom(),
              row.rightSecond);
  }
  EXPECT_EQ(recorder_.Lines(),
            QStringList({"HeightChanged(84)", "HeightChanged(48)"}));

  // Fixed again while on two rows: one row of 48 px, whatever the width.
  bar_->setFixedWidth(deviceAndRight - 100);
  ASSERT_TRUE(ProcessEventsUntil([&] { return bar_->height() == 84; }));
  bar_->SetExpanding(false);
  EXPECT_EQ(bar_->height(), 48);
  EXPECT_FALSE(bar_->ShareGroupOnSecondRow());
  EXPECT_FALSE(bar_->RightGroupOnSecondRow());
  bar_->setFixedWidth(200);
  EXPECT_EQ(bar_->height(), 48);
  EXPECT_FALSE(bar_->ShareGroupOnSecondRow());
  EXPECT_EQ(bar_->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

// The badge on "More": hidden for 0, the screen picture for 1, the number otherwise, its
// bottom-right corner 2 px inside the button's.
TEST_F(SessionControlBarTest, ShareCountBadge) {
  QLabel* badge = bar_->ShareCountBadge();
  struct Case {
    int count;
    bool visible;
    bool picture;
    QString text;
  };
  const Case cases[] = {{0, false, false, ""}, {1, true, true, ""},  {2, true, false, "2"},
                        {12, true, false, "12"}, {-3, false, false, "12"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    bar_->SetShareCount(c.count);
    EXPECT_EQ(badge->isVisible(), c.visible);
    if (!c.visible) continue;
    EXPECT_EQ(!badge->pixmap().isNull(), c.picture);
    EXPECT_EQ(badge->text(), c.text);
    const QRect more = bar_->MoreButton()->rect();
    EXPECT_EQ(badge->geometry().bottomRight(), more.bottomRight() - QPoint(2, 2));
    EXPECT_EQ(badge->height(), 12);
    EXPECT_GE(badge->width(), 12);
  }
  bar_->SetShareCount(1);
  // White picture on the accent colour.
  const QImage shot = badge->grab().toImage();
  const QColor accent(ColorManager::Instance()->Color(Accent));
  EXPECT_EQ(shot.pixelColor(shot.width() / 2, 1).rgb() & 0xFFFFFF, accent.rgb() & 0xFFFFFF);
  // The thin outline of the screen, drawn in white at 8 x 8, lightens the middle.
  int lighter = 0;
  for (int y = 2; y < shot.height() - 2; ++y) {
    for (int x = 2; x < shot.width() - 2; ++x) {
      lighter += shot.pixelColor(x, y).lightness() > accent.lightness() + 40;
    }
  }
  EXPECT_GT(lighter, 8);
}

// The waiting indicator, the title and the product mark, as the flags combine.
TEST_F(SessionControlBarTest, WaitingAndBranding) {
  SessionBarWaitingWidget* waiting = bar_->WaitingWidget();
  EXPECT_FALSE(waiting->isVisible());
  bar_->SetWaitingText(true, "");
  EXPECT_TRUE(waiting->isVisible());
  EXPECT_TRUE(waiting->Spinner()->isVisible());
  EXPECT_FALSE(waiting->Label()->isVisible());
  bar_->SetWaitingText(true, "Waiting...");
  EXPECT_TRUE(waiting->Label()->isVisible());
  bar_->SetInSession(true);
  EXPECT_FALSE(waiting->isVisible());
  EXPECT_TRUE(bar_->ChatAction()->isVisible());
  EXPECT_TRUE(bar_->IsExpanding());
  bar_->SetWaitingText(true, "Waiting...");
  EXPECT_FALSE(waiting->isVisible());
  bar_->SetWaitingText(false, "");
  EXPECT_FALSE(waiting->isVisible());

  bar_->SetBrandingVisible(false);
  EXPECT_FALSE(bar_->ProductAvatar()->isVisible());
  bar_->SetTitleVisible(true);
  EXPECT_FALSE(bar_->TitleLabel()->isVisible());
  bar_->SetBrandingVisible(true);
  EXPECT_TRUE(bar_->TitleLabel()->isVisible());
  EXPECT_TRUE(bar_->ProductAvatar()->isVisible());
  bar_->SetTitleVisible(false);
  EXPECT_FALSE(bar_->TitleLabel()->isVisible());
  EXPECT_TRUE(bar_->ProductAvatar()->isVisible());

  struct Texts {
    bool flag;
    QString chat, hub, mic, cam;
  };
  for (const Texts& t : {Texts{true, "Hide chat", "Hide session hub", "Unmute audio", "Enable video"},
                         Texts{false, "Show chat", "Show session hub", "Mute audio", "Disable video"}}) {
    bar_->SetChatOpen(t.flag);
    bar_->SetSessionHubShown(t.flag);
    bar_->SetMicMuted(t.flag);
    bar_->SetCameraMuted(t.flag);
    EXPECT_EQ(bar_->ChatAction()->text(), t.chat);
    EXPECT_EQ(bar_->HubButton()->toolTip(), t.hub);
    EXPECT_EQ(bar_->MicButton()->Muted(), t.flag);
    EXPECT_EQ(bar_->CamButton()->Muted(), t.flag);
  }
  bar_->SetViewToggleState(true, true);
  EXPECT_TRUE(bar_->ViewToggleButton()->isVisible());
  EXPECT_EQ(bar_->ViewToggleButton()->toolTip(), "Grid view");
  bar_->SetViewToggleState(false, false);
  EXPECT_FALSE(bar_->ViewToggleButton()->isVisible());
  EXPECT_EQ(bar_->ViewToggleButton()->toolTip(), "Speaker view");
}

// The menus' choices leave as the bar's signals: only the two processing sections' toggles
// count, and a camera choice moves the preview before the signal.
TEST_F(SessionControlBarTest, DeviceMenusSignal) {
  bar_->SetMicrophoneDevices({{"m1", "Mic A"}, {"m2", "Mic B"}}, "m1");
  bar_->SetSpeakerDevices({{"s1", "Speakers"}}, "s1");
  bar_->SetAudioProcessingOptions(true, false);
  bar_->SetHoldMusicOption(false);
  bar_->MicButton()->SetToggleSection("other", "Other", {{"other_toggle", "Other toggle", false}});
  bar_->SetCameraDevices({{"c1", "Cam A"}, {"c2", "Cam B"}}, "c1");
  EXPECT_EQ(bar_->PreviewPanel()->CameraDevice(), "c1");
  QString previewAtSignal;
  QObject::connect(bar_, &SessionControlBar::VideoDeviceSelectedSignal, bar_,
                   [&] { previewAtSignal = bar_->PreviewPanel()->CameraDevice(); });

  for (const char* entry : {"Mic B", "Speakers", "Remove background noise",
                            "Play while I wait alone", "Other toggle"}) {
    QAction* action = BarEntryNamed(bar_->MicButton(), entry);
    ASSERT_NE(action, nullptr) << entry;
    action->trigger();
  }
  BarEntryNamed(bar_->CamButton(), "Cam B")->trigger();
  EXPECT_EQ(previewAtSignal, "c2");
  EXPECT_EQ(recorder_.Lines(),
            QStringList({"AudioDeviceSelected(\"mic\",\"m2\",\"Mic B\")",
                         "AudioDeviceSelected(\"speaker\",\"s1\",\"Speakers\")",
                         "AudioProcessingToggled(\"dfn_enabled\",true)",
                         "AudioProcessingToggled(\"hold_music_enabled\",true)",
                         "VideoDeviceSelected(\"c2\",\"Cam B\")"}));
  bar_->SetCameraBackground(":/webcam_backgrounds/blur", "/tmp/own.png");
  EXPECT_EQ(bar_->PreviewPanel()->CurrentBackground(), ":/webcam_backgrounds/blur");
  EXPECT_EQ(bar_->PreviewPanel()->CustomBackground(), "/tmp/own.png");
}

// The extra widget sits right before "End" between two 4 px spacings; a replacement takes the
// old one's place and spacings, and the old one is let go, not deleted.
TEST_F(SessionControlBarTest, ShareWidgetBeforeEnd) {
  QHBoxLayout* right = bar_->RightLayout();
  auto describe = [&] {
    QStringList items;
    for (int i = 0; i < right->count(); ++i) {
      QLayoutItem* item = right->itemAt(i);
      if (item->spacerItem()) {
        items << QString("space %1").arg(item->spacerItem()->sizeHint().width());
      } else if (item->widget() == bar_->EndButton()) {
        items << "End";
      } else if (item->widget() == bar_->MoreButton()) {
        items << "More";
      } else if (item->widget() == bar_->HubButton()) {
        items << "Hub";
      } else if (item->widget() == bar_->ViewToggleButton()) {
        items << "View";
      } else {
        items << item->widget()->objectName();
      }
    }
    return items.join(", ");
  };
  EXPECT_EQ(describe(), "View, Hub, More, End");
  QPointer<QWidget> first = new QWidget();
  first->setObjectName("first");
  QPointer<QWidget> second = new QWidget();
  second->setObjectName("second");
  bar_->SetShareWidget(first);
  bar_->SetShareWidget(first);
  EXPECT_EQ(describe(), "View, Hub, More, space 4, first, space 4, End");
  EXPECT_EQ(first->parentWidget(), bar_->RightGroup());
  bar_->SetShareWidget(second);
  EXPECT_EQ(describe(), "View, Hub, More, space 4, second, space 4, End");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->parentWidget(), nullptr);
  delete first;
  bar_->SetShareWidget(nullptr);
  EXPECT_EQ(describe(), "View, Hub, More, End");
  ASSERT_TRUE(second);
  delete second;
}

// The product mark shows the full title as its tool tip.
TEST_F(SessionControlBarTest, MarkShowsTheTitle) {
  bar_->TitleLabel()->SetText("A rather long title of the weekly review of everything");
  const QPoint at = bar_->ProductAvatar()->mapToGlobal(QPoint(16, 16));
  QHelpEvent help(QEvent::ToolTip, QPoint(16, 16), at);
  QApplication::sendEvent(bar_->ProductAvatar(), &help);
  ASSERT_TRUE(ProcessEventsUntil([] { return QToolTip::isVisible(); }));
  EXPECT_EQ(QToolTip::text(), "A rather long title of the weekly review of everything");
}

}  // namespace

namespace {

// Screenshots to look at, in both schemes: a waiting bar, a docked bar in session on one row
// with three shared screens counted, the same bar narrowed to two rows.
TEST_F(SessionControlBarTest, Gallery) {
  bar_->SetMicrophoneDevices({{"m1", "Mic A"}}, "m1");
  bar_->SetMicMuted(false);
  bar_->SetViewToggleState(true, false);
  for (int scheme : {ColorManager::kLight, ColorManager::kDark}) {
    ColorManager::Instance()->SetScheme(scheme);
    const std::string suffix = scheme == ColorManager::kDark ? "-dark" : "-light";
    holder_->setStyleSheet(ColorManager::Instance()->ResolveTokens("QWidget#holder { background:@panel; }"));
    holder_->setObjectName("holder");
    bar_->SetInSession(false);
    bar_->SetSurfaceBackground(true);
    bar_->SetShareCount(0);
    bar_->SetWaitingText(true, "Waiting...");
    bar_->adjustSize();
    ASSERT_TRUE(ProcessEventsUntil([&] { return bar_->height() == 48; }));
    EXPECT_TRUE(testsupport::SaveScreenshot(bar_->grab().toImage(), "session-bar-waiting" + suffix));

    bar_->SetInSession(true);
    bar_->SetShareCount(3);
    bar_->setFixedWidth(1100);
    ASSERT_TRUE(ProcessEventsUntil([&] { return bar_->height() == 48; }));
    bar_->layout()->activate();
    EXPECT_TRUE(testsupport::SaveScreenshot(bar_->grab().toImage(), "session-bar-docked" + suffix));

    bar_->setFixedWidth(RowWidth(bar_, {bar_->DeviceGroup(), bar_->RightGroup()}) - 1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return bar_->RightGroupOnSecondRow(); }));
    bar_->layout()->activate();
    EXPECT_TRUE(
        testsupport::SaveScreenshot(bar_->grab().toImage(), "session-bar-two-rows" + suffix));
    bar_->setMinimumWidth(0);
    bar_->setMaximumWidth(QWIDGETSIZE_MAX);
  }
}

}  // namespace
