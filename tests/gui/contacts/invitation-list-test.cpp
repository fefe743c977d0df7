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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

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
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(testsupport::App(), nullptr);
    mainWindowHolder_ = std::make_unique<QWidget>();
    list_ = std::make_unique<InvitationListWidget>();
    PresenceState::Instance()->SetUsersCount(0);
    PresenceState::Instance()->SetInvitationsCount(0);
    NotificationManager::Instance()->Init(mainWindowHolder_.get());
    QGuiApplication::clipboard()->setText("before");
  }
  void TearDown() override { NotificationManager::DeleteInstance(); }

  std::unique_ptr<QWidget> mainWindowHolder_;
  // Made in SetUp, once the application exists.
  std::unique_ptr<InvitationListWidget> list_;
};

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
    EXPECT_EQ(list_->GetSingleInvitation(), Parse(row.single));
    EXPECT_EQ(list_->Count(), row.count);
    EXPECT_EQ(PresenceState::Instance()->InvitationsCount(), row.count);
  }
  // Each add that leaves exactly one invitation while nobody has joined brings the session tab
  // forward: the first, its repeat, and the link invitation into the emptied list.
  EXPECT_EQ(recorder.Lines().count("OutShowSessionTab()"), 3);
}

TEST_F(InvitationListTest, EmptyTokensAreRefusedAndLogged) {
  LogCapture logs;
  list_->InMessageInvitation(Parse(R"({"type":"invitation_email","email":"a@b.c"})"));
  list_->InMessageInvitation(Parse(R"({"type":"remove"})"));
  EXPECT_EQ(list_->Count(), 0);
  EXPECT_TRUE(logs.Has("Invitation list: add item failed.", kLogError));
  EXPECT_TRUE(logs.Has("Invitation list: remove item failed.", kLogError));
}

TEST_F(InvitationListTest, NoShowTabSignalOnceSomeoneHasJoined) {
  PresenceState::Instance()->SetUsersCount(1);
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(list_.get());
  list_->InMessageInvitation(Parse(R"({"type":"invitation_email","token":"e1","email":"a@b.c"})"));
  EXPECT_TRUE(recorder.Lines().isEmpty());
}

TEST_F(InvitationListTest, WithoutALinkInvitationTheCallerMakesTheLink) {
  list_->InMessageInvitation(Parse(R"({"type":"invitation_email","token":"e1","email":"a@b.c"})"));
  const std::string path = Dirs().root + "/link.txt";
  EXPECT_TRUE(list_->SendInvitationUrl(QString()));
  EXPECT_TRUE(list_->SendInvitationUrl(QString::fromStdString(path)));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(InvitationListTest, TheLinkGoesToTheClipboardOrIntoTheFile) {
  list_->InMessageInvitation(
      Parse(R"({"type":"invitation_url","token":"u1","url":"https://example.com/s/1"})"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");  // no "clipboard_set"
  EXPECT_FALSE(list_->SendInvitationUrl(QString()));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://example.com/s/1");
  EXPECT_EQ(ShownMessage(), "An invite link has been copied to your clipboard.");

  QGuiApplication::clipboard()->setText("before");
  const std::string path = Dirs().root + "/link.txt";
  std::ofstream(path) << "older and longer content";
  EXPECT_FALSE(list_->SendInvitationUrl(QString::fromStdString(path)));
  EXPECT_EQ(ReadFile(path), "https://example.com/s/1");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(InvitationListTest, AFileThatCannotBeWrittenIsLoggedAndNeverFollowed) {
  list_->InMessageInvitation(
      Parse(R"({"type":"invitation_url","token":"u1","url":"https://example.com/s/1"})"));
  const std::string target = Dirs().root + "/target.txt";
  std::ofstream(target) << "kept";
  const std::string link = Dirs().root + "/link-to-target.txt";
  std::filesystem::create_symlink(target, link);
  const std::string missing = Dirs().root + "/no-such-folder/link.txt";
  for (const std::string& path : {link, missing}) {
    SCOPED_TRACE(path);
    LogCapture logs;
    EXPECT_FALSE(list_->SendInvitationUrl(QString::fromStdString(path)));
    EXPECT_TRUE(logs.Has("Need to create URL invitation : could not save file " + path, kLogError));
  }
  EXPECT_EQ(ReadFile(target), "kept");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(InvitationListTest, ClipboardSetCopiesTheLinkAsItArrives) {
  list_->InMessageInvitation(Parse(
      R"({"type":"invitation_url","token":"u1","url":"https://example.com/s/2","clipboard_set":true})"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://example.com/s/2");
  EXPECT_EQ(ShownMessage(), "An invite link has been copied to your clipboard.");
  // A link invitation is kept, not shown.
  EXPECT_TRUE(list_->findChildren<QLabel*>().isEmpty());
}

TEST_F(InvitationListTest, NamesAreShownAsPlainText) {
  list_->InMessageInvitation(
      Parse(R"({"type":"invitation_contact","token":"c1","username":"<b>Ann</b>"})"));
  const QList<QLabel*> lines = list_->findChildren<QLabel*>();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0]->textFormat(), Qt::PlainText);
  EXPECT_TRUE(lines[0]->text().startsWith("<b>Ann</b>"));
}

}  // namespace
