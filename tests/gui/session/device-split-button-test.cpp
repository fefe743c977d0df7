// The microphone and camera button: its menu's sections, sticky toggles, device choices and the
// rebuild that a choice makes from inside its own entry.

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidgetAction>

#include "gui/session/device-split-button.h"
#include "gui/toolkit/menu.h"
#include "preview-test-support.h"
#include "support/signal-recorder.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ProcessEventsUntil;

const QString kMicOn = QStringLiteral(":/calls/mic_off_outline");
const QString kMicOff = QStringLiteral(":/calls/mic_off_outline");

// The menu's entries in order: "title:T", "device:NAME" (with "*" when checked),
// "toggle:LABEL" (with "*"), "disabled:TEXT", "separator", "widget".
QStringList Entries(const DeviceSplitButton& button) {
  QStringList entries;
  for (QAction* action : button.DropDownMenu()->actions()) {
    if (action->isSeparator()) {
      entries << "separator";
    } else if (auto* widgetAction = qobject_cast<QWidgetAction*>(action)) {
      auto* label = qobject_cast<QLabel*>(widgetAction->defaultWidget());
      entries << (label ? "title:" + label->text() : QStringLiteral("widget"));
    } else if (!action->isEnabled()) {
      entries << "disabled:" + action->text();
    } else {
      const bool sticky = action->property(DeviceSplitButton::kStickyProperty).toBool();
      entries << QString(sticky ? "toggle:" : "device:") + action->text() +
                     (action->isChecked() ? "*" : "");
    }
  }
  return entries;
}

QAction* EntryNamed(const DeviceSplitButton& button, const QString& text) {
  for (QAction* action : button.DropDownMenu()->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

class DeviceSplitButtonTest : public previewtest::DisplayTest {
 protected:
  void SetUp() override {
    previewtest::DisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(100, 100, 300, 120);
    button_ = new DeviceSplitButton(kMicOn, kMicOff, window_.get());
    button_->move(20, 20);
    button_->SetDeviceSection("mic", "Microphone", {{"m1", "Mic A"}, {"m2", "Mic B"}}, "m2");
    button_->SetToggleSection("audio", "Audio", {{"noise", "Noise suppression", false}});
    ASSERT_TRUE(previewtest::WaitExposed(window_.get()));
    recorder_.RecordEverySignal(button_);
  }

  // Clicks the caret for real and waits for the menu, open with the keyboard: until the focus
  // its grab gives it has come, a hold-up of the main thread can close it.
  bool OpenByCaret() {
    auto* caret = button_->findChildren<QPushButton*>().at(1);
    const QPoint at = caret->mapToGlobal(caret->rect().center());
    if (!Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1")) {
      return false;
    }
    Menu* menu = button_->DropDownMenu();
    return ProcessEventsUntil(
        [&] {
          return menu->isVisible() && menu->windowHandle() &&
                 QGuiApplication::focusWindow() == menu->windowHandle();
        },
        10s);
  }

  bool ClickEntry(QAction* action) {
    Menu* menu = button_->DropDownMenu();
    const QPoint at = menu->mapToGlobal(menu->actionGeometry(action).center());
    return Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
  }

  std::unique_ptr<QWidget> window_;
  DeviceSplitButton* button_ = nullptr;
  testsupport::SignalRecorder recorder_;
};

TEST_F(DeviceSplitButtonTest, DeviceSectionsComeFirstEachGroupInInsertionOrder) {
  DeviceSplitButton button(kMicOn, kMicOff);
  EXPECT_EQ(Entries(button), QStringList({"disabled:No device available"}));
  EXPECT_EQ(button.property("state").toString(), "muted");

  button.SetToggleSection("video", "Video", {{"hd", "HD", true}, {"mirror", "Mirror", false}});
  button.SetDeviceSection("cam", "Camera", {{"c1", "Front"}, {"c2", "Back"}}, "nothing");
  button.SetToggleSection("empty_toggles", "Nothing to flip", {});
  button.SetDeviceSection("none", "Speakers", {}, "");
  button.SetDeviceSection("twin", "", {{"same", "One"}, {"same", "Two"}}, "same");
  button.SetMenuWidget("Preview", new QLabel("panel"));
  const QStringList expected = {"title:CAMERA",   "device:Front",
                                "device:Back",    "separator",
                                "title:SPEAKERS", "disabled:No device available",
                                "separator",      "title:",
                                "device:One*",    "device:Two*",
                                "separator",      "title:VIDEO",
                                "toggle:HD*",     "toggle:Mirror",
                                "separator",      "title:NOTHING TO FLIP",
                                "separator",      "title:PREVIEW",
                                "title:panel"};
  EXPECT_EQ(Entries(button), expected) << Entries(button).join(", ").toStdString();

  // The same id again keeps its place and replaces only its content.
  button.SetDeviceSection("cam", "Webcam", {{"c3", "Side"}}, "c3");
  QStringList replaced = expected;
  replaced.replace(0, "title:WEBCAM");
  replaced.replace(1, "device:Side*");
  replaced.removeAt(2);
  EXPECT_EQ(Entries(button), replaced) << Entries(button).join(", ").toStdString();

  // Every toggle carries the sticky mark, nothing else does.
  for (QAction* action : button.DropDownMenu()->actions()) {
    EXPECT_EQ(
        action->property(DeviceSplitButton::kStickyProperty).toBool(),
        Entries(button).at(button.DropDownMenu()->actions().indexOf(action)).startsWith("toggle:"));
  }

  button.ClearSections();
  EXPECT_EQ(Entries(button), QStringList({"disabled:No device available", "separator",
                                          "title:PREVIEW", "title:panel"}));
}

TEST_F(DeviceSplitButtonTest, TogglesStayOpenOnClickSpaceAndReturn) {
  ASSERT_TRUE(OpenByCaret());
  QAction* noise = EntryNamed(*button_, "Noise suppression");
  ASSERT_NE(noise, nullptr);
  ASSERT_TRUE(ClickEntry(noise));
  ASSERT_TRUE(recorder_.WaitFor("ToggleSelected(\"audio\",\"noise\",true)"));
  EXPECT_TRUE(button_->DropDownMenu()->isVisible());
  EXPECT_TRUE(noise->isChecked());
  EXPECT_TRUE(button_->Sections().at(1).toggles.at(0).checked);

  // The pointer rests on the entry, which is the menu's active one for the keys.
  ASSERT_TRUE(ProcessEventsUntil([&] { return button_->DropDownMenu()->activeAction() == noise; }));
  ASSERT_TRUE(Xdo("key space"));
  ASSERT_TRUE(recorder_.WaitFor("ToggleSelected(\"audio\",\"noise\",false)"));
  EXPECT_TRUE(button_->DropDownMenu()->isVisible());
  ASSERT_TRUE(Xdo("key Return"));
  ASSERT_TRUE(recorder_.WaitFor("ToggleSelected(\"audio\",\"noise\",true)"));
  EXPECT_TRUE(button_->DropDownMenu()->isVisible());
  ASSERT_TRUE(Xdo("key KP_Enter"));
  ASSERT_TRUE(recorder_.WaitForCount(6));  // the caret's click, the opening, four flips
  EXPECT_TRUE(button_->DropDownMenu()->isVisible());
  // The button's own handler of the caret runs before the recorder's.
  EXPECT_EQ(recorder_.Lines().join(" ").toStdString(),
            "MenuAboutToOpen() CaretClicked() ToggleSelected(\"audio\",\"noise\",true) "
            "ToggleSelected(\"audio\",\"noise\",false) ToggleSelected(\"audio\",\"noise\",true) "
            "ToggleSelected(\"audio\",\"noise\",false)");
  // The toggles were never rebuilt: the same entry all along.
  EXPECT_EQ(EntryNamed(*button_, "Noise suppression"), noise);
  button_->DropDownMenu()->close();
}

// A device click closes the menu, emits once, and the rebuild it makes from inside the entry's
// own handler discards that entry only after the handler: the entry is still alive while the
// signal is emitted and gone after the event loop has run. A rebuild that deleted it at once
// would fail here (not only under a sanitizer).
TEST_F(DeviceSplitButtonTest, ADeviceClickEmitsOnceAndTheRebuildOutlivesTheTrigger) {
  ASSERT_TRUE(OpenByCaret());
  QPointer<QAction> clicked = EntryNamed(*button_, "Mic A");
  ASSERT_FALSE(clicked.isNull());
  bool aliveDuringSignal = false;
  bool removedFromMenu = false;
  int emissions = 0;
  QObject::connect(button_, &DeviceSplitButton::DeviceSelectedSignal, button_,
                   [&](const QString& section, const QString& guid, const QString& name) {
                     ++emissions;
                     aliveDuringSignal = !clicked.isNull();
                     removedFromMenu = !button_->DropDownMenu()->actions().contains(clicked.data());
                     EXPECT_EQ(section, "mic");
                     EXPECT_EQ(guid, "m1");
                     EXPECT_EQ(name, "Mic A");
                   });
  ASSERT_TRUE(ClickEntry(clicked));
  ASSERT_TRUE(ProcessEventsUntil([&] { return emissions > 0; }));
  EXPECT_TRUE(aliveDuringSignal);
  EXPECT_TRUE(removedFromMenu);
  ASSERT_TRUE(ProcessEventsUntil([&] { return clicked.isNull(); }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !button_->DropDownMenu()->isVisible(); }));
  EXPECT_EQ(emissions, 1);
  EXPECT_EQ(recorder_.Lines().count("DeviceSelected(\"mic\",\"m1\",\"Mic A\")"), 1);
  EXPECT_EQ(button_->Sections().at(0).current_guid, "m1");

  // Opened again, the chosen entry is the checked one.
  ASSERT_TRUE(OpenByCaret());
  EXPECT_EQ(Entries(*button_).mid(0, 3),
            QStringList({"title:MICROPHONE", "device:Mic A*", "device:Mic B"}));
  button_->DropDownMenu()->close();
}

TEST_F(DeviceSplitButtonTest, TheCaretKeepsItsHoverLookWhileTheMenuIsOpen) {
  auto* caret = button_->findChildren<QPushButton*>().at(1);
  EXPECT_TRUE(caret->styleSheet().startsWith(".QPushButton { background-color:transparent;"));
  bool closedWhenAsked = false;
  QObject::connect(button_, &DeviceSplitButton::MenuAboutToOpenSignal, button_,
                   [&] { closedWhenAsked = !button_->DropDownMenu()->isVisible(); });
  ASSERT_TRUE(OpenByCaret());
  EXPECT_TRUE(closedWhenAsked);
  EXPECT_TRUE(button_->MenuOpen());
  const QColor critical(ColorManager::Instance()->Color(Critical));
  const QString hover = QStringLiteral("rgba(%1,%2,%3,64)")
                            .arg(critical.red())
                            .arg(critical.green())
                            .arg(critical.blue());
  EXPECT_TRUE(caret->styleSheet().startsWith(".QPushButton { background-color:" + hover))
      << caret->styleSheet().toStdString();
  // 4 px below the button's lower left corner.
  EXPECT_EQ(button_->DropDownMenu()->pos(), button_->mapToGlobal(QPoint(0, button_->height() + 4)));

  // A scheme change while open restyles, and leaves the open menu's entries as they were.
  const QList<QAction*> before = button_->DropDownMenu()->actions();
  previewtest::ResetScheme(ColorManager::kDark);
  EXPECT_EQ(button_->DropDownMenu()->actions(), before);
  const QColor darkCritical(ColorManager::Instance()->Color(Critical));
  EXPECT_TRUE(caret->styleSheet().contains(QString::number(darkCritical.red())));

  button_->DropDownMenu()->close();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !button_->MenuOpen(); }));
  EXPECT_TRUE(caret->styleSheet().startsWith(".QPushButton { background-color:transparent;"));
  previewtest::ResetScheme(ColorManager::kLight);
}

// "No device available" and other disabled entries are never taken for sticky toggles, and the
// open menu is kept out of what participants see.
TEST_F(DeviceSplitButtonTest, DisabledEntriesAreNeverStickyAndTheMenuIsExcludedFromCapture) {
  button_->SetDeviceSection("speakers", "Speakers", {}, "");
  button_->SetToggleSection("audio", "Audio",
                            {{"noise", "Noise suppression", false}, {"echo", "Echo", false}});
  ASSERT_TRUE(OpenByCaret());
  const std::string id = std::to_string(button_->DropDownMenu()->winId());
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return display_.Run("xprop -id " + id + " _VELNOR_EXCLUDE_FROM_CAPTURE").find("= 1") !=
           std::string::npos;
  }));
  QAction* none = EntryNamed(*button_, "No device available");
  ASSERT_NE(none, nullptr);
  QAction* noise = EntryNamed(*button_, "Noise suppression");
  noise->setEnabled(false);
  ASSERT_TRUE(ClickEntry(none));
  ASSERT_TRUE(ClickEntry(noise));
  // The input arrives in order: once the last click's toggle is reported, the two before it
  // have been handled.
  ASSERT_TRUE(ClickEntry(EntryNamed(*button_, "Echo")));
  ASSERT_TRUE(recorder_.WaitFor("ToggleSelected(\"audio\",\"echo\",true)"));
  EXPECT_FALSE(noise->isChecked());
  EXPECT_EQ(recorder_.Lines().filter("ToggleSelected").size(), 1);
  EXPECT_EQ(recorder_.Lines().filter("DeviceSelected").size(), 0);
  EXPECT_TRUE(button_->DropDownMenu()->isVisible());
  button_->DropDownMenu()->close();
}

TEST_F(DeviceSplitButtonTest, MutedStateIsShownNotDecided) {
  auto* toggle = button_->findChildren<QPushButton*>().at(0);
  auto* container = button_->findChild<QWidget*>("SplitButtonContainer");
  ASSERT_NE(container, nullptr);
  const QColor critical(ColorManager::Instance()->Color(Critical));
  EXPECT_TRUE(container->styleSheet().contains(QStringLiteral("rgba(%1,%2,%3,38)")
                                                   .arg(critical.red())
                                                   .arg(critical.green())
                                                   .arg(critical.blue())));
  const QPoint at = toggle->mapToGlobal(toggle->rect().center());
  ASSERT_TRUE(
      Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1"));
  ASSERT_TRUE(recorder_.WaitFor("ToggleClicked()"));
  EXPECT_TRUE(button_->Muted());  // the owner answers; the click changes nothing itself

  button_->SetMuted(false);
  EXPECT_EQ(button_->property("state").toString(), "unmuted");
  EXPECT_TRUE(container->styleSheet().contains(ColorManager::Instance()->Color(ControlBg)));
  // The same value again writes the property but does not restyle.
  container->setStyleSheet("marker");
  button_->SetMuted(false);
  EXPECT_EQ(container->styleSheet(), "marker");
  button_->setProperty("state", "other");
  button_->SetMuted(false);
  EXPECT_EQ(button_->property("state").toString(), "unmuted");
}

}  // namespace
