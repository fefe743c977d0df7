/*
 * Checks the notification manager and its cards inside the test process, with synthetic mouse
 * events and no look at the real screen. Most tests give a manager a local main window, send it
 * requests and then look at the card it names as current, finding the card's labels by object
 * name. Other tests build a card directly or call the static text and icon helpers. The managers,
 * the settings and the sounds are process-wide singletons, so they are deleted between tests, and
 * between table rows where a row depends on them. Cards are deleted later than they are hidden,
 * which is why the tests hold them in a QPointer and wait for deletion separately.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTextLayout>
#include <QtTest/QTest>

#include "common/media/sound-effects.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/avatar-manager.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/push-button.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::ProcessEventsUntil;

// Goes through ApplySetting with a whole record, so the value lands in whichever ConfigManager
// instance exists at that moment. Call it after DeleteInstance, not before, or the setting is lost
// with the old instance.
void SetNotifyWithSound(bool on) {
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "misc";
  record["configuration_key"] = "notify_with_sound";
  record["configuration_value"] = on;
  ConfigManager::Instance()->ApplySetting(record);
}

// Runs the cards' deferred deletions until the card is gone.
bool WaitDeleted(const QPointer<NotificationWidget>& card) {
  // Deferred deletions are sent by hand because Qt does not run them from a plain processEvents
  // call when no event loop is executing, as is the case in a test body. Without this the pointer
  // would stay set until the wait gives up.
  return ProcessEventsUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return card.isNull();
  });
}

// Asks Qt for the top-level widgets, not the manager, so a card the manager has let go of but left
// on screen is found too. A hidden card that still awaits deletion is not counted.
std::vector<NotificationWidget*> VisibleCards() {
  std::vector<NotificationWidget*> cards;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* card = qobject_cast<NotificationWidget*>(widget); card && card->isVisible()) {
      cards.push_back(card);
    }
  }
  return cards;
}

QString LabelText(QWidget* card, const char* name) {
  auto* label = card->findChild<QLabel*>(name);
  return label ? label->text() : QString("<none>");
}

class NotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkittest::App();
    ConfigManager::DeleteInstance();
    NotificationManager::DeleteInstance();
  }
  // Runs after the test body has returned, also when an ASSERT ended it early. The body's local
  // main window is already destroyed by then.
  void TearDown() override {
    NotificationManager::DeleteInstance();
    ConfigManager::DeleteInstance();
  }
};

TEST_F(NotificationTest, WithoutInitNothingIsShownAndEachRequestIsRefused) {
  // Has to exist before the first request, since the counts below are taken from what it
  // collected.
  toolkittest::LogLines log;
  NotificationManager* manager = NotificationManager::Instance();
  manager->ShowMessage("one");
  manager->ShowNotificationWithIcon("Title", "two", QPixmap(8, 8));
  manager->NotifyIfHidden("Title", "three");
  manager->StartAppBlinking();
  manager->StopAppBlinking();
  QCoreApplication::processEvents();
  // One line for each of the three show requests, whichever entry point they came through; the two
  // blinking calls have messages of their own.
  EXPECT_EQ(log.Count("Failed to show notification, Notification Manager is not initialized..."),
            3);
  EXPECT_EQ(log.Count("NotificationManager: can't start app blinking, not initialized..."), 1);
  EXPECT_EQ(log.Count("NotificationManager: can't stop app blinking, not initialized..."), 1);
  EXPECT_EQ(manager->CurrentNotification(), nullptr);
  // Looks past the manager's own pointer: even a hidden card that was created and then dropped
  // would fail here.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    EXPECT_EQ(qobject_cast<NotificationWidget*>(widget), nullptr);
  }
}

TEST_F(NotificationTest, ASecondRequestReplacesTheFirstAtOnce) {
  QWidget mainWindow;
  NotificationManager* manager = NotificationManager::Instance();
  manager->Init(&mainWindow);
  manager->ShowMessage("first");
  QPointer<NotificationWidget> first = manager->CurrentNotification();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  // Still fading in when the second one comes.
  manager->ShowNotification("Second", "second");
  // Both outcomes are fine, because the replaced card may be deleted at once or only hidden until
  // its deferred deletion runs.
  EXPECT_TRUE(first.isNull() || first->isHidden());
  QPointer<NotificationWidget> second = manager->CurrentNotification();
  ASSERT_TRUE(second);
  EXPECT_NE(second.data(), first.data());
  EXPECT_TRUE(WaitDeleted(first));
  const auto cards = VisibleCards();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0], second.data());
  EXPECT_EQ(LabelText(second, "title"), "Second");
  EXPECT_EQ(LabelText(second, "message"), "second");
  // Closing takes effect in two steps: the card is hidden and no longer current as soon as the
  // call returns, while the object itself goes with a later deferred deletion.
  manager->CloseNotification();
  EXPECT_TRUE(second->isHidden());
  EXPECT_EQ(manager->CurrentNotification(), nullptr);
  EXPECT_TRUE(WaitDeleted(second));
}

TEST_F(NotificationTest, TheLayoutFollowsTitleAndPicture) {
  // The picture alone decides the text width: it narrows the message from 280 to 234 px, with or
  // without a title. The card's outer size is the same in all four cases.
  struct Case {
    const char* title;
    bool picture;
    int textWidth;
  };
  for (const Case& c : {Case{"", false, 280}, Case{"Title", false, 280}, Case{"", true, 234},
                        Case{"Title", true, 234}}) {
    SCOPED_TRACE(std::string(c.title) + (c.picture ? " with picture" : ""));
    QPixmap picture;
    if (c.picture) {
      picture = QPixmap(72, 72);
      picture.fill(Qt::red);
    }
    // Built without a manager and never shown, so the sizes checked below must be settled by the
    // constructor.
    NotificationWidget card(c.title, "Message", picture, {}, false, false);
    EXPECT_EQ(card.size(), QSize(356, 171));
    EXPECT_EQ(card.findChild<QLabel*>("message")->width(), c.textWidth);
    EXPECT_EQ(card.findChild<QLabel*>("title") != nullptr, *c.title != '\0');
    auto* icon = card.findChild<QLabel*>("icon");
    ASSERT_EQ(icon != nullptr, c.picture);
    if (icon) {
      // Measured in device-independent pixels, so the 72 px source must come out as 36 px at any
      // screen scale.
      EXPECT_EQ(icon->pixmap().deviceIndependentSize().toSize(), QSize(36, 36));
    }
  }
}

TEST_F(NotificationTest, ElideToLinesKeepsWhatFitsAndCutsTheLastAllowedLine) {
  const QFont font = FontManager::RegularFont(14);
  const QFontMetrics metrics(font);
  const QString ellipsis(QChar(0x2026));
  const QString words =
      "The quick brown fox jumps over the lazy dog while the five boxing wizards jump quickly "
      "and a wizard's job is to vex chumps quickly in fog";
  struct Case {
    QString text;
    int width;
    int maxLines;
    bool unchanged;
  };
  // The first five rows come back untouched: empty text, a width of 0, a line limit of 0, text
  // that fits, and long text on one very wide line. The last row starts with a long word without
  // spaces, where word wrap has only the hyphens to break at.
  const std::vector<Case> cases = {
      {"", 280, 3, true},
      {words, 0, 3, true},
      {words, 280, 0, true},
      {"Short message", 280, 3, true},
      {words, 100000, 1, true},
      {words, 280, 2, false},
      {words, 280, 1, false},
      {"Supercalifragilisticexpialidocious-and-then-some-more-letters tail", 120, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.left(20).toStdString() + " / " + std::to_string(c.width) + " / " +
                 std::to_string(c.maxLines));
    const QString result = NotificationWidget::ElideToLines(c.text, font, c.width, c.maxLines);
    if (c.unchanged) {
      EXPECT_EQ(result, c.text);
      continue;
    }
    EXPECT_TRUE(result.endsWith(ellipsis)) << result.toStdString();
    EXPECT_LT(result.size(), c.text.size());
    // Up to the ellipsis it is the text's beginning (the cut line with its spaces simplified);
    // every line fits the width.
    EXPECT_TRUE(c.text.simplified().startsWith(result.chopped(1).simplified()))
        << result.toStdString();
    // Lays the result out afresh with the same font and word wrap, so the line count and widths do
    // not rest on the function's own arithmetic.
    QTextLayout layout(result, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width must be set before the line is measured; it also decides where the next
      // createLine starts.
      line.setLineWidth(c.width);
      EXPECT_LE(line.naturalTextWidth(), c.width);
      ++lines;
    }
    layout.endLayout();
    EXPECT_LE(lines, c.maxLines);
  }
  // The rest of the text on the cut line is simplified.
  const QString spaced = "first line words here\n\n  second   line\tand much more text to cut";
  // With a single line allowed, a line break taken over from the source would already make a
  // second one.
  const QString result = NotificationWidget::ElideToLines(spaced, font, 130, 1);
  EXPECT_FALSE(result.contains('\n'));
  EXPECT_TRUE(result.startsWith("first")) << result.toStdString();
}

TEST_F(NotificationTest, AHugeMessageIsOnlyLaidOutAtItsBeginning) {
  const QFont font = FontManager::RegularFont(14);
  QString huge;
  huge.reserve(10 * 1024 * 1024);
  while (huge.size() < 10 * 1024 * 1024) huge += "lorem ipsum dolor sit amet ";
  const QString result = NotificationWidget::ElideToLines(huge, font, 280, 3);
  // Three lines of 280 px hold far fewer than 400 characters, so the bound shows that the 10 Mi
  // characters were cut.
  EXPECT_LT(result.size(), 400);
  // Leaves the last 10 characters out of the comparison, as the end holds the ellipsis, which is
  // not in the source.
  EXPECT_TRUE(huge.startsWith(result.left(result.size() - 10)));
  EXPECT_TRUE(result.endsWith(QChar(0x2026)));
  // More lines than the laid-out part fills: the end still says that text follows.
  const QString many = NotificationWidget::ElideToLines(huge, font, 280, 100000);
  // The extra one is the ellipsis added after the laid-out part.
  EXPECT_LE(many.size(), NotificationWidget::kMaxLaidOutCharacters + 1);
  EXPECT_TRUE(many.endsWith(QChar(0x2026)));
  // A card with it is built like any other.
  QWidget mainWindow;
  NotificationManager::Instance()->Init(&mainWindow);
  NotificationManager::Instance()->ShowNotification("Chat", huge);
  ASSERT_NE(NotificationManager::Instance()->CurrentNotification(), nullptr);
  EXPECT_LT(LabelText(NotificationManager::Instance()->CurrentNotification(), "message").size(),
            400);
}

TEST_F(NotificationTest, OnlyHiddenOrMinimizedWindowsGetTheHiddenOnlyKindAndOnlyItPlaysASound) {
  enum class Window { Normal, Hidden, Minimized };
  enum class Call { NotifyIfHidden, NotifyMessageIfHidden, ShowNotification, ShowMessage };
  struct Case {
    Window window;
    Call call;
    bool soundSetting;
    bool shown;
    bool sound;
  };
  // A sound needs all three at once: a hidden-only call, a hidden or minimized window, and the
  // setting switched on. Row 3 drops only the setting and row 4 only the kind of call; both still
  // show a card, but silently. Row 0 has a visible window and gets neither card nor sound.
  const std::vector<Case> cases = {
      {Window::Normal, Call::NotifyIfHidden, true, false, false},
      {Window::Hidden, Call::NotifyIfHidden, true, true, true},
      {Window::Minimized, Call::NotifyMessageIfHidden, true, true, true},
      {Window::Hidden, Call::NotifyIfHidden, false, true, false},
      {Window::Hidden, Call::ShowNotification, true, true, false},
      {Window::Normal, Call::ShowMessage, true, true, false},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row++);
    NotificationManager::DeleteInstance();
    ConfigManager::DeleteInstance();
    // A chat sound started by the previous row must not be taken for this row's.
    SoundEffects::DeleteInstance();
    SetNotifyWithSound(c.soundSetting);
    QWidget mainWindow;
    // The Hidden case needs no step, since a QWidget stays hidden until it is shown.
    if (c.window == Window::Normal) {
      ASSERT_TRUE(toolkittest::WaitExposed(&mainWindow));
    }
    if (c.window == Window::Minimized) mainWindow.showMinimized();
    NotificationManager* manager = NotificationManager::Instance();
    manager->Init(&mainWindow);
    // A card already up is closed by every request, also one that shows nothing.
    manager->ShowMessage("earlier");
    QPointer<NotificationWidget> earlier = manager->CurrentNotification();
    switch (c.call) {
      case Call::NotifyIfHidden:
        manager->NotifyIfHidden("Title", "Message");
        break;
      case Call::NotifyMessageIfHidden:
        manager->NotifyMessageIfHidden("Message");
        break;
      case Call::ShowNotification:
        manager->ShowNotification("Title", "Message");
        break;
      case Call::ShowMessage:
        manager->ShowMessage("Message");
        break;
    }
    EXPECT_TRUE(earlier.isNull() || earlier->isHidden());
    NotificationWidget* card = manager->CurrentNotification();
    // In the row that shows nothing this must be null: the earlier card is gone as current and no
    // new one took its place.
    EXPECT_EQ(card != nullptr, c.shown);
    if (card) {
      EXPECT_TRUE(card->isVisible());
      EXPECT_EQ(LabelText(card, "message"), "Message");
    }
    // The earlier card came from ShowMessage, which plays nothing, so a sound heard here belongs
    // to the call under test.
    EXPECT_EQ(SoundEffects::Instance()->IsPlaying(SoundEffects::Chat), c.sound);
    // Deleted while this row's main window still exists; the window goes only at the end of the
    // loop body.
    NotificationManager::DeleteInstance();
  }
  SoundEffects::DeleteInstance();
}

TEST_F(NotificationTest, TheCloseButtonHidesWithoutCallbackOrClickSignal) {
  QWidget mainWindow;
  NotificationManager* manager = NotificationManager::Instance();
  manager->Init(&mainWindow);
  int calls = 0;
  manager->ShowNotification("Title", "Message", [&] { ++calls; });
  NotificationWidget* card = manager->CurrentNotification();
  ASSERT_TRUE(toolkittest::WaitExposed(card));
  int clicked = 0;
  QObject::connect(card, &NotificationWidget::NotificationClickedSignal, [&] { ++clicked; });
  auto* close = card->findChild<PushButton*>("close");
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_TRUE(card->isHidden());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(clicked, 0);
  // A press on the card's body is a click on the notification.
  manager->ShowNotification("Title", "Message", [&] { ++calls; });
  card = manager->CurrentNotification();
  ASSERT_TRUE(toolkittest::WaitExposed(card));
  // The connection belongs to one card object, so the new card needs its own. Neither counter is
  // reset: the final values of 1 come from this second card alone.
  QObject::connect(card, &NotificationWidget::NotificationClickedSignal, [&] { ++clicked; });
  // A press without a release is enough. It is sent to the message label, so it also shows that
  // the label does not keep the press from the card.
  QTest::mousePress(card->findChild<QLabel*>("message"), Qt::LeftButton);
  EXPECT_TRUE(card->isHidden());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(clicked, 1);
}

}  // namespace

namespace {

// A person's picture on a card: the round initials at 36 px until the avatar arrives (no
// avatar service here), clear outside the circle.
TEST_F(NotificationTest, AvatarIconIsTheRoundInitialsAtThirtySixPixels) {
  const QImage icon =
      NotificationManager::AvatarIcon("ann@example.com", "Ann Lee").toImage().convertToFormat(
          QImage::Format_ARGB32);
  // The icon is made in device pixels: at a ratio of 1.25 the side is 45, at 2 it is 72.
  const int side = qRound(qApp->devicePixelRatio() * 36);
  ASSERT_EQ(icon.size(), QSize(side, side));
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(icon.pixel(side - 1, side - 1)), 0);
  // Made at the same pixel side and converted to the same format, so that the two images can be
  // compared pixel by pixel.
  const QImage initials = AvatarManager::MakeInitialsPixmap("Ann Lee", side, Qt::transparent, false)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(icon, initials);
}

}  // namespace
