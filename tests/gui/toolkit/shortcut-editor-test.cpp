#include "gui/toolkit/shortcut-editor.h"

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/color-manager.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "toolkit-test-support.h"

namespace {

using testsupport::Parse;
using toolkittest::ProcessEventsUntil;

// ---- The row without keys -------------------------------------------------------------------

class ShortcutRowTest : public ::testing::Test {
 protected:
  void SetUp() override { toolkittest::App(); }
};

TEST_F(ShortcutRowTest, TheEntryComesBackWithItsOtherMembers) {
  ShortcutWidget row;
  EXPECT_EQ(row.Recorder()->width(), 200);
  EXPECT_EQ(row.Recorder()->focusPolicy(), Qt::StrongFocus);
  int changes = 0;
  QObject::connect(&row, &ShortcutWidget::ShortcutChangeSignal, [&] { ++changes; });
  row.SetShortcut(Parse(R"({"portable_text":"Ctrl+Shift+F1","enabled":true,"label":"Chat",
                            "second":{"portable_text":"Alt+C"}})"));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(row.Recorder()->text(), "Ctrl+Shift+F1");
  EXPECT_TRUE(row.Recorder()->isEnabled());
  EXPECT_TRUE(row.EnableBox()->isChecked());
  EXPECT_EQ(row.GetShortcut(), Parse(R"({"portable_text":"Ctrl+Shift+F1","enabled":true,
                                         "label":"Chat","second":{"portable_text":"Alt+C"}})"));

  // The box off: the recorder is disabled, the sequence stays.
  row.EnableBox()->click();
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(row.Recorder()->isEnabled());
  EXPECT_EQ(row.GetShortcut()["enabled"], false);
  EXPECT_EQ(row.GetShortcut()["portable_text"], "Ctrl+Shift+F1");
  EXPECT_EQ(row.GetShortcut()["label"], "Chat");
}

TEST_F(ShortcutRowTest, MissingMembersReadAsEmptyAndEnabled) {
  const struct {
    const char* entry;
    const char* text;
    bool enabled;
  } kCases[] = {
      {R"({})", "", true},
      {R"({"enabled":false})", "", false},
      {R"({"portable_text":"F5"})", "F5", true},
      {R"({"portable_text":7,"enabled":"yes"})", "", true},
      {R"(null)", "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.entry);
    ShortcutWidget row;
    row.SetShortcut(Parse(c.entry));
    EXPECT_EQ(row.Recorder()->text(), c.text);
    EXPECT_EQ(row.Recorder()->isEnabled(), c.enabled);
    EXPECT_EQ(row.GetShortcut()["portable_text"], c.text);
    EXPECT_EQ(row.GetShortcut()["enabled"], c.enabled);
  }
}

// Until its owner sets a layout check every key passes, said once in the log.
TEST_F(ShortcutRowTest, WithoutALayoutCheckEveryKeyPassesAndThatIsLoggedOnce) {
  ShortcutPushButton::SetKeyLayoutCheck(nullptr);
  toolkittest::LogLines log;
  ShortcutWidget row;
  row.SetShortcut(Parse(R"({"portable_text":"Alt+X"})"));
  for (int key : {Qt::Key_J, Qt::Key_L}) {
    QTest::mouseClick(row.Recorder(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, 38, key + 0x20, 0x4);
    QCoreApplication::sendEvent(row.Recorder(), &press);
  }
  EXPECT_EQ(row.GetShortcut()["portable_text"], "Ctrl+L");
  EXPECT_EQ(log.Count("ShortcutPushButton: no keyboard layout check, every key accepted"), 1);
  EXPECT_EQ(log.With("ShortcutWidget: key press event, modifiers  67108864, native modifiers 4, "
                     "native scan code 38 and native virtual key ")
                .size(),
            2u);
}

// ---- Real keys on a display of the test's own -----------------------------------------------

// Counts the key events that reach a widget, so that a test knows its keys have arrived.
class KeyCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) ++presses;
    if (event->type() == QEvent::KeyRelease) ++releases;
    return false;
  }
  int presses = 0;
  int releases = 0;
};

class ShortcutKeysTest : public toolkittest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    toolkittest::ResetScheme(ColorManager::kLight);
    // Every key the layout check is asked about, and its answer.
    ShortcutPushButton::SetKeyLayoutCheck([this](int key, unsigned int keysym, unsigned int keycode) {
      asked_.emplace_back(key, keysym, keycode);
      return key != refusedKey_;
    });
    window_ = std::make_unique<QWidget>();
    window_->setLayout(new QVBoxLayout());
    row_ = new ShortcutWidget();
    window_->layout()->addWidget(row_);
    window_->move(100, 100);
    Recorder()->installEventFilter(&counter_);
    QObject::connect(row_, &ShortcutWidget::ShortcutChangeSignal, [this] { ++changes_; });
  }
  void TearDown() override {
    ShortcutPushButton::SetKeyLayoutCheck(nullptr);
    window_.reset();
    ConfigManager::DeleteInstance();
    standin_.Stop();
  }

  bool Show(const char* entry) {
    row_->SetShortcut(Parse(entry));
    if (!toolkittest::WaitExposed(window_.get())) return false;
    Xdo("windowactivate --sync " + std::to_string(window_->winId()));
    return ProcessEventsUntil([&] { return window_->isActiveWindow(); });
  }
  // Clicks the recorder and waits until it records.
  bool StartRecording() {
    if (!Xdo(At(window_.get(), 2, 2) + " " + At(Recorder(), 20, 10) + " click 1")) return false;
    return ProcessEventsUntil([&] { return Recorder()->text() == "Enter shortcut"; });
  }
  // A move with --sync waits for the pointer to arrive, so it must go somewhere new.
  static std::string At(QWidget* widget, int x, int y) {
    const QPoint global = widget->mapToGlobal(QPoint(x, y));
    return "mousemove --sync " + std::to_string(global.x()) + " " + std::to_string(global.y());
  }
  bool Keys(const std::string& keys) { return Xdo("key --delay 20 " + keys); }
  bool Xdo(const std::string& arguments) { return toolkittest::Xdo(display_, arguments); }
  bool Shows(const QString& text) {
    return ProcessEventsUntil([&] { return Recorder()->text() == text; });
  }
  // Waits until the recorder has had this many key presses and releases since the last call.
  bool KeyEvents(int presses, int releases) {
    const bool arrived = ProcessEventsUntil(
        [&] { return counter_.presses >= presses && counter_.releases >= releases; });
    counter_.presses = counter_.releases = 0;
    return arrived;
  }
  ShortcutPushButton* Recorder() { return row_->Recorder(); }

  testsupport::CoreStandin standin_;
  KeyCounter counter_;
  std::unique_ptr<QWidget> window_;
  ShortcutWidget* row_ = nullptr;
  int changes_ = 0;
  int refusedKey_ = 0;
  std::vector<std::tuple<int, unsigned int, unsigned int>> asked_;
};

TEST_F(ShortcutKeysTest, CtrlShiftKIsCommittedOnceAndKeptAfterTheReleases) {
  ASSERT_TRUE(Show(R"({"portable_text":"Alt+X","enabled":true,"label":"Chat"})"));
  EXPECT_EQ(Recorder()->text(), "Alt+X");
  ASSERT_TRUE(StartRecording());
  ASSERT_TRUE(Xdo("keydown ctrl"));
  ASSERT_TRUE(Shows("Ctrl+"));
  ASSERT_TRUE(Xdo("keydown shift"));
  ASSERT_TRUE(Shows("Ctrl+Shift+"));
  ASSERT_TRUE(Xdo("keydown k"));
  ASSERT_TRUE(Shows("Ctrl+Shift+K"));
  EXPECT_EQ(changes_, 1);
  EXPECT_FALSE(Recorder()->IsRecording());
  ASSERT_TRUE(Xdo("keyup k keyup shift keyup ctrl"));
  ASSERT_TRUE(KeyEvents(3, 3));
  EXPECT_EQ(Recorder()->text(), "Ctrl+Shift+K");
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(row_->GetShortcut(),
            Parse(R"({"portable_text":"Ctrl+Shift+K","enabled":true,"label":"Chat"})"));
  // The layout check was asked with the X key event's keysym and keycode.
  ASSERT_FALSE(asked_.empty());
  const auto [key, keysym, keycode] = asked_.back();
  EXPECT_EQ(key, Qt::Key_K);
  EXPECT_TRUE(keysym == 'k' || keysym == 'K') << keysym;
  EXPECT_GE(keycode, 8u);
}

// Without modifier only a function key counts; a lone K is shown, then the old one returns.
TEST_F(ShortcutKeysTest, F5AloneIsCommittedAndKAloneIsRefused) {
  ASSERT_TRUE(Show(R"({"portable_text":"Alt+X","enabled":true})"));
  ASSERT_TRUE(StartRecording());
  ASSERT_TRUE(Xdo("keydown k"));
  ASSERT_TRUE(Shows("K"));
  EXPECT_TRUE(Recorder()->IsRecording());
  ASSERT_TRUE(Xdo("keyup k"));
  ASSERT_TRUE(Shows("Alt+X"));
  EXPECT_FALSE(Recorder()->IsRecording());
  EXPECT_EQ(changes_, 0);
  const auto [key, keysym, keycode] = asked_.back();
  EXPECT_EQ(key, Qt::Key_K);
  EXPECT_EQ(keysym, static_cast<unsigned int>('k'));
  EXPECT_GE(keycode, 8u);

  ASSERT_TRUE(StartRecording());
  ASSERT_TRUE(Keys("F5"));
  ASSERT_TRUE(Shows("F5"));
  ASSERT_TRUE(KeyEvents(1, 1));
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(Recorder()->text(), "F5");
  EXPECT_EQ(row_->GetShortcut()["portable_text"], "F5");

  // Escape has no meaning of its own: refused alone, the previous one returns.
  ASSERT_TRUE(StartRecording());
  ASSERT_TRUE(Keys("Escape"));
  ASSERT_TRUE(Shows("F5"));
  EXPECT_EQ(changes_, 1);
}

TEST_F(ShortcutKeysTest, TheKeypadModifierIsLeftOut) {
  ASSERT_TRUE(Show(R"({"portable_text":"Alt+X"})"));
  ASSERT_TRUE(StartRecording());
  ASSERT_TRUE(Xdo("keydown ctrl keydown KP_Add"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return changes_ == 1; }));
  ASSERT_TRUE(Xdo("keyup KP_Add keyup ctrl"));
  ASSERT_TRUE(KeyEvents(2, 2));
  EXPECT_EQ(row_->GetShortcut()["portable_text"], "Ctrl++");
  EXPECT_EQ(Recorder()->text(), "Ctrl++");
}

// A key the layout check does not confirm is not recorded; the modifiers alone end nothing.
TEST_F(ShortcutKeysTest, AKeyTheLayoutDoesNotProduceIsNotRecorded) {
  refusedKey_ = Qt::Key_K;
  ASSERT_TRUE(Show(R"({"portable_text":"Alt+X"})"));
  ASSERT_TRUE(StartRecording());
  ASSERT_TRUE(Xdo("keydown ctrl keydown k"));
  ASSERT_TRUE(KeyEvents(2, 0));
  EXPECT_EQ(Recorder()->text(), "Ctrl+");
  EXPECT_EQ(changes_, 0);
  ASSERT_TRUE(Xdo("keyup k keyup ctrl"));
  ASSERT_TRUE(Shows("Alt+X"));
  EXPECT_EQ(row_->GetShortcut()["portable_text"], "Alt+X");
}

// Against the core stand-in's default shortcuts: a combination in use is shown while held and
// refused, also when its shortcut is disabled; a free one is taken.
TEST_F(ShortcutKeysTest, ACombinationOfTheStandInsShortcutsIsRefused) {
  ASSERT_TRUE(standin_.Start());
  ASSERT_TRUE(ConfigManager::Instance()->Init());
  ASSERT_EQ(ConfigManager::Instance()->Setting("shortcuts", "session_bar")["portable_text"],
            "Alt+H");
  ASSERT_TRUE(Show(R"({"portable_text":"Alt+X"})"));
  // Each refusal names the combination and the shortcut that has it, once.
  QSignalSpy taken(row_, &ShortcutWidget::ShortcutTakenSignal);

  for (const auto& [used, owner] : {std::pair{"h", "session_bar"}, std::pair{"u", "user_list"}}) {
    SCOPED_TRACE(used);
    taken.clear();
    ASSERT_TRUE(StartRecording());
    ASSERT_TRUE(Xdo(std::string("keydown alt keydown ") + used));
    ASSERT_TRUE(Shows(QString("Alt+") + QString(used).toUpper()));
    ASSERT_TRUE(Xdo(std::string("keyup ") + used + " keyup alt"));
    ASSERT_TRUE(Shows("Alt+X"));
    EXPECT_EQ(changes_, 0);
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken.at(0).at(0).toString(), QString("Alt+") + QString(used).toUpper());
    EXPECT_EQ(taken.at(0).at(1).toString(), owner);
  }
  taken.clear();
  // The one the stand-in does not use.
  ASSERT_TRUE(StartRecording());
  ASSERT_TRUE(Xdo("keydown alt keydown g"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return changes_ == 1; }));
  ASSERT_TRUE(Xdo("keyup g keyup alt"));
  ASSERT_TRUE(KeyEvents(2, 2));
  EXPECT_EQ(row_->GetShortcut()["portable_text"], "Alt+G");
  EXPECT_EQ(taken.size(), 0);
}

// A second click ends the recording and its release shows the previous combination; so does a
// lone modifier's release.
TEST_F(ShortcutKeysTest, ASecondClickOrALoneModifierEndsTheRecording) {
  ASSERT_TRUE(Show(R"({"portable_text":"Alt+X"})"));
  ASSERT_TRUE(StartRecording());
  ASSERT_TRUE(Xdo("click 1"));  // where the pointer is
  ASSERT_TRUE(Shows("Alt+X"));
  EXPECT_FALSE(Recorder()->IsRecording());

  ASSERT_TRUE(StartRecording());
  ASSERT_TRUE(Xdo("keydown ctrl"));
  ASSERT_TRUE(Shows("Ctrl+"));
  ASSERT_TRUE(Xdo("keyup ctrl"));
  ASSERT_TRUE(Shows("Alt+X"));
  EXPECT_FALSE(Recorder()->IsRecording());
  EXPECT_EQ(changes_, 0);
}

}  // namespace
