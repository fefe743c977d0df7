// The session's pending invitations: the single-invitation answer, removal by token, the counts
// the session tab follows, and the invite link copied to the clipboard or written to a file.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

#include "contacts-test-support.h"
#include "gui/app/presence-state.h"
#include "gui/contacts/invitation-list-widget.h"
#include "gui/toolkit/labels.h"
#include <QAction>
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/notification-widget.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/signal-recorder.h"
#include "support/test-env.h"
#include "support/widget-app.h"

namespace {

using testsupport::Dirs;
using testsupport::LogCapture;
using testsupport::Parse;

// Reads through the stream buffer, so line breaks and a missing final newline are kept as they
// are. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The text of the notification now on show, found through the child label's object name "message";
// empty when there is no card or no such label.
QString ShownMessage() {
  NotificationWidget* card = NotificationManager::Instance()->CurrentNotification();
  if (!card) return {};
  auto* message = card->findChild<QLabel*>(QStringLiteral("message"));
  return message ? message->text() : QString();
}

// A display of its own: the clipboard is the X server's, shared with every test run beside it.
class InvitationListTest : public contactstest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    // A skip or a failed assertion in the base SetUp only leaves that function, so it is checked
    // again here before any widget is made without an application.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(testsupport::App(), nullptr);
    mainWindowHolder_ = std::make_unique<QWidget>();
    list_ = std::make_unique<InvitationListWidget>();
    // The presence state is one instance that outlives a test. Without this reset, the user count
    // of 1 left by the test for a joined user would suppress the session tab signal in a later
    // one.
    PresenceState::Instance()->SetUsersCount(0);
    PresenceState::Instance()->SetInvitationsCount(0);
    NotificationManager::Instance()->Init(mainWindowHolder_.get());
    // A known text in the clipboard lets the tests tell "left alone" from "overwritten".
    QGuiApplication::clipboard()->setText("before");
  }
  // The manager goes first, while the widget it was given in Init still exists: the fixture's
  // members are destroyed only after TearDown.
  void TearDown() override { NotificationManager::DeleteInstance(); }

  std::unique_ptr<QWidget> mainWindowHolder_;
  // Made in SetUp, once the application exists.
  std::unique_ptr<InvitationListWidget> list_;
};

// Each row sends one message to the same list, so a row's expectation depends on those above it.
// For example, c1 and then e1 give a count of 2 and no single invitation; removing c1 leaves e1,
// which takes its address as its username.
TEST_F(InvitationListTest, SingleInvitationFollowsAddsAndRemovals) {
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(list_.get());
  const struct {
    const char* message;
    const char* single;  // GetSingleInvitation as JSON text, "null" for none
    int count;
  } rows[] = {
      {R"({"type":"invitation_contact","token":"c1","username":"Ann","email":"ann@example.com"})",
       R"({"email":"ann@example.com","token":"c1","type":"invitation_contact","username":"Ann"})",
       1},
      // The same token again keeps the first one's values.
      {R"({"type":"invitation_contact","token":"c1","username":"Other"})",
       R"({"email":"ann@example.com","token":"c1","type":"invitation_contact","username":"Ann"})",
       1},
      {R"({"type":"invitation_email","token":"e1","email":"bob@example.com"})", "null", 2},
      {R"({"type":"remove","token":"c1"})",
       R"({"email":"bob@example.com","token":"e1","type":"invitation_email","username":"bob@example.com"})",
       1},
      {R"({"type":"remove","token":"unknown"})",
       R"({"email":"bob@example.com","token":"e1","type":"invitation_email","username":"bob@example.com"})",
       1},
      {R"({"type":"remove","token":"e1"})", "null", 0},
      {R"({"type":"invitation_url","token":"u1","url":"https://example.com/s/1"})",
       R"({"email":"","token":"u1","type":"invitation_url","username":"Public URL"})", 1},
      {R"({"type":"something_else","token":"x"})",
       R"({"email":"","token":"u1","type":"invitation_url","username":"Public URL"})", 1},
      {R"({"type":["invitation_email"],"token":"x"})",
       R"({"email":"","token":"u1","type":"invitation_url","username":"Public URL"})", 1},
      {R"("not an object")",
       R"({"email":"","token":"u1","type":"invitation_url","username":"Public URL"})", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    list_->InMessageInvitation(Parse(row.message));
    // Parsed values are compared, not texts, so the order of keys does not matter; "null" stands
    // for a list with no invitation or with more than one.
    EXPECT_EQ(list_->GetSingleInvitation(), Parse(row.single));
    EXPECT_EQ(list_->Count(), row.count);
    // The shared count must follow after every message, the ignored ones included: an unknown
    // type, a type that is not a string and a message that is not an object leave it at 1.
    EXPECT_EQ(PresenceState::Instance()->InvitationsCount(), row.count);
  }
  // Each add that leaves exactly one invitation while nobody has joined brings the session tab
  // forward: the first, its repeat, and the link invitation into the emptied list.
  EXPECT_EQ(recorder.Lines().count("OutShowSessionTab()"), 3);
}

// A message without a token counts as one with an empty token. Both adding and removing refuse it
// with an error in the log, and the list stays empty.
TEST_F(InvitationListTest, EmptyTokensAreRefusedAndLogged) {
  LogCapture logs;
  list_->InMessageInvitation(Parse(R"({"type":"invitation_email","email":"a@b.c"})"));
  list_->InMessageInvitation(Parse(R"({"type":"remove"})"));
  EXPECT_EQ(list_->Count(), 0);
  EXPECT_TRUE(logs.Has("Invitation list: add item failed.", kLogError));
  EXPECT_TRUE(logs.Has("Invitation list: remove item failed.", kLogError));
}

TEST_F(InvitationListTest, NoShowTabSignalOnceSomeoneHasJoined) {
  // One user has joined, so the first invitation, which with a count of 0 would bring the session
  // tab forward, must send no signal at all.
  PresenceState::Instance()->SetUsersCount(1);
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(list_.get());
  list_->InMessageInvitation(Parse(R"({"type":"invitation_email","token":"e1","email":"a@b.c"})"));
  EXPECT_TRUE(recorder.Lines().isEmpty());
}

TEST_F(InvitationListTest, WithoutALinkInvitationTheCallerMakesTheLink) {
  list_->InMessageInvitation(Parse(R"({"type":"invitation_email","token":"e1","email":"a@b.c"})"));
  const std::string path = Dirs().root + "/link.txt";
  // True means that the list holds no link and the caller has to have one made. An empty path asks
  // for the clipboard, any other for a file; here neither may be touched.
  EXPECT_TRUE(list_->CopyOrSaveUrlInvitation(QString()));
  EXPECT_TRUE(list_->CopyOrSaveUrlInvitation(QString::fromStdString(path)));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(InvitationListTest, TheLinkGoesToTheClipboardOrIntoTheFile) {
  list_->InMessageInvitation(
      Parse(R"({"type":"invitation_url","token":"u1","url":"https://example.com/s/1"})"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");  // no "clipboard_set"
  // False means that the request was dealt with here and the caller need not make a link.
  EXPECT_FALSE(list_->CopyOrSaveUrlInvitation(QString()));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://example.com/s/1");
  EXPECT_EQ(ShownMessage(), "An invite link has been copied to your clipboard.");

  QGuiApplication::clipboard()->setText("before");
  const std::string path = Dirs().root + "/link.txt";
  // The old content has 24 characters and the link 23, so a write that did not cut the file would
  // leave one old character at its end. The temporary stream closes at the end of the statement,
  // before the list writes.
  std::ofstream(path) << "older and longer content";
  EXPECT_FALSE(list_->CopyOrSaveUrlInvitation(QString::fromStdString(path)));
  EXPECT_EQ(ReadFile(path), "https://example.com/s/1");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(InvitationListTest, AFileThatCannotBeWrittenIsLoggedAndNeverFollowed) {
  list_->InMessageInvitation(
      Parse(R"({"type":"invitation_url","token":"u1","url":"https://example.com/s/1"})"));
  const std::string target = Dirs().root + "/target.txt";
  std::ofstream(target) << "kept";
  const std::string link = Dirs().root + "/link-to-target.txt";
  // The first argument is the file pointed to, the second the link itself. Writing through the
  // link would change target.txt, which is checked after the loop.
  std::filesystem::create_symlink(target, link);
  const std::string missing = Dirs().root + "/no-such-folder/link.txt";
  for (const std::string& path : {link, missing}) {
    SCOPED_TRACE(path);
    // A fresh capture for each path, so the message logged for the first cannot satisfy the check
    // for the second. The result is still false: a link exists, only the saving failed.
    LogCapture logs;
    EXPECT_FALSE(list_->CopyOrSaveUrlInvitation(QString::fromStdString(path)));
    EXPECT_TRUE(logs.Has("Need to create URL invitation : could not save file " + path, kLogError));
  }
  EXPECT_EQ(ReadFile(target), "kept");
  // The missing folder is not created on the way either.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(InvitationListTest, ClipboardSetCopiesTheLinkAsItArrives) {
  // The same message as in the tests above but with "clipboard_set", which copies the link on
  // arrival, with no call to CopyOrSaveUrlInvitation.
  list_->InMessageInvitation(Parse(
      R"({"type":"invitation_url","token":"u1","url":"https://example.com/s/2","clipboard_set":true})"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://example.com/s/2");
  EXPECT_EQ(ShownMessage(), "An invite link has been copied to your clipboard.");
  // A link invitation is kept, not shown.
  ASSERT_NE(list_->Row(0), nullptr);
  EXPECT_TRUE(list_->Row(0)->isHidden());
  EXPECT_EQ(list_->Row(0)->DisplayName(), "Public URL");
}

TEST_F(InvitationListTest, NamesAreShownAsPlainText) {
  list_->InMessageInvitation(
      Parse(R"({"type":"invitation_contact","token":"c1","username":"<b>Ann</b>"})"));
  ASSERT_NE(list_->Row(0), nullptr);
  auto* name = list_->Row(0)->findChild<ElidedLabel*>();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "<b>Ann</b>");
  // The row has several labels, so all are searched for one that says "Pending" and is plain text;
  // both must hold for the same label.
  bool pending = false;
  for (QLabel* label : list_->Row(0)->findChildren<QLabel*>()) {
    pending |= label->text() == "Pending" && label->textFormat() == Qt::PlainText;
  }
  EXPECT_TRUE(pending);
}

// Contacts first, then e-mails, then the link; by name within a group, a new row before an
// equal name.
TEST_F(InvitationListTest, RowsAreGroupedByTypeThenOrderedByName) {
  // The messages arrive out of order on purpose. Among the e-mails "B" comes before "a", since
  // names compare by character code and capitals are lower; e3 arrives after e2 with the same name
  // "a" and so stands before it.
  const char* messages[] = {
      R"({"type":"invitation_email","token":"e1","email":"b"})",
      R"({"type":"invitation_url","token":"u1","url":"https://example.com/s/1"})",
      R"({"type":"invitation_contact","token":"c1","username":"Zed"})",
      R"({"type":"invitation_email","token":"e2","email":"a"})",
      R"({"type":"invitation_email","token":"e3","email":"a"})",
      R"({"type":"invitation_contact","token":"c2","username":"Ann"})",
      R"({"type":"invitation_email","token":"e4","email":"B"})",
  };
  for (const char* message : messages) list_->InMessageInvitation(Parse(message));
  QStringList tokens;
  for (int i = 0; i < list_->Count(); ++i) tokens.append(list_->Row(i)->Token());
  EXPECT_EQ(tokens, (QStringList{"c2", "c1", "e4", "e3", "e2", "e1", "u1"}));
}

TEST_F(InvitationListTest, CancelInviteSendsByTypeAndKeepsTheRow) {
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(list_.get());
  list_->InMessageInvitation(Parse(R"({"type":"invitation_contact","token":"c1","username":"Ann"})"));
  list_->InMessageInvitation(Parse(R"({"type":"invitation_email","token":"e1","email":"a@b.c"})"));
  list_->InMessageInvitation(Parse(R"({"type":"invitation_url","token":"u1","url":"https://x/1"})"));
  // Drops what the adds themselves sent, such as the session tab signal of the first one, so that
  // the signals counted below come from cancelling alone.
  recorder.Clear();
  EXPECT_FALSE(list_->Row(0)->CopyAction()->isVisible());
  EXPECT_TRUE(list_->Row(2)->CopyAction()->isVisible());
  // The rows stand as contact, e-mail, link. The contact is cancelled by a JSON message with an
  // action, the other two by a signal that carries only the token.
  for (int i = 0; i < 3; ++i) list_->Row(i)->CancelAction()->trigger();
  ASSERT_EQ(recorder.Signals().size(), 3);
  EXPECT_EQ(recorder.Signals()[0].arguments[0].value<Json::Value>(),
            Parse(R"({"action":"cancel_contact_invitation","token":"c1"})"));
  EXPECT_EQ(recorder.Lines().mid(1), (QStringList{R"(OutRemoveInvitation("e1"))",
                                                  R"(OutRemoveInvitation("u1"))"}));
  // Cancelling only sends the request. A row leaves the list when a "remove" message with its
  // token comes in, as the first test shows.
  EXPECT_EQ(list_->Count(), 3);
  list_->Row(2)->CopyAction()->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://x/1");
}

TEST_F(InvitationListTest, AFailedWriteTruncatesNothing) {
  list_->InMessageInvitation(
      Parse(R"({"type":"invitation_url","token":"u1","url":"https://example.com/s/1"})"));
  // The path names an existing folder, which cannot be written as a file. The file inside serves
  // as a witness: its content must survive, and it must remain the only entry.
  const std::string folder = Dirs().root + "/a-folder";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/inside.txt") << "kept";
  LogCapture logs;
  EXPECT_FALSE(list_->CopyOrSaveUrlInvitation(QString::fromStdString(folder)));
  EXPECT_TRUE(logs.Has("Need to create URL invitation : could not save file " + folder, kLogError));
  EXPECT_EQ(ReadFile(folder + "/inside.txt"), "kept");
  // Nothing of the attempt is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dirs().root + "/a-folder"),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
