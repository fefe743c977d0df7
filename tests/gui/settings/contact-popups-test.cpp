// The contact popups on a desktop of two monitors: a copy centred on each, answered once from
// whichever copy the user uses, ringing while a call shows, relabelled by a new shortcut, kept
// above and out of the shared screen; the take-over popup's statistics at the core.

#include <set>
#include <sstream>
#include <string>

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QSequentialAnimationGroup>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "common/media/sound-effects.h"
#include "contacts-test-support.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/settings/contact-request-dialogs.h"
#include "gui/settings/join-meeting-request-dialog.h"
#include "support/color-schemes.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/private-pulse.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"

namespace {

using testsupport::CoreCommands;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

// The two monitors sit side by side: kSecond begins at x = 1024, just where kPrimary ends. Their
// sizes differ, so a copy that merely repeated the popup's offset would not be centred. The
// literal geometries in the tests below derive from these two rectangles and must change with
// them.
const QRect kPrimary(0, 0, 1024, 768);
const QRect kSecond(1024, 0, 800, 600);

// Wraps one value in a configuration record and hands it to the ConfigManager singleton, so the
// setting isn't tied to the life of a test's popup. Tests that depend on a setting therefore apply
// it themselves before showing anything.
void Apply(const char* section, const char* key, const Json::Value& value) {
  Json::Value record(Json::objectValue);
  record["configuration_type"] = section;
  record["configuration_key"] = key;
  record["configuration_value"] = value;
  ConfigManager::Instance()->ApplySetting(record);
}

// Only the answers, QDialog's own finished and rejected signals aside.
QStringList Answers(const testsupport::SignalRecorder& recorder) {
  // The match is on the whole recorded line, so a signal carrying arguments would be dropped.
  // Repeats and order are kept, which lets a comparison with a one-element list also prove that
  // the answer came just once.
  QStringList answers = recorder.Lines();
  answers.removeIf([](const QString& line) { return line != "Yes()" && line != "No()"; });
  return answers;
}

// Fixture for a popup that has exactly one copy. Its SetUp replaces the inherited one without
// calling it, because the display has to be started with two monitors; ShowBoth then counts on the
// second monitor giving one copy.
class ContactPopupsTest : public contactstest::OwnDisplayTest {
 protected:
  void SetUp() override {
    testsupport::StartOwnDisplay(display_, {.monitors = {kPrimary, kSecond}});
    // A skip or fatal failure inside StartOwnDisplay returns from that helper alone, so it has to
    // be checked here before the application is brought up on a display that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::App();
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
  }

  // The windows the window manager lists, as "x,y wxh".
  std::set<std::string> ManagedGeometries() const {
    // Six fields are read from each line, then getline swallows the host and title. Without that,
    // a title with spaces would be read as the next window's id and shift the fields after it.
    // Windows with equal geometry collapse into one entry of the set.
    std::istringstream lines(display_.Run("wmctrl -lG"));
    std::set<std::string> geometries;
    std::string id, desktop, x, y, w, h, rest;
    while (lines >> id >> desktop >> x >> y >> w >> h) {
      std::getline(lines, rest);
      geometries.insert(x + "," + y + " " + w + "x" + h);
    }
    return geometries;
  }

  // Shows the popup and its copy, and makes the popup the active window as a pager would
  // (openbox may refuse the program's own request after earlier input).
  bool ShowBoth(ContactListItemDialogAbstract* popup) {
    // Exec has to return while the popup is still up, since the waiting happens here. The size
    // test comes before Copies()[0] so that the list is not indexed while empty. Only the popup is
    // activated; a test that wants keys to reach the copy calls Activate on it afterwards.
    popup->Exec();
    const bool shown = ProcessEventsUntil([&] {
      return testsupport::Exposed(popup) && popup->Copies().size() == 1 &&
             testsupport::Exposed(popup->Copies()[0]);
    });
    return shown && Activate(popup);
  }

  // Sending the request is not enough: the window manager acts on it later, so this also waits
  // until Qt sees the window as active. Keys sent before that could land in another window.
  bool Activate(QWidget* window) {
    return Xdo("windowactivate " + std::to_string(window->winId())) &&
           ProcessEventsUntil([&] { return window->isActiveWindow(); });
  }
};

// Each row ends the request in a different way and expects at most one answer. "owner hides"
// expects none, because hiding by the program is not a decision of the user.
TEST_F(ContactPopupsTest, ACopyCentredOnEachMonitorAnswersOnceForThePopup) {
  struct Row {
    const char* way;
    QStringList answers;
  } rows[] = {
      {"Accept on the copy", {"Yes()"}},
      {"Ignore on the popup", {"No()"}},
      {"Escape on the popup", {"No()"}},
      {"Escape on the copy", {"No()"}},
      {"owner hides", {}},
  };
  // One popup reused for every request, as the contact list keeps it.
  JoinSessionDialog popup;
  testsupport::SignalRecorder recorder;
  // The recorder listens to the popup alone, so "Accept on the copy" passes only if the copy's
  // answer comes out through the popup.
  recorder.RecordEverySignal(&popup);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.way);
    recorder.Clear();
    popup.Initialize("ada@example.com", "Ada <b>Lovelace</b>", "t-1");
    ASSERT_TRUE(ShowBoth(&popup));
    ContactListItemDialogAbstract* copy = popup.Copies()[0];
    // The copy is deleted when the request ends, which leaves the raw pointer dangling. The
    // QPointer turns null at that moment and is what the wait below tests; use `copy` only before
    // the request is ended.
    QPointer<QWidget> copyAlive(copy);
    // Centring a 356x456 popup gives x = (1024 - 356) / 2 = 334 and y = (768 - 456) / 2 = 156 on
    // the first monitor, and x = 1024 + (800 - 356) / 2 = 1246 and y = (600 - 456) / 2 = 72 on the
    // second.
    EXPECT_EQ(popup.geometry(), QRect(334, 156, 356, 456));
    EXPECT_EQ(copy->geometry(), QRect(1246, 72, 356, 456));
    // As the window manager holds them.
    ASSERT_TRUE(ProcessEventsUntil([&] {
      const std::set<std::string> managed = ManagedGeometries();
      return managed.count("334,156 356x456") && managed.count("1246,72 356x456");
    })) << display_.Run("wmctrl -lG");
    EXPECT_EQ(copy->Email(), "ada@example.com");
    EXPECT_EQ(copy->TextLabel()->text(), "is calling you...");
    // A copy's own buttons take no shortcut: the popup on the primary monitor holds them.
    EXPECT_TRUE(copy->AcceptButton()->shortcut().isEmpty());
    const std::string way = row.way;
    if (way == "Accept on the copy") {
      ASSERT_TRUE(ClickAt(copy->AcceptButton(), copy->AcceptButton()->rect().center()));
    } else if (way == "Ignore on the popup") {
      ASSERT_TRUE(ClickAt(popup.IgnoreButton(), popup.IgnoreButton()->rect().center()));
    } else if (way == "Escape on the popup") {
      ASSERT_TRUE(Xdo("key Escape"));
    } else if (way == "Escape on the copy") {
      ASSERT_TRUE(Activate(copy));
      ASSERT_TRUE(Xdo("key Escape"));
    } else {
      popup.Hide();
    }
    // A hide called from outside the event loop leaves the copy's deletion to be delivered.
    ASSERT_TRUE(ProcessEventsUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return !popup.isVisible() && !copyAlive;
    }));
    EXPECT_TRUE(popup.Copies().isEmpty());
    EXPECT_EQ(Answers(recorder), row.answers);
  }
}

// The badge pulses while its popup is shown; a popup kept for later runs no animation.
TEST_F(ContactPopupsTest, TheBadgePulsesOnlyWhileThePopupIsShown) {
  JoinSessionDialog popup;
  // The search descends through child widgets, and a window without such a group counts as not
  // pulsing. The waits for true thus also prove that the group exists.
  const auto pulsing = [](QWidget* window) {
    auto* group = window->findChild<QSequentialAnimationGroup*>();
    return group && group->state() == QAbstractAnimation::Running;
  };
  popup.Initialize("ada@example.com", "Ada", "t-1");
  // Runs whatever Initialize may have posted, so that the check for no animation isn't passed
  // merely because a start was still queued.
  QCoreApplication::processEvents();
  EXPECT_FALSE(pulsing(&popup));
  ASSERT_TRUE(ShowBoth(&popup));
  ASSERT_TRUE(ProcessEventsUntil([&] { return pulsing(&popup); }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return pulsing(popup.Copies()[0]); }));
  popup.Hide();
  ASSERT_TRUE(ProcessEventsUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !popup.isVisible() && popup.Copies().isEmpty();
  }));
  EXPECT_FALSE(pulsing(&popup));
  // Shown again, it pulses again.
  popup.Initialize("ada@example.com", "Ada", "t-2");
  ASSERT_TRUE(ShowBoth(&popup));
  EXPECT_TRUE(ProcessEventsUntil([&] { return pulsing(&popup); }));
  popup.Hide();
}

TEST_F(ContactPopupsTest, APopupIsAboveAndOutOfTheSharedScreen) {
  JoinSessionRequestDialog popup;
  popup.Initialize("bob@example.com", "Bob", "");
  ASSERT_TRUE(ShowBoth(&popup));
  // The casts give both pointers one type, which the braced list needs: the popup is a
  // JoinSessionRequestDialog while its copy is held as the abstract base.
  for (QWidget* window :
       {static_cast<QWidget*>(&popup), static_cast<QWidget*>(popup.Copies()[0])}) {
    const std::string id = std::to_string(window->winId());
    // The window manager keeps this state and may set it some time after the window appears, hence
    // the wait rather than a single look.
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return display_.Run("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE") !=
             std::string::npos;
    })) << display_.Run("xprop -id " + id + " _NET_WM_STATE");
    EXPECT_NE(display_.Run("xprop -id " + id + " _VELNOR_EXCLUDE_FROM_CAPTURE").find("= 1"),
              std::string::npos);
  }
  for (const testsupport::NamedScheme& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    // The card's body shows the scheme's surface once repainted.
    const QColor surface(ColorManager::Instance()->Color(Surface));
    // The picture is cropped to the popup, so (35, 330) counts from the popup's own corner. A null
    // picture is rejected before its pixel is read, and the wait allows for the repaint after the
    // scheme change.
    ASSERT_TRUE(ProcessEventsUntil([&] {
      const QImage shot = testsupport::ScreenShot(popup.geometry());
      return !shot.isNull() && shot.pixelColor(35, 330) == surface;
    }));
    EXPECT_TRUE(testsupport::SaveScreenshot(testsupport::ScreenShot(popup.geometry()),
                                            std::string("settings-contact-popup-") + scheme.name));
  }
  testsupport::SetScheme(1);
  popup.Hide();
}

TEST_F(ContactPopupsTest, ANewShortcutRelabelsThePopupAndAnswersIt) {
  JoinSessionDialog popup;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&popup);
  popup.Initialize("ada@example.com", "Ada", "t-2");
  ASSERT_TRUE(ShowBoth(&popup));
  ContactListItemDialogAbstract* copy = popup.Copies()[0];
  const QString before = copy->AcceptShortcutLabel()->text();
  // Two steps are needed: Apply stores the new record, then ShortcutsHasChanged announces it under
  // the same key. The popup is already showing, so this proves that it follows a change without
  // being initialized again.
  Apply("shortcuts", "accept_invitation", Parse(R"({"portable_text":"Alt+K","enabled":true})"));
  ShortcutsManager::Instance()->ShortcutsHasChanged("accept_invitation");
  ASSERT_TRUE(ProcessEventsUntil([&] { return popup.AcceptShortcutLabel()->text() == "Alt+K"; }));
  EXPECT_EQ(popup.AcceptButton()->shortcut(), QKeySequence("Alt+K"));
  // The copy keeps its empty shortcut and its earlier label.
  EXPECT_TRUE(copy->AcceptButton()->shortcut().isEmpty());
  EXPECT_EQ(copy->AcceptShortcutLabel()->text(), before);
  // A record of another kind changes nothing.
  Apply("shortcuts", "ignore_invitation", Parse(R"({"portable_text":"Alt+J","enabled":false})"));
  ShortcutsManager::Instance()->ShortcutsHasChanged("ignore_invitation");
  // With "enabled" false both the label and the key are blank, even though the record still
  // carries the text "Alt+J".
  ASSERT_TRUE(ProcessEventsUntil([&] { return popup.IgnoreShortcutLabel()->text().isEmpty(); }));
  EXPECT_TRUE(popup.IgnoreButton()->shortcut().isEmpty());
  // The new keys answer the popup while it is active.
  ASSERT_TRUE(Activate(&popup));
  ASSERT_TRUE(Xdo("key alt+k"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !popup.isVisible(); }));
  EXPECT_EQ(Answers(recorder), QStringList{"Yes()"});
}

TEST_F(ContactPopupsTest, ACallRingsUntilHiddenAndOtherPopupsAreSilent) {
  testsupport::PrivatePulse pulse;
  ASSERT_TRUE(pulse.Start({"speakers"}));
  // Gives the sound server's own list of playing streams as raw text, so empty means that nothing
  // reaches the speakers. This checks the sound from outside, beside what SoundEffects says of
  // itself.
  auto streams = [&] {
    std::string inputs;
    pulse.Pactl("list sink-inputs short", &inputs);
    return inputs;
  };
  // The sound is switched on before the take-over popup is shown, so its silence comes from the
  // kind of popup and not from the setting.
  Apply("misc", "notify_with_sound", Json::Value(true));
  AcceptedSwapSessionDialog swap;
  swap.Initialize("eve@example.com", "Eve");
  ASSERT_TRUE(ShowBoth(&swap));
  EXPECT_FALSE(SoundEffects::Instance()->IsPlaying(SoundEffects::Alert));
  swap.Hide();

  JoinSessionDialog call;
  call.Initialize("ada@example.com", "Ada", "t-3");
  ASSERT_TRUE(ShowBoth(&call));
  ASSERT_TRUE(ProcessEventsUntil([&] { return !streams().empty(); }));
  // Still ringing while the user looks at it: the loop outlasts the sound's own length.
  EXPECT_TRUE(SoundEffects::Instance()->IsPlaying(SoundEffects::Alert));
  ASSERT_TRUE(ClickAt(call.IgnoreButton(), call.IgnoreButton()->rect().center()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return streams().empty(); })) << streams();
  EXPECT_FALSE(SoundEffects::Instance()->IsPlaying(SoundEffects::Alert));

  // Without the setting a call shows silently.
  Apply("misc", "notify_with_sound", Json::Value(false));
  call.Initialize("ada@example.com", "Ada", "t-4");
  ASSERT_TRUE(ShowBoth(&call));
  EXPECT_FALSE(SoundEffects::Instance()->IsPlaying(SoundEffects::Alert));
  call.Hide();
  // Deletes the player while the private sound server is still running; `pulse` goes only when the
  // test body returns.
  SoundEffects::DeleteInstance();
}

TEST_F(ContactPopupsTest, TheTakeOverPopupReportsItsAnswerAndNeverTimesOutOnceHidden) {
  testsupport::CoreStandin core;
  ASSERT_TRUE(core.Start({"--no-gui"}));
  PresenceState::Instance()->SetSessionId("session-7");
  // The popup is reused for all rows, so the table also covers what one request could leave behind
  // for the next. Timing out and both buttons answer but leave the popup up for its owner to hide;
  // Escape closes it at once and sends no statistic.
  struct Row {
    const char* way;
    const char* statistic;  // nullptr: none
    QStringList answers;
    bool staysVisible;
  } rows[] = {
      {"left alone", "swap_request_timeout", {"No()"}, true},
      {"Accept", "swap_request_accepted", {"Yes()"}, true},
      {"Ignore", "swap_request_ignored", {"No()"}, true},
      {"Escape", nullptr, {"No()"}, false},
      {"owner hides", nullptr, {}, false},
  };
  AcceptedSwapSessionDialog popup;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&popup);
  // Counts the statistics expected so far, over all rows: 1 after "left alone", 2 after "Accept",
  // 3 after "Ignore", and still 3 at the end.
  size_t sent = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.way);
    recorder.Clear();
    const std::string way = row.way;
    // Shortened where the test waits for it; otherwise long enough never to run out here.
    popup.AnswerTimer()->setInterval(way == "left alone" ? 200 : 600000);
    popup.Initialize("eve@example.com", "Eve");
    ASSERT_TRUE(ShowBoth(&popup));
    // Matters most in the row after "Accept", which leaves this button disabled: Initialize or
    // showing must enable it again.
    EXPECT_TRUE(popup.AcceptButton()->isEnabled());
    if (way == "Accept") {
      ASSERT_TRUE(ClickAt(popup.AcceptButton(), popup.AcceptButton()->rect().center()));
    } else if (way == "Ignore") {
      ASSERT_TRUE(ClickAt(popup.IgnoreButton(), popup.IgnoreButton()->rect().center()));
    } else if (way == "Escape") {
      ASSERT_TRUE(Xdo("key Escape"));
    } else if (way == "owner hides") {
      popup.Hide();
    }
    // Two waits, since neither is enough alone. For "owner hides" the expected list is empty and
    // would match before anything happened, so the hide must be awaited first. For Escape the
    // popup may vanish before its answer is recorded, so the exact list is awaited second.
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return !Answers(recorder).isEmpty() || !popup.isVisible(); }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Answers(recorder) == row.answers; }))
        << recorder.Lines().join(' ').toStdString();
    EXPECT_EQ(popup.isVisible(), row.staysVisible);
    // Any end of the request stops the clock: no time-out follows a hide.
    EXPECT_FALSE(popup.AnswerTimer()->isActive());
    if (row.statistic) {
      ++sent;
      // The count has to reach `sent` before back() is read; otherwise the message could be
      // missing or belong to an earlier row.
      ASSERT_TRUE(
          ProcessEventsUntil([&] { return CoreCommands("send_statistics").size() == sent; }));
      const Json::Value message = CoreCommands("send_statistics").back();
      EXPECT_EQ(message["data"]["type"].asString(), row.statistic);
      EXPECT_EQ(message["data"]["data"]["contact_email"].asString(), "eve@example.com");
      EXPECT_EQ(message["data"]["data"]["session_id"].asString(), "session-7");
    }
    if (way == "Accept") {
      EXPECT_FALSE(popup.AcceptButton()->isEnabled());
    }
    popup.Hide();
    ASSERT_TRUE(ProcessEventsUntil([&] { return popup.Copies().isEmpty() && !popup.isVisible(); }));
    // Compared again after the hide: in the rows where the popup had stayed up, hiding it must not
    // add a second answer.
    EXPECT_EQ(Answers(recorder), row.answers);
  }
  // Catches a statistic sent by the rows that expect none, which are not checked for it inside the
  // loop.
  EXPECT_EQ(CoreCommands("send_statistics").size(), sent);
}

TEST_F(ContactPopupsTest, StatisticsThatCannotBeSentAreLoggedAndTheAnswerStands) {
  // No core: the pipe is absent.
  testsupport::LogCapture log;
  AcceptedSwapSessionDialog popup;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&popup);
  popup.Initialize("eve@example.com", "Eve");
  ASSERT_TRUE(ShowBoth(&popup));
  ASSERT_TRUE(ClickAt(popup.IgnoreButton(), popup.IgnoreButton()->rect().center()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Answers(recorder) == QStringList{"No()"}; }));
  // Looked up once without a wait, so the failure must already be logged when the answer has been
  // seen.
  EXPECT_TRUE(
      log.Has("AcceptedSwapSessionDialog: swap request ignored statistic failed", kLogError));
  popup.Hide();
}

TEST_F(ContactPopupsTest, TheMeetingPopupAnswersFromItsCopyAndNeverRings) {
  // Sound is allowed here so that the silence checked below is the meeting popup's own behaviour.
  Apply("misc", "notify_with_sound", Json::Value(true));
  JoinMeetingRequestDialog popup;
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&popup);
  popup.Initialize("ann@example.com", "Ann");
  ASSERT_TRUE(ShowBoth(&popup));
  EXPECT_FALSE(SoundEffects::Instance()->IsPlaying(SoundEffects::Alert));
  ContactListItemDialogAbstract* copy = popup.Copies()[0];
  EXPECT_EQ(copy->TextLabel()->text(), "wants to join the meeting");
  ASSERT_TRUE(ClickAt(copy->IgnoreButton(), copy->IgnoreButton()->rect().center()));
  // An answer given on the copy must take down both windows, not just the one that was clicked.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !popup.isVisible() && popup.Copies().isEmpty(); }));
  EXPECT_EQ(Answers(recorder), QStringList{"No()"});
}

}  // namespace
