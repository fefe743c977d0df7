// The private chat window in process: presence, actions, invitations, the share actions on a
// running sharing model, and the history folder's names.

#include <sys/stat.h>

#include <QTextEdit>

#include <gtest/gtest.h>

#include "chat-list-test-support.h"
#include "gui/capture/sharing-model.h"
#include "gui/chat/chat-send-zone.h"
#include "gui/chat/contact-chat-widget.h"
#include "gui/session/split-share-button.h"
#include "gui/toolkit/contact-status-widget.h"
#include "gui/app/presence-state.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/push-button.h"
#include "support/log-capture.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/test-env.h"

namespace chatlisttest {
namespace {

// Drives one private chat window in process through its public calls and checks what its widgets
// show, which signals it emits and which history folders it accepts. The signed-in account lives
// in the PresenceState singleton, which outlasts a single test, so the tests sign in again,
// directly or through the window helper, before they rely on it. Signals are recorded as lines of
// text from the moment a recorder is attached, and the tests compare their order, number or
// wording.
void SignInAs(const std::string& email) {
  Json::Value user(Json::objectValue);
  user["email"] = email;
  user["username"] = "Me";
  user["uid"] = "uid-me";
  PresenceState::Instance()->InConnectionStatus("user_data", user);
}

// Leaves the window in a known start state: signed in, contact set, connection "disconnected". The
// conversation key is the two uids joined, the contact's first. The user is signed in before the
// window is built on the presence state.
std::unique_ptr<ContactChatWidget> Window() {
  App();
  SignInAs("me@example.com");
  auto window = std::make_unique<ContactChatWidget>(PresenceState::Instance());
  window->SetContactUid("uid-ann");
  window->SetOwnUid("uid-me");
  window->SetConversationKey("uid-annuid-me");
  window->SetConnectionStatus("disconnected");
  window->SetContactEmail("ann@example.com");
  window->SetContactName("Ann");
  return window;
}

// Only the two invitation states lock the editor; an offline contact can still be written to. A
// status outside the known names, like "Something", counts as online.
TEST(ContactChatWidget, PresenceDecidesTheDotTheBadgeTheEditorAndDelivery) {
  auto window = Window();
  struct Case {
    const char* status;
    bool online;
    bool editor;
    bool badge;
  } cases[] = {
      {"Available", true, true, false}, {"Busy", true, true, false},
      {"Away", true, true, false},      {"InCall", true, true, false},
      {"Offline", false, true, false},  {"Invisible", false, true, false},
      {"", false, true, false},  // the list passes the empty text for offline contacts
      {"Pending", false, false, true},  {"Approval", false, false, true},
      {"Something", true, true, false},
  };
  // One window runs through the rows in order, so a row also checks that the status before it
  // leaves nothing behind: "Something" follows "Approval" and must enable the editor and hide the
  // badge again.
  for (const Case& each : cases) {
    window->SetUserStatus(each.status);
    EXPECT_EQ(window->ContactOnline(), each.online) << each.status;
    EXPECT_EQ(window->Editor()->findChild<QTextEdit*>()->isEnabled(), each.editor) << each.status;
    // The window is never shown here, so isVisible() would be false for every child. isHidden()
    // tells whether the badge itself was hidden.
    EXPECT_EQ(!window->RelationBadge()->isHidden(), each.badge) << each.status;
    if (each.badge) {
      EXPECT_EQ(window->RelationBadge()->Text(), "Invited");
    }
  }
}

TEST(ContactChatWidget, AContactComingOnlineStartsDeliveryOfTheQueue) {
  auto window = Window();
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(window.get());
  window->SetUserStatus("Invisible");
  window->SendMessageChatContact("queued", false);
  // The counts below mean something only if the message really waits in the queue, hence the
  // assertion that ends the test.
  ASSERT_EQ(window->OutgoingQueue().size(), 1u);
  EXPECT_TRUE(recorder.Lines().filter("chat_contact_connect").isEmpty());
  window->SetUserStatus("Away");
  // The recorder is not cleared between steps, so this counts the requests since it was attached.
  // The same 1 after "Busy" therefore means that nothing was added.
  EXPECT_EQ(recorder.Lines().filter("chat_contact_connect").size(), 1);
  // Still online: no second request.
  window->SetUserStatus("Busy");
  EXPECT_EQ(recorder.Lines().filter("chat_contact_connect").size(), 1);
}

TEST(ContactChatWidget, ActionsFollowTheirFlags) {
  auto window = Window();
  Json::Value actions(Json::objectValue);
  actions["start_session_visible"] = true;
  actions["join_session_request_visible"] = "yes";  // not a boolean: false
  window->SetActionsVisibility(actions);
  EXPECT_FALSE(window->ShareButton()->isHidden());
  QList<PushButton*> buttons = window->findChildren<PushButton*>();
  int shown = 0;
  // Buttons without text are left out of the count. None with text may show, since one flag is not
  // a boolean and the other flags are absent.
  for (PushButton* button : buttons) shown += !button->isHidden() && button->text() != "";
  EXPECT_EQ(shown, 0);
  // A null value holds no flags, and a missing flag hides its action instead of leaving it as it
  // was: the share button turned on above disappears.
  window->SetActionsVisibility(Json::Value());
  EXPECT_TRUE(window->ShareButton()->isHidden());
}

TEST(ContactChatWidget, InvitationsDescribeTheContactTheUserAndTheShare) {
  auto window = Window();
  // Set before the invitation, whose "share" member is filled from it. The join request below
  // carries no "share" even though a share is set.
  PresenceState::Instance()->SetSharingTitle("Desktop", Json::Value("Screen 1"), "icon-text");
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(window.get());
  window->AddToSession();
  window->JoinSessionRequestWithContact();
  // The icon is the picture the presence state keeps for the share.
  const QString icon = PresenceState::Instance()->SharingIcon();
  // Comparing the whole list also fixes the order of the two signals and rules out any extra one.
  EXPECT_EQ(recorder.Lines(),
            QStringList({R"(OutInviteContact({"action":"invite_contact","email":"ann@example.com",)"
                         R"("sender_email":"me@example.com","sender_uid":"uid-me","sender_username":"Me",)"
                         R"("share":{"grab_mode":"Desktop","icon_sharing":")" + icon + R"(","title":"Screen 1"},)"
                         R"("uid":"uid-ann","username":"Ann"}))",
                         R"(OutInviteContact({"action":"join_session_request","email":"ann@example.com",)"
                         R"("sender_email":"me@example.com","sender_uid":"uid-me","sender_username":"Me",)"
                         R"("uid":"uid-ann","username":"Ann"}))"}));
}

TEST(ContactChatWidget, ShareActionsSwitchTheRunningModelBeforeTheInvitation) {
  auto window = Window();
  // The model tells the core what is shared.
  testsupport::RecordingPipe core("Velnor_Service_CP");
  // The pipe is served before the model starts, so the model finds its receiver in place.
  core.Serve();
  SharedResourceManager model;
  ASSERT_TRUE(model.Start());
  window->SetSharedResourceManager(&model);
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(window.get());
  // Each returns only once the model's worker has handled its command (sync).
  window->StartAudioShareWithContact();
  window->StartScreenShareWithContact(0);
  window->StartScreenAreaShareWithContact(0, QRect(10, 10, 200, 100));
  window->StartWindowShareWithContact(12345);
  const QStringList lines = recorder.Lines();
  // Four calls give five lines: the microphone signal first, then four invitations. The assertion
  // also guards the indexing below.
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0], "OutActiveMicroOfLocalUser()");
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(lines[i].startsWith(R"(OutInviteContact({"action":"invite_contact")"));
  model.StopWorker();
}

TEST(ContactChatWidget, HistoryFolderNamesThatCannotBeOneFolderAreRefused) {
  App();
  // The email becomes a folder name: an empty one or "." would mean the root itself, ".." its
  // parent, and a separator of either kind could make two components.
  for (const char* email : {"", ".", "..", "a/b@example.com", "a\\b@example.com"}) {
    SignInAs(email);
    EXPECT_TRUE(ContactChatWidget::HistoryDirectory(PresenceState::Instance()->Email(), true).isEmpty()) << email;
  }
  SignInAs("me@example.com");
  // The test creates no folder itself, yet stat must find this one below, so the call has to leave
  // it on disk and not merely name it.
  const QString folder = ContactChatWidget::HistoryDirectory(PresenceState::Instance()->Email(), true);
  EXPECT_EQ(folder.toStdString(), testsupport::Dirs().data + "/Velnor/ChatHistory/me@example.com");
  for (const char* contact : {"", ".", "..", "../me@example.com", "x\\y"}) {
    EXPECT_FALSE(ContactChatWidget::HasLocalHistory(PresenceState::Instance()->Email(), contact)) << contact;
    EXPECT_FALSE(ContactChatWidget::HasPendingMessages(PresenceState::Instance()->Email(), contact)) << contact;
  }
  // The root and the account's folder are the user's alone.
  for (const std::string& path : {testsupport::Dirs().data + "/Velnor/ChatHistory", folder.toStdString()}) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type bits from st_mode; 0700 leaves read, write and search to the
    // owner and nothing to group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << path;
  }
}

}  // namespace
}  // namespace chatlisttest
