/*
 * Shows real menus and message boxes and checks their buttons, results, colours, sizes and capture
 * marks. A modal call blocks in an event loop of its own, so a test first arms a timer that
 * inspects the popup and closes it from inside that loop, then makes the call and compares what
 * was recorded. Popups shown without blocking are awaited with ProcessEventsUntil. The
 * configuration and the colour scheme are singletons shared between the tests: the fixture deletes
 * the first after each test, while tests that depend on the scheme set it themselves.
 */
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidgetAction>
#include <QtTest/QTest>

#include "gui/app/capture-exclusion.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/menu.h"
#include "toolkit-test-support.h"

namespace {

using namespace std::chrono_literals;
using toolkittest::ProcessEventsUntil;

// Starts from a deleted configuration, so no value of an earlier step survives; a null value stops
// there and leaves the setting absent.
void SetExcludeSetting(const Json::Value& value) {
  ConfigManager::DeleteInstance();
  if (value.isNull()) return;
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "screen_sharing";
  record["configuration_key"] = "exclude_app_from_capture";
  record["configuration_value"] = value;
  ConfigManager::Instance()->ApplySetting(record);
}

// Runs `inspect` on the modal box once it is up.
void WhenModalBoxIsUp(std::function<void(ExcludedFromCaptureQMessageBox*)> inspect) {
  // The timer has no parent and frees itself. It has to be started before the blocking call that
  // opens the box, and fires only once that call runs its event loop.
  auto* poll = new QTimer();
  QObject::connect(poll, &QTimer::timeout, [poll, inspect] {
    auto* box = qobject_cast<ExcludedFromCaptureQMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    // Stopped before `inspect` runs, since a nested event loop in there could otherwise let the
    // timer fire again. deleteLater keeps the timer alive until its own slot has returned.
    poll->stop();
    poll->deleteLater();
    inspect(box);
  });
  poll->start(10);
}

class PopupsTest : public ::testing::Test {
 protected:
  void SetUp() override { toolkittest::App(); }
  void TearDown() override { ConfigManager::DeleteInstance(); }
};

TEST_F(PopupsTest, TheDefaultButtonOfAConvenienceBox) {
  using B = QMessageBox;
  const struct {
    const char* name;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton requested;
    QMessageBox::StandardButton expectedDefault;  // NoButton: none
  } kCases[] = {
      {"Ok alone takes the accept role", B::Ok, B::NoButton, B::Ok},
      {"Yes and No have no accept role", B::Yes | B::No, B::NoButton, B::NoButton},
      {"the requested default although Ok comes first", B::Ok | B::Cancel, B::Cancel, B::Cancel},
      {"Ok and Cancel without a request", B::Ok | B::Cancel, B::NoButton, B::Ok},
      {"Close has no accept role", B::Close, B::NoButton, B::NoButton},
      {"a requested button that is not offered", B::Ok | B::Close, B::Yes, B::NoButton},
  };
  // A request replaces the choice by role, even when it can't be met: the last row asks for Yes
  // among Ok and Close and gets no default, although Ok would take the accept role without a
  // request.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Empty means the box was never inspected, which NoButton could not tell, as it is an expected
    // result in some rows.
    std::optional<QMessageBox::StandardButton> seenDefault;
    QMessageBox::StandardButtons offered;
    WhenModalBoxIsUp([&](ExcludedFromCaptureQMessageBox* box) {
      seenDefault = box->defaultButton() ? box->standardButton(box->defaultButton())
                                         : QMessageBox::NoButton;
      offered = box->standardButtons();
      // Close with the last offered button.
      box->buttons().last()->click();
    });
    const auto answer = ExcludedFromCaptureQMessageBox::ShowMessageBox(
        nullptr, QMessageBox::Question, "Title", "Text", c.buttons, c.requested);
    ASSERT_TRUE(seenDefault.has_value());
    EXPECT_EQ(*seenDefault, c.expectedDefault);
    EXPECT_EQ(offered, c.buttons);
    EXPECT_NE(answer, QMessageBox::NoButton);
    EXPECT_TRUE(c.buttons & answer);
  }
}

TEST_F(PopupsTest, TheStaticBoxesCarryTheirIcons) {
  const struct {
    std::function<QMessageBox::StandardButton()> show;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton answer;
  } kCases[] = {
      {[] { return ExcludedFromCaptureQMessageBox::critical(nullptr, "T", "X", QMessageBox::Ok); },
       QMessageBox::Critical, QMessageBox::Ok},
      {[] {
         return ExcludedFromCaptureQMessageBox::information(nullptr, "T", "X", QMessageBox::Close);
       },
       QMessageBox::Information, QMessageBox::Close},
      {[] {
         return ExcludedFromCaptureQMessageBox::question(nullptr, "T", "X",
                                                         QMessageBox::Yes | QMessageBox::No);
       },
       QMessageBox::Question, QMessageBox::No},
      {[] { return ExcludedFromCaptureQMessageBox::warning(nullptr, "T", "X", QMessageBox::Ok); },
       QMessageBox::Warning, QMessageBox::Ok},
  };
  for (const auto& c : kCases) {
    // NoIcon is not expected in any row, so a match proves that the inspection ran.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenModalBoxIsUp([&](ExcludedFromCaptureQMessageBox* box) {
      icon = box->icon();
      box->button(c.answer)->click();
    });
    EXPECT_EQ(c.show(), c.answer);
    EXPECT_EQ(icon, c.icon);
  }
}

TEST_F(PopupsTest, HidingABoxClosesItAndKeepsItsResult) {
  ExcludedFromCaptureQMessageBox box(QMessageBox::Information, "T", "X", QMessageBox::Ok);
  // With a delay of 0 the lambda still waits for an event loop, so it runs inside exec() below,
  // when the box is open.
  QTimer::singleShot(0, &box, [&] {
    // 42 is neither Rejected (0) nor Accepted (1) nor the value of Ok (1024), so getting it back
    // shows that hiding the box put no result of its own in place.
    box.setResult(42);
    box.hide();
  });
  EXPECT_EQ(box.exec(), 42);
  EXPECT_EQ(box.result(), 42);
  EXPECT_FALSE(box.isVisible());
}

TEST_F(PopupsTest, ABoxWithoutEscapeButtonClosesOnRequest) {
  // Two accepting buttons leave a box without escape button: a plain QMessageBox then ignores
  // the close request.
  QMessageBox plain(QMessageBox::Question, "T", "X", QMessageBox::Ok | QMessageBox::Save);
  plain.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return plain.isVisible(); }));
  EXPECT_FALSE(plain.close());
  EXPECT_TRUE(plain.isVisible());

  ExcludedFromCaptureQMessageBox box(QMessageBox::Question, "T", "X",
                                     QMessageBox::Ok | QMessageBox::Save);
  box.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return box.isVisible(); }));
  EXPECT_TRUE(box.close());
  EXPECT_FALSE(box.isVisible());
}

TEST_F(PopupsTest, MenusAndBoxesFollowTheCaptureSettingOnEveryShow) {
  if (!toolkittest::OnX11()) GTEST_SKIP() << "needs an X display";
  const std::optional<uint32_t> marked = 1;
  const std::optional<uint32_t> unmarked;
  const struct {
    const char* name;
    std::function<QWidget*()> make;
  } kKinds[] = {
      {"menu",
       [] {
         auto* menu = new Menu();
         menu->addAction("Entry");
         return static_cast<QWidget*>(menu);
       }},
      {"message box",
       [] {
         return static_cast<QWidget*>(
             new ExcludedFromCaptureQMessageBox(QMessageBox::Information, "T", "X", QMessageBox::Ok));
       }},
  };
  // An absent setting and one that is not a boolean both count as on; of these values only false
  // leaves the window unmarked. The steps run on the same window, so false after a marked step
  // also shows that an existing mark is taken off.
  const struct {
    Json::Value setting;  // null: absent
    std::optional<uint32_t> mark;
  } kSteps[] = {{Json::Value(), marked}, {false, unmarked}, {true, marked},
                {"not a flag", marked},  {false, unmarked}};
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<QWidget> window(kind.make());
    for (const auto& step : kSteps) {
      SCOPED_TRACE(step.setting.toStyledString());
      SetExcludeSetting(step.setting);
      window->show();
      ASSERT_TRUE(ProcessEventsUntil([&] { return window->isVisible(); }));
      EXPECT_EQ(toolkittest::CardinalProperty(window->winId(), kCaptureExclusionProperty),
                step.mark);
      window->hide();
      // The next show() must be a real change from hidden to visible, so the loop waits for the
      // hide first.
      ProcessEventsUntil([&] { return !window->isVisible(); });
    }
  }
}

TEST_F(PopupsTest, ABoxTakesTheSchemeOfItsShow) {
  ExcludedFromCaptureQMessageBox box(QMessageBox::Question, "Kick", "Remove Ann from the session?",
                                     QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::No);
  ColorManager* colors = ColorManager::Instance();
  // The same box goes through dark, light and dark again, with the scheme changed while it is
  // hidden, so colours kept from an earlier show would fail here.
  for (const int scheme : {ColorManager::kDark, ColorManager::kLight, ColorManager::kDark}) {
    SCOPED_TRACE(scheme);
    colors->SetScheme(scheme);
    box.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return box.isVisible(); }));
    const QImage picture = box.grab().toImage();
    // A corner is the box's background; the default button is filled with the accent.
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(colors->Color(Surface)));
    QAbstractButton* no = box.button(QMessageBox::No);
    const QPoint inside = no->mapTo(&box, QPoint(4, no->height() / 2));
    EXPECT_EQ(picture.pixelColor(inside), QColor(colors->Color(Accent)));
    toolkittest::SaveScreenshot(picture, std::string("message-box-") +
                                             (scheme == ColorManager::kDark ? "dark" : "light"));
    box.hide();
    ProcessEventsUntil([&] { return !box.isVisible(); });
  }
  // The scheme outlives the test, so it is put back to light for those that follow.
  colors->SetScheme(ColorManager::kLight);
}

TEST_F(PopupsTest, MenusUseTheInterfaceFontAndCastNoShadow) {
  Menu menu("Title");
  EXPECT_EQ(menu.title(), "Title");
  EXPECT_EQ(menu.font().pointSize(), 10);
  EXPECT_TRUE(menu.windowFlags() & Qt::NoDropShadowWindowHint);
  Menu untitled;
  EXPECT_TRUE(untitled.title().isEmpty());
}

TEST_F(PopupsTest, ASectionTitleIsAnInertUpperCaseLabelThatFollowsTheScheme) {
  toolkittest::ResetScheme(ColorManager::kLight);
  QMenu menu;
  Menu::AddSectionTitle(&menu, "Microphone");
  menu.addAction("Device");
  ASSERT_EQ(menu.actions().size(), 2);
  auto* action = qobject_cast<QWidgetAction*>(menu.actions().first());
  ASSERT_NE(action, nullptr);
  EXPECT_FALSE(action->isEnabled());
  auto* label = qobject_cast<QLabel*>(action->defaultWidget());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "MICROPHONE");
  EXPECT_EQ(label->font().pointSize(), 7);
  EXPECT_EQ(label->font().weight(), 700);
  EXPECT_TRUE(label->styleSheet().contains("color:#625d70;")) << label->styleSheet().toStdString();
  EXPECT_TRUE(label->styleSheet().contains("padding:6px 12px 3px 12px;"));
  // The label is not fetched or built again: the existing one has to restyle itself on the change.
  ColorManager::Instance()->SetScheme(ColorManager::kDark);
  EXPECT_TRUE(label->styleSheet().contains("color:#9aa4ad;")) << label->styleSheet().toStdString();
  // Clicking the title leaves the menu open and triggers nothing.
  int triggered = 0;
  QObject::connect(&menu, &QMenu::triggered, [&] { ++triggered; });
  menu.popup(QPoint(100, 100));
  ASSERT_TRUE(ProcessEventsUntil([&] { return menu.isVisible(); }));
  QTest::mouseClick(label, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(triggered, 0);
  menu.close();
}

TEST_F(PopupsTest, APanelMenuTakesExactlyItsSizeAndPaintsItsFrame) {
  toolkittest::ResetScheme(ColorManager::kLight);
  PanelMenu panel;
  auto* content = new QWidgetAction(&panel);
  auto* tall = new QLabel("A panel that asks for much more room than it gets");
  tall->setMinimumSize(600, 900);
  content->setDefaultWidget(tall);
  panel.addAction(content);
  panel.addAction("A plain entry");
  QSize shown;
  QImage picture;
  // Queued before ExecAt, which blocks until the panel closes, so this runs while the panel is
  // open. The size is read before the label is hidden; without the label the picture shows the
  // panel's own frame and fill at the sampled points.
  QTimer::singleShot(0, &panel, [&] {
    ProcessEventsUntil([&] { return panel.isVisible(); });
    shown = panel.size();
    tall->hide();
    picture = toolkittest::Render(&panel);
    panel.close();
  });
  // Null, as the panel is closed without an entry chosen. The label's minimum of 600 x 900 must
  // not widen the 320 x 400 asked for.
  EXPECT_EQ(panel.ExecAt(QPoint(50, 60), QSize(320, 400)), nullptr);
  EXPECT_EQ(shown, QSize(320, 400));
  ASSERT_FALSE(picture.isNull());
  // Halfway down the left edge and halfway along the top edge of 320 x 400 lie on the frame; (160,
  // 200) is the centre.
  EXPECT_EQ(picture.pixelColor(0, 200), QColor("#dadada"));
  EXPECT_EQ(picture.pixelColor(160, 0), QColor("#dadada"));
  EXPECT_EQ(picture.pixelColor(160, 200), QColor("#ffffff"));
}

}  // namespace
