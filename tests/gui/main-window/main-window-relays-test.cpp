// The main window's relays of session events to its tabs, its in-app notices, the settings
// dialog and the menu page it builds on first use, and the slots that only pass values on.

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "common/media/hold-music-controller.h"
#include "gui/app/config-manager.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/input/injection-ledger.h"
#include "gui/main-window/application.h"
#include "gui/main-window/rating-widget.h"
#include "gui/main/enterprise-profile-widget.h"
#include "gui/main/news-card.h"
#include "gui/main/profile-menu.h"
#include "gui/menu/about-widget.h"
#include "gui/menu/menu-widget.h"
#include "gui/session/session-window.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/signin/connection-widget.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/notification-manager.h"
#include "main-window-test-support.h"
#include "support/fake-browser.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"

namespace {

using testsupport::LogCapture;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;
using testsupport::SignalRecorder;

// The exact log lines written when the window constructs its two lazy parts. Tests count them to
// tell a fresh construction from reuse of the existing object, so the wording here must stay equal
// to what the window logs.
constexpr char kBuildDialog[] = "Application: building the settings dialog";
constexpr char kBuildMenu[] = "Application: building the menu page";

// The title and message of the notification card on screen, empty without one.
struct Card {
  QString title;
  QString message;
};
// Takes the texts from the card's labels, which are found by object name. A label that is not
// found leaves its field empty, so an empty message can also stand for a card without that label.
// Tests that must prove there is no card ask the manager for a null pointer, or rely on the
// message being empty.
Card CurrentCard() {
  NotificationWidget* card = NotificationManager::Instance()->CurrentNotification();
  if (!card) return {};
  Card seen;
  if (auto* title = card->findChild<QLabel*>(QStringLiteral("title"))) seen.title = title->text();
  if (auto* message = card->findChild<QLabel*>(QStringLiteral("message"))) {
    seen.message = message->text();
  }
  return seen;
}

// The card's message is `text`, or its start cut with an ellipsis where the card has no room.
bool ShowsText(const QString& shown, const QString& text) {
  // An uncut message must match exactly. Otherwise the text has to end in the ellipsis character:
  // "Audio inp…" loses its last character and "Audio inp" must then be a prefix of the expected
  // text. Both sides have their whitespace simplified first, so a space or line break left at the
  // cut does not spoil the comparison.
  if (shown == text) return true;
  const QString ellipsis(QChar(0x2026));
  if (!shown.endsWith(ellipsis)) return false;
  return text.simplified().startsWith(shown.chopped(1).simplified());
}

// Gives each test its own main window, with a recorder on the window's signals and a capture of
// the log. Several collaborators are process-wide singletons, so SetUp and TearDown also reset
// those to keep one test's state out of the next.
class MainWindowRelaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    mainwindowtest::FreshPresence();
    AbstractWindow::SetDesktopName("Default");
    // The presence state and the desktop name are put in place before the window is constructed.
    // The notification manager comes after it, because Init takes the window's pointer.
    app_ = std::make_unique<Application>();
    NotificationManager::Instance()->Init(app_.get());
    // Recording starts once the window is complete and the log is emptied last, so signals and
    // lines from construction do not count towards what a test expects.
    recorder_.RecordEverySignal(app_.get());
    logs_.Clear();
  }
  void TearDown() override {
    // The notification manager was handed the raw window pointer, so it is deleted while that
    // window still exists. The window goes next, ahead of the music, status and presence
    // singletons.
    NotificationManager::DeleteInstance();
    app_.reset();
    HoldMusicController::DeleteInstance();
    AbstractWindow::SetDesktopName("");
    StatusProfileWidget::DeleteInstance();
    PresenceState::DeleteInstance();
  }
  // Compares a whole recorded line. The expected lines in these tests carry the signal's name
  // without its "Signal" ending, string arguments in quotes and JSON in compact form, as in
  // OutEndSession(true).
  bool Emitted(const QString& line) const { return recorder_.Lines().contains(line); }
  // Finds a main menu entry by its exact visible text and gives null when there is none. An entry
  // whose text changes at run time has to be fetched before the change and its pointer kept.
  QAction* MenuAction(const QString& text) const {
    for (QAction* action : app_->MainMenu()->actions()) {
      if (action->text() == text) return action;
    }
    return nullptr;
  }

  // Held by pointer so that TearDown can destroy the window at a chosen point between the
  // singletons, not when the fixture itself is destroyed.
  std::unique_ptr<Application> app_;
  SignalRecorder recorder_;
  LogCapture logs_;
};

// Each session event reaches the part of the session tab or the contacts tab that shows it.
TEST_F(MainWindowRelaysTest, SessionEventsReachTheTabs) {
  // The peer that most of the chat and file rows speak for. The rows capture it by reference,
  // which holds because they run inside this test body.
  const Json::Value ann = Parse(R"({"session_token":"t1","username":"Ann","email":"a@x.test"})");
  const struct {
    const char* name;
    std::function<void(Application&)> act;
    std::vector<std::string> logs;     // the window's line, then the tab's
    std::vector<QString> emitted;      // the window's signals that carry the effect on
  } rows[] = {
      {"microphone from the contacts tab",
       [](Application& w) { emit w.ContactTab()->OutActiveMicroOfLocalUserSignal(); },
       {"Application: active micro of local user"},
       {"OutSetAudioInputMuted(false,true)"}},
      {"chat message", [&](Application& w) { w.AddChatMessage(ann, Parse(R"({"m":1})"), true); },
       // The tab counts it for its badge and asks the window to refresh the badges.
       {"Application: adding a message in chat", "Application: refresh notification"}, {}},
      {"downloadable file",
       [&](Application& w) { w.AddDownloadableFile(ann, "k", "/p", "f", "txt", "text/plain", 3, false); },
       // Counted on the bars for the chat's unread messages, the badges refreshed.
       {"Application: adding a downloadable file in chat", "Application: refresh notification"},
       {}},
      {"upload to validate",
       [&](Application& w) { w.AddValidateUploadFile(ann, "k", "/p", "f", "txt", "text/plain", 3, false); },
       {"Application: adding a request for upload validation in chat"}, {}},
      {"read cancelled", [](Application& w) { w.AddReadFileCancel("k"); },
       {"Application: cancel reading a file"}, {}},
      {"write cancelled", [](Application& w) { w.AddWriteFileCancel("k"); },
       {"Application: cancel writing a file"}, {}},
      {"read error", [&](Application& w) { w.AddReadFileError(ann, "k", "denied"); },
       {"Application: error reading file in chat"}, {}},
      {"write error", [&](Application& w) { w.AddWriteFileError(ann, "k", "full"); },
       {"Application: error writing file in chat"}, {}},
      {"write progress", [&](Application& w) { w.AddWriteProcessValidate(ann, "k", 10); },
       {"Application: progress of writing a file in chat"}, {}},
      {"token owner", [](Application& w) { w.ChangeInputTokenOwner("t1", true); },
       {"Application: token changes owner"}, {}},
      {"privilege", [](Application& w) { w.ChangePrivileges("t1", "control"); },
       {"Application: change of privilege to control"}, {}},
      {"user name", [](Application& w) { w.ChangeUserName("t1", "Annie"); },
       {"Application: change of user name to Annie"}, {}},
      {"chat cleared", [](Application& w) { w.ClearChatMessage(); },
       {"Application: clearing the  chat"}, {}},
      {"ice statistics", [](Application& w) { w.EnablePeerIceStatistics("t1", true); },
       {"Application: enable peer t1 ice statistics: 1"}, {}},
      {"lost token", [](Application& w) { w.OldInputToken("t1"); },
       {"Application: assigning the user who loses the token"}, {}},
      {"network status", [](Application& w) { w.UpdateNetworkStatus("t1", Parse(R"({"q":2})")); },
       {"Application: update network status"}, {}},
      {"audio state", [](Application& w) { w.AudioInputState("t1", "unmuted"); },
       {"Application: state of audio unmuted"}, {}},
      {"local user name", [](Application& w) { w.InitUserNameLocalUser("Zoe"); },
       {"Application: initialization of the local user name Zoe"},
       {"OutInitUserNameLocalUser(\"Zoe\")"}},
      {"invitation removed from the contacts tab",
       [](Application& w) { emit w.ContactTab()->OutInvitationListRemoveSignal("tok"); },
       {"Application: deleting an invitation from the contact list"},
       {"InMessageInvitation({\"token\":\"tok\",\"type\":\"remove\"})"}},
      {"received files folder", [](Application& w) { emit w.InReceivedFilesPathSignal("/in"); },
       {"Application: receipt of the received file directory"}, {}},
  };
  // All rows run on the same window, so the log and the recorder are emptied before each one and a
  // line from an earlier row cannot satisfy a later one. The checks look for the expected lines
  // among whatever was captured; extra lines or a different order do not fail the row.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    logs_.Clear();
    recorder_.Clear();
    row.act(*app_);
    for (const auto& line : row.logs) EXPECT_TRUE(logs_.Has(line, kLogVerbose)) << line;
    for (const auto& line : row.emitted) EXPECT_TRUE(Emitted(line)) << line.toStdString();
  }
}

// A participant's name is logged, "none" when the peer left it out; the session tab counts them.
// The emoji buttons of both tabs open the desktop's emoji panel: its shortcut's two keys are
// pressed and released, four events on the display.
TEST_F(MainWindowRelaysTest, EmojiButtonsOfTheTabsOpenTheDesktopsPanel) {
  const std::vector<std::pair<const char*, std::function<void()>>> sources = {
      {"contacts tab", [&] { emit app_->ContactTab()->OutOpenEmojiPickerSignal(); }},
      {"session tab", [&] { emit app_->SessionTab()->OutOpenEmojiPickerSignal(); }},
  };
  for (const auto& [name, emitFrom] : sources) {
    SCOPED_TRACE(name);
    // The ledger is a singleton with a running total that earlier rows and tests may have raised,
    // so the row measures the difference across its own click.
    const uint64_t before = InjectionLedger::Instance().Recorded();
    emitFrom();
    EXPECT_EQ(InjectionLedger::Instance().Recorded() - before, 4u);
  }
}

TEST_F(MainWindowRelaysTest, RemoteUsersAreLoggedByNameAndCounted) {
  // A second recorder listens to the session tab itself, because the participant signal checked
  // below comes from the tab and not from the window.
  SignalRecorder tab;
  tab.RecordEverySignal(app_->SessionTab());
  app_->AddRemoteUser(Parse(R"({"session_token":"t1","email":"a@x.test"})"));
  EXPECT_TRUE(logs_.Has("Application: adding a remote user none", kLogVerbose));
  app_->AddRemoteUser(Parse(R"({"session_token":"t2","username":"Bob"})"));
  EXPECT_TRUE(logs_.Has("Application: adding a remote user Bob", kLogVerbose));
  EXPECT_EQ(app_->RemoteUsersCount(), 2);
  // The missing name reaches the tab as an empty string. The word "none" belongs to the log line
  // and is not passed on as a name.
  EXPECT_TRUE(tab.Lines().contains("OutParticipant(\"t1\",\"\",\"a@x.test\")"));
  app_->RemoveRemoteUser(Parse(R"({"session_token":"t2","username":"Bob"})"));
  EXPECT_TRUE(logs_.Has("Application: deleting a remote user Bob", kLogVerbose));
  // Removal works from the session token alone: t1 is removed here without a name or an email,
  // which brings the count from 2 through 1 to 0.
  app_->RemoveRemoteUser(Parse(R"({"session_token":"t1"})"));
  EXPECT_TRUE(logs_.Has("Application: deleting a remote user none", kLogVerbose));
  EXPECT_EQ(app_->RemoteUsersCount(), 0);
}

// Ending the hosted session tells the contact list first, then asks the core.
TEST_F(MainWindowRelaysTest, EndSessionTellsTheContactListThenTheCore) {
  emit app_->SessionTab()->OutEndSessionSignal(true);
  EXPECT_TRUE(logs_.Has("Application: end session and quit velnor is 1", kLogInfo));
  const QStringList lines = recorder_.Lines();
  // indexOf gives -1 for a line that was not recorded. The assertion below rules that out for the
  // contact message, and a missing OutEndSession would also fail, since -1 is not greater than a
  // valid index.
  const int contacts = lines.indexOf("OutContactMessage({\"action\":\"end_session_host\"})");
  const int end = lines.indexOf("OutEndSession(true)");
  ASSERT_GE(contacts, 0);
  EXPECT_GT(end, contacts);
}

// Walks through the audio failures the window can announce and the card each one raises. The
// resampler error picks its second sentence by role: "both" speaks of audio in general, "render"
// of output audio and "record" of input audio. "capture" is not among the roles with a text, so it
// must leave no card.
TEST_F(MainWindowRelaysTest, AudioNoticesByRole) {
  const QString resampler =
      QStringLiteral("Velnor failed to initialize an internal audio module. ");
  const struct {
    const char* name;
    std::function<void(Application&)> act;
    QString text;  // empty: no card
  } rows[] = {
      {"input device", [](Application& w) { w.AudioInputDeviceError(); },
       "Velnor failed to initialize the current audio input device. Audio input will be disabled."},
      {"output device", [](Application& w) { w.AudioOutputDeviceError(); },
       "Velnor failed to initialize the current audio output device. Audio output will be "
       "disabled."},
      {"input fallback", [](Application& w) { w.AudioInputDeviceFallbackedToSameAsSystem(); },
       "The current audio input device is unavailable. Audio input fell back to the system "
       "default."},
      {"output fallback", [](Application& w) { w.AudioOutputDeviceFallbackedToSameAsSystem(); },
       "The current audio output device is unavailable. Audio output fell back to the system "
       "default."},
      {"both", [](Application& w) { w.AudioResamplerInitError("both"); },
       resampler + "Audio will be discarded from the session record."},
      {"render", [](Application& w) { w.AudioResamplerInitError("render"); },
       resampler + "Output audio will be discarded from the session record."},
      {"record", [](Application& w) { w.AudioResamplerInitError("record"); },
       resampler + "Input audio will be discarded from the session record."},
      {"capture", [](Application& w) { w.AudioResamplerInitError("capture"); }, QString()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this the previous row's card would still be on screen. The "capture" row, which
    // expects none, would then find the one raised for "record".
    NotificationManager::Instance()->CloseNotification();
    row.act(*app_);
    const Card card = CurrentCard();
    // The row ends here because there is no card to inspect, and the Attention check below
    // dereferences the current notification.
    if (row.text.isEmpty()) {
      EXPECT_EQ(NotificationManager::Instance()->CurrentNotification(), nullptr);
      continue;
    }
    EXPECT_EQ(card.title, "Audio error");
    // The longer sentences may not fit on the card, so a cut message is accepted as long as it is
    // a true beginning of the expected text.
    EXPECT_TRUE(ShowsText(card.message, row.text)) << card.message.toStdString();
    EXPECT_FALSE(NotificationManager::Instance()->CurrentNotification()->Attention());
  }
}

// A notice that is not forced shows only while the window is out of sight.
TEST_F(MainWindowRelaysTest, NoticesFromTheCoreRespectTheWindowsVisibility) {
  // The expected result is "always or not shown". Of the four combinations, the visible window
  // with an unforced notice is the one that yields no card.
  const struct {
    bool shown;
    bool always;
    bool card;
  } rows[] = {{true, false, false}, {true, true, true}, {false, false, true}, {false, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.shown) + std::to_string(row.always));
    NotificationManager::Instance()->CloseNotification();
    // The visible case waits until the window is exposed, so the notice is judged against a window
    // that is really on screen and not one that has merely been asked to show.
    if (row.shown) {
      ASSERT_TRUE(testsupport::WaitExposed(app_.get()));
    } else {
      app_->hide();
    }
    app_->InShowNotification("Recording", "<b>saved</b>", row.always);
    const Card card = CurrentCard();
    // An empty message stands for no card here, which works because the notice sent above has a
    // message that is not empty.
    EXPECT_EQ(!card.message.isEmpty(), row.card);
    if (row.card) {
      EXPECT_EQ(card.title, "Recording");
      // The label's text comes back with its tags, so the markup passed in is expected unchanged.
      EXPECT_EQ(card.message, "<b>saved</b>");
    }
  }
}

// Values announced before the dialog exists are kept and handed to it when it is built; the
// configuration is replayed once, and a second opening only changes the tab.
TEST_F(MainWindowRelaysTest, SettingsDialogIsBuiltOnceWithWhatWasAnnounced) {
  // Puts two settings of its own into the configuration, so the replay into the dialog has
  // something to hand over even when nothing else has been stored.
  for (const char* key : {"first", "second"}) {
    Json::Value record(Json::objectValue);
    record["configuration_type"] = "relays_test";
    record["configuration_key"] = key;
    record["configuration_value"] = 1;
    ConfigManager::Instance()->ApplySetting(record);
  }
  // The expected number is computed, not written down, because the configuration is a singleton
  // that may hold settings from elsewhere. Members are summed over the sections that are objects:
  // one section with "first" and "second" adds 2, and a top-level value that is not an object adds
  // nothing.
  int settings = 0;
  const Json::Value document = ConfigManager::Instance()->Configuration();
  for (const auto& section : document.getMemberNames()) {
    if (document[section].isObject()) settings += static_cast<int>(document[section].size());
  }
  const std::string replayed =
      "Application: the settings dialog was handed " + std::to_string(settings) + " settings";

  const QMap<QString, QString> inputs{{"in1", "Microphone"}};
  const QMap<QString, QString> outputs{{"out1", "Speakers"}};
  // These four signals arrive while no dialog exists. The window has to store the values that
  // matter later, and must not build the dialog just to deliver them.
  emit app_->InAudioDevicesSignal(inputs, outputs, true);
  emit app_->InSetVuMeterAudioInputDeviceSignal("in1", "Microphone", false);
  emit app_->InSentryCanBeEnabledSignal(true);
  emit app_->InInputVuMeterSignal(0.5f);
  // Looks for the dialog with findChild because calling SettingsDialog() would build it and defeat
  // the check.
  EXPECT_EQ(app_->findChild<ConfigurationDialog*>(), nullptr);
  EXPECT_FALSE(logs_.HasPrefix("ConfigurationDialog:"));

  // The first opening does three things that are checked in turn: it builds the dialog, replays
  // the configuration in one pass and shows the general tab.
  app_->ConfigurationDialogShow();
  EXPECT_EQ(logs_.Count(kBuildDialog, kLogInfo), 1);
  EXPECT_TRUE(logs_.Has("Application: show settings dialog", kLogVerbose));
  EXPECT_EQ(logs_.Count(replayed), 1);
  ConfigurationDialog* dialog = app_->SettingsDialog();
  // The device lists announced before the dialog existed reach its audio page.
  for (const auto& [list, name] : {std::pair{"audio_input", "Microphone"},
                                   std::pair{"audio_output", "Speakers"}}) {
    // The boxes are found by object name. The device name is matched as a part of the entry, so an
    // entry with extra text around it still counts.
    auto* box = dialog->findChild<QComboBox*>(list);
    ASSERT_NE(box, nullptr) << list;
    EXPECT_GE(box->findText(name, Qt::MatchContains), 0) << list;
  }
  // Remote desktop allowed (the kept value): the section's controls are there.
  EXPECT_FALSE(dialog->findChild<QPushButton*>("set_password")->isHidden());
  // Crash reports can be enabled: the advanced page offers its box.
  EXPECT_FALSE(dialog->findChild<QCheckBox*>("sentry")->isHidden());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->CurrentTab(), ConfigurationDialog::kGeneral);

  // The log is emptied so that a second construction or a second replay would show up as a new
  // line. The pointer comparison and the child count confirm that the same single dialog is
  // reused.
  logs_.Clear();
  app_->ConfigurationDialogShowVideo();
  EXPECT_EQ(app_->SettingsDialog(), dialog);
  EXPECT_EQ(app_->findChildren<ConfigurationDialog*>().size(), 1);
  EXPECT_FALSE(logs_.Has(kBuildDialog));
  EXPECT_FALSE(logs_.HasPrefix("Application: the settings dialog was handed"));
  EXPECT_TRUE(logs_.Has("Application: show settings dialog, video tab", kLogVerbose));
  EXPECT_EQ(dialog->CurrentTab(), ConfigurationDialog::kVideo);

  // Once it exists, values go straight to it.
  emit app_->InAudioDevicesSignal(QMap<QString, QString>{{"in2", "Headset"}},
                                  QMap<QString, QString>(), false);
  EXPECT_GE(dialog->findChild<QComboBox*>("audio_input")->findText("Headset", Qt::MatchContains),
            0);
  dialog->close();
}

TEST_F(MainWindowRelaysTest, SettingsDialogWithoutAnnouncedDevicesGetsNone) {
  // The accessor builds the dialog on demand without showing it. Nothing was announced beforehand,
  // so the crash report box keeps its hidden default.
  app_->SettingsDialog();
  EXPECT_EQ(logs_.Count(kBuildDialog, kLogInfo), 1);
  EXPECT_TRUE(app_->SettingsDialog()->findChild<QCheckBox*>("sentry")->isHidden());
  EXPECT_FALSE(app_->SettingsDialog()->isVisible());
}

TEST_F(MainWindowRelaysTest, SettingsDialogOpensOnTheAskedTab) {
  // The rows depend on their order. The last one opens the dialog without naming a tab and expects
  // video, because the row before it left the dialog there. A row inserted between them would
  // change that result.
  const struct {
    const char* name;
    std::function<void()> open;
    std::string log;
    int tab;
  } rows[] = {
      {"captions, from the news card", [&] { emit app_->News()->OpenCaptionsSignal(); },
       "Application: show settings dialog, captions tab", ConfigurationDialog::kCaptions},
      {"private apps", [&] { emit app_->News()->OpenPrivateAppsSignal(); },
       "Application: show settings dialog, private apps tab", ConfigurationDialog::kPrivateApps},
      {"advanced", [&] { emit app_->News()->OpenAiAppsSignal(); },
       "Application: show settings dialog, advanced tab", ConfigurationDialog::kAdvanced},
      {"video, from the session tab",
       [&] { emit app_->SessionTab()->OutShowVideoPreferencesSignal(); },
       "Application: show settings dialog, video tab", ConfigurationDialog::kVideo},
      {"the dialog's own choice, from the menu", [&] { MenuAction("Preferences")->trigger(); },
       "Application: show settings dialog", ConfigurationDialog::kVideo},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    logs_.Clear();
    row.open();
    EXPECT_TRUE(logs_.Has(row.log, kLogVerbose));
    EXPECT_TRUE(app_->SettingsDialog()->isVisible());
    EXPECT_EQ(app_->SettingsDialog()->CurrentTab(), row.tab);
  }
  // The last row left the dialog visible, so the check below shows that this call closed it.
  app_->ClosePreferencesWindow();
  EXPECT_TRUE(logs_.Has("Closing preferences window since we are swaping host->nc or nc->nc",
                        kLogInfo));
  EXPECT_FALSE(app_->SettingsDialog()->isVisible());
}

TEST_F(MainWindowRelaysTest, SettingsDialogSignalsLeaveThroughTheWindow) {
  // Building the dialog is enough to connect it. Its signals are emitted straight from the object,
  // without showing it or touching its controls, and must come out of the window with the same
  // arguments.
  ConfigurationDialog* dialog = app_->SettingsDialog();
  emit dialog->OutSaveLaunchAsServiceSignal(true, false);
  emit dialog->OutRestartApplicationSignal();
  emit dialog->OutChangePasswordSignal("p", "p");
  EXPECT_TRUE(Emitted("OutSaveLaunchAsService(true,false)"));
  EXPECT_TRUE(Emitted("OutRestartApplication()"));
  EXPECT_TRUE(Emitted("OutChangePassword(\"p\",\"p\")"));

  emit dialog->OutWebcamDeviceFallbackedToNone();
  EXPECT_EQ(CurrentCard().title, "Video device error");
  EXPECT_EQ(CurrentCard().message, "The current video device is unavailable.");

  // The dialog is shown first because it starts hidden, and the check that the device test hides
  // it would otherwise hold without any effect.
  dialog->Show();
  emit dialog->OutDeviceCheckSignal();
  EXPECT_FALSE(dialog->isVisible());
}

// A refused settings change is told by the dialog only when there is one.
TEST_F(MainWindowRelaysTest, ConfigManagerErrorReachesOnlyAnExistingDialog) {
  mainwindowtest::SeenBox seen;
  // With no dialog built, neither answer may open a message box. The same error signal is sent
  // again below once the dialog exists, and then a box is expected.
  emit app_->InConfigManagerErrorSignal();
  emit app_->InConfigManagerOkSignal();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  app_->SettingsDialog();
  // Armed before the signal is emitted, because the box is modal and something has to be waiting
  // to close it and note its title.
  mainwindowtest::CloseNextModalBox(&seen);
  emit app_->InConfigManagerErrorSignal();
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.title, "Configuration modification");
}

// The camera goes on only when the video settings name one; muting needs nothing.
TEST_F(MainWindowRelaysTest, WebcamUnmuteWithoutChosenCameraSendsNothing) {
  emit app_->SessionTab()->OutSetWebcamMutedSignal(false);
  // Confirms the precondition that no camera is chosen. This call also builds the dialog if
  // nothing has yet, so the count below shows one construction in total, whichever step caused it.
  EXPECT_FALSE(app_->SettingsDialog()->HasSelectedDevice());
  EXPECT_EQ(logs_.Count(kBuildDialog), 1);
  // The recorded lines are joined and searched for the signal's name alone, so the check fails
  // whatever argument the signal might have carried.
  EXPECT_FALSE(recorder_.Lines().join(' ').contains("OutSetWebcamMuted("));
  emit app_->SessionTab()->OutSetWebcamMutedSignal(true);
  EXPECT_TRUE(Emitted("OutSetWebcamMuted(true)"));
}

TEST_F(MainWindowRelaysTest, RemoteDesktopFlagIsKeptAndAnnounced) {
  // Sent before anything has asked for the dialog, so the window itself has to remember the value.
  // The flag is allowed by default, which is why the test starts by turning it off.
  app_->SetRemoteDesktopEnabled(false);
  EXPECT_TRUE(logs_.Has("Application: remote desktop is enabled 0", kLogVerbose));
  EXPECT_TRUE(Emitted("OutRemoteDesktopEnabled(false)"));
  // Built with the kept value, then handed the new one.
  auto* set = app_->SettingsDialog()->findChild<QPushButton*>("set_password");
  EXPECT_TRUE(set->isHidden());
  app_->SetRemoteDesktopEnabled(true);
  EXPECT_FALSE(set->isHidden());
}

// The account menu names its entry after the hosted service or the account dashboard.
TEST_F(MainWindowRelaysTest, AccountEntryFollowsSaasAndDashboard) {
  const struct {
    bool saas;
    bool dashboard;
    const char* entry;
  } rows[] = {{false, false, "Edit profile..."},
              {true, false, "Manage account..."},
              {false, true, "Manage account..."},
              {true, true, "Manage account..."}};
  // Either flag alone is enough for "Manage account...". The service flag is sent again after the
  // dashboard flag to try the other order: in the third row a late "false" must not turn the entry
  // back to "Edit profile..." while the dashboard is enabled.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entry);
    emit app_->InIsSaasSignal(row.saas);
    app_->SetAccountDashboardEnabled(row.dashboard);
    QAction* entry = StatusProfileWidget::Instance()->AccountMenu()->ManageAccountAction();
    EXPECT_EQ(entry->text(), row.entry);
    // The same answer whichever of the two arrives last.
    emit app_->InIsSaasSignal(row.saas);
    EXPECT_EQ(entry->text(), row.entry);
  }
  EXPECT_TRUE(logs_.Has("Application: is saas 1", kLogInfo));
  EXPECT_TRUE(logs_.Has("Application: account dashboard is enabled 1", kLogInfo));
}

// The menu page is built once; a second request while it is current keeps the page to go back
// to; Back leaves only the menu and the profile pages.
TEST_F(MainWindowRelaysTest, MenuPageKeepsThePageToGoBackTo) {
  QStackedWidget* pages = app_->Pages();
  pages->setCurrentWidget(app_->SignedInPanel());
  // The signed-in panel is not a page that Back leaves, so this call changes nothing.
  app_->Back();
  EXPECT_EQ(pages->currentWidget(), app_->SignedInPanel());

  // The first request builds the page, adds it at the end of the stack and notes the signed-in
  // panel as the page to return to.
  MenuWidget* menu = app_->ShowMenuPage();
  EXPECT_EQ(pages->currentWidget(), menu);
  // The menu is already current here. Had this call noted the current page again, the menu would
  // become its own return page and the back link below would lead nowhere.
  EXPECT_EQ(app_->ShowMenuPage(), menu);
  EXPECT_EQ(logs_.Count(kBuildMenu, kLogInfo), 1);
  EXPECT_EQ(pages->indexOf(menu), pages->count() - 1);
  emit menu->About()->BackLink()->Clicked();
  EXPECT_EQ(pages->currentWidget(), app_->SignedInPanel());

  // Each row gives the page Back is called from and the page expected afterwards. The menu row
  // sets the page directly, bypassing ShowMenuPage, so it goes back to the signed-in panel
  // remembered from the earlier request.
  const struct {
    const char* name;
    QWidget* from;
    QWidget* after;
  } rows[] = {{"sign-in pages", app_->Connection(), app_->Connection()},
              {"signed-in panel", app_->SignedInPanel(), app_->SignedInPanel()},
              {"profile page", app_->ProfilePage(), app_->SignedInPanel()},
              {"menu page", menu, app_->SignedInPanel()}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    pages->setCurrentWidget(row.from);
    app_->Back();
    EXPECT_EQ(pages->currentWidget(), row.after);
  }
}

TEST_F(MainWindowRelaysTest, MenuEntriesOpenTheirPages) {
  // Starts from a page other than the menu, so the first row shows that triggering an entry really
  // switches pages.
  app_->Pages()->setCurrentWidget(app_->SignedInPanel());
  const struct {
    const char* name;
    std::function<void()> act;
    int page;
  } rows[] = {
      {"report an issue", [&] { MenuAction("Report an issue")->trigger(); },
       MenuWidget::kReportIssue},
      {"remote desktop", [&] { app_->RemoteDesktopShow(); }, MenuWidget::kRemoteDesktop},
      {"update from the version notice", [&] { app_->UpdateShow(); }, MenuWidget::kUpdate},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.act();
    // Being on the menu page is asserted before its inner page is compared, since that number
    // alone says nothing about what the window shows.
    ASSERT_EQ(app_->Pages()->currentWidget(), app_->MenuPage());
    EXPECT_EQ(app_->MenuPage()->CurrentPage(), row.page);
  }
  EXPECT_TRUE(logs_.Has("Application: show report issue", kLogVerbose));
  EXPECT_TRUE(logs_.Has("Application: show update dialog", kLogVerbose));

  // The update notification brings the window up on the update page.
  app_->MenuPage()->ShowAboutWidget();
  // The menu was moved to its about page just before, because the last row had left it on the
  // update page and the final check would otherwise pass without the notification doing anything.
  emit app_->MenuPage()->OutNotificationUpdateSignal();
  EXPECT_TRUE(logs_.Has("Application: Showing update widget from notification", kLogInfo));
  EXPECT_TRUE(app_->isVisible());
  EXPECT_EQ(app_->MenuPage()->CurrentPage(), MenuWidget::kUpdate);
}

TEST_F(MainWindowRelaysTest, MenuPageSignalsAndIgnoredVersion) {
  // This emission is the first of the two recorded lines counted below. The second is the window
  // sending the same version again when it builds the menu page.
  emit app_->InIgnoreReleaseVersionSignal("9.9.1");
  MenuWidget* menu = app_->MenuPage();
  EXPECT_NE(app_->Pages()->currentWidget(), menu);  // built, not shown
  // The version ignored before the page existed reaches it when built.
  EXPECT_EQ(recorder_.Lines().count("InIgnoreReleaseVersion(\"9.9.1\")"), 2);

  // Records what the menu page itself receives, apart from the window's own signals. An empty
  // Json::Value is a JSON null, hence "null" in the expected line.
  SignalRecorder page;
  page.RecordEverySignal(menu);
  emit app_->InConnectionStatusSignal("relays_test_status", Json::Value());
  emit app_->InMessageContactSignal(Parse(R"({"a":1})"));
  EXPECT_TRUE(page.Lines().contains("InConnectionStatus(\"relays_test_status\",null)"));
  EXPECT_TRUE(page.Lines().contains("InMessageContact({\"a\":1})"));
  emit menu->OutJoinUserSignal(Parse(R"({"j":1})"));
  emit menu->OutIgnoreReleaseVersionSignal("9.9.2");
  EXPECT_TRUE(Emitted("OutJoinUser({\"j\":1})"));
  EXPECT_TRUE(Emitted("OutIgnoreReleaseVersion(\"9.9.2\")"));

  // Fetched by its initial text and kept, because both steps below rename the entry and a later
  // search for this text would find nothing.
  QAction* updates = MenuAction("Check for updates...");
  ASSERT_NE(updates, nullptr);
  app_->SquirrelUpdateIsAvailable();
  EXPECT_EQ(updates->text(), "An update is available");
  emit menu->NewUpdateAvailable("Update to 9.9.2");
  EXPECT_EQ(updates->text(), "Update to 9.9.2");
}

// The record page returns to the tab it replaced; over another page it keeps that page's return.
TEST_F(MainWindowRelaysTest, RecordingFinishedRemembersOnlyATab) {
  emit app_->InSessionRecordsPathSignal("/records");
  EXPECT_TRUE(logs_.Has("Application: receipt of the session records directory", kLogVerbose));
  // The record page is found by type and must exist already; the folder announced above is checked
  // directly on it.
  auto* record = app_->findChild<SessionRecordFinishedTabWidget*>();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->RecordsFolder(), "/records");

  QStackedWidget* tabs = app_->Tabs();
  // First case: the session tab is current, so the window notes it as the place to return to when
  // the record page takes over.
  tabs->setCurrentWidget(app_->SessionTab());
  app_->InShowSessionRecordingFinished();
  EXPECT_EQ(tabs->currentWidget(), record);
  EXPECT_TRUE(app_->isVisible());

  // Second case: the rating page is current and must not be noted. The return stays the session
  // tab from the first case, which is where Back leads below.
  tabs->setCurrentWidget(app_->Rating());
  app_->InShowSessionRecordingFinished();
  EXPECT_EQ(tabs->currentWidget(), record);
  emit record->Back();
  EXPECT_EQ(tabs->currentWidget(), app_->SessionTab());
}

TEST_F(MainWindowRelaysTest, SessionTabOpensAndClosesTheHub) {
  emit app_->SessionTab()->ShowVideoWindowSignal(true);
  // Opening the hub is awaited through the event loop, while closing it is checked straight after
  // the signal.
  ASSERT_TRUE(ProcessEventsUntil([&] { return app_->SessionTab()->HubShown(); }));
  EXPECT_TRUE(app_->Hub()->isVisible());
  emit app_->SessionTab()->ShowVideoWindowSignal(false);
  EXPECT_FALSE(app_->Hub()->isVisible());
  EXPECT_FALSE(app_->SessionTab()->HubShown());
}

TEST_F(MainWindowRelaysTest, FeedbackOpensOnlyAnHttpsAddress) {
  testsupport::FakeBrowser browser;
  // The value is copied into a string at once because setenv may invalidate the pointer from
  // getenv. Afterwards the pointer serves only as a flag for whether the variable was set at all.
  const char* saved = std::getenv("VELNOR_FEEDBACK_URL");
  const std::string before = saved ? saved : "";
  // The plain http address is tried first. If it were opened, it would stand in the browser's list
  // ahead of the https one and the exact comparison below would fail.
  setenv("VELNOR_FEEDBACK_URL", "http://feedback.example.test/", 1);
  MenuAction("Send feedback")->trigger();
  setenv("VELNOR_FEEDBACK_URL", "https://feedback.example.test/form", 1);
  MenuAction("Send feedback")->trigger();
  ASSERT_TRUE(browser.WaitForCount(1));
  EXPECT_EQ(browser.Opened(), std::vector<std::string>{"https://feedback.example.test/form"});
  // Puts the environment back for later tests in the same process. A variable that was unset is
  // removed again and not left as an empty string.
  if (saved) {
    setenv("VELNOR_FEEDBACK_URL", before.c_str(), 1);
  } else {
    unsetenv("VELNOR_FEEDBACK_URL");
  }
}

}  // namespace
