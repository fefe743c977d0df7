// The private chat window's history: days loaded newest first until the view is full, the next
// older day when the user reaches the top, the end line once none is left; and the notices the
// window gives the contact list when it is shown. Needs the private secret service of
// scripts/test for the history key.

#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "chat-list-test-support.h"
#include "gui/chat/chat-history-store.h"
#include "gui/chat/contact-chat-scroll-area.h"
#include "gui/chat/contact-chat-widget.h"
#include "gui/app/presence-state.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"

namespace chatlisttest {
namespace {

using testsupport::ProcessEventsUntil;

constexpr char kHistoryContact[] = "ann@example.com";

void SignIn() {
  Json::Value user(Json::objectValue);
  user["email"] = OwnTestEmail();
  user["username"] = "Me";
  user["uid"] = "uid-me";
  PresenceState::Instance()->InConnectionStatus("user_data", user);
}

// Writes `count` messages into each day, through the store the window reads with.
bool WriteDays(const std::vector<std::string>& days, int count) {
  const QString folder =
      ContactChatWidget::HistoryDirectory(PresenceState::Instance()->Email(), true) + "/" +
      kHistoryContact;
  const std::string key = ChatHistoryStore::GetKey(OwnTestEmail());
  if (key.empty()) return false;
  ChatHistoryStore store(folder.toStdString(), OwnTestEmail() + "\n" + kHistoryContact, key);
  long long at = 1700000000;
  for (const std::string& day : days) {
    for (int i = 0; i < count; ++i) {
      Json::Value record(Json::objectValue);
      record["id"] = day + "-" + std::to_string(i);
      record["message"] = "message " + std::to_string(i) + " of " + day;
      record["code_block"] = false;
      record["timestamp"] = static_cast<Json::Int64>(at += 60);
      record["sent"] = i % 2 == 0;
      if (!store.AppendToDay(day, record)) return false;
    }
  }
  return true;
}

// The day of each message row, top to bottom, once per run of rows of that day; "[end]" for
// the end line.
QStringList DaysShown(ContactChatScrollArea* list) {
  QStringList days;
  for (int i = 0; i < list->MessageColumn()->count(); ++i) {
    QWidget* row = list->RowWidget(i);
    if (!row) continue;
    QString day = row->property("id").toString().section('-', 0, 0);
    if (day.isEmpty()) day = "[end]";
    if (days.isEmpty() || days.last() != day) days.append(day);
  }
  return days;
}

std::unique_ptr<ContactChatWidget> OpenWindow() {
  auto window = std::make_unique<ContactChatWidget>(PresenceState::Instance());
  window->SetContactUid("uid-ann");
  window->SetOwnUid("uid-me");
  window->SetConversationKey("uid-annuid-me");
  window->SetContactEmail(kHistoryContact);
  window->SetContactName("Ann");
  window->SetUserStatus("Offline");
  window->resize(460, 560);
  window->show();
  ProcessEventsUntil([&] { return window->MessageList()->viewport()->height() > 100; });
  window->LoadLocalHistory();
  return window;
}

TEST(ContactChatHistory, ShortDaysAllLoadWithoutTheEndLine) {
  App();
  SignIn();
  ASSERT_TRUE(WriteDays({"01_12_26", "02_12_26", "03_12_26"}, 2));
  auto window = OpenWindow();
  EXPECT_EQ(DaysShown(window->MessageList()), QStringList({"01_12_26", "02_12_26", "03_12_26"}));
}

TEST(ContactChatHistory, DaysLoadAsTheUserReachesTheTopThenTheEndLine) {
  App();
  SignIn();
  ASSERT_TRUE(WriteDays({"30_11_26", "01_12_26", "02_12_26"}, 40));
  auto window = OpenWindow();
  ContactChatScrollArea* list = window->MessageList();
  // The newest day fills the view on its own.
  EXPECT_EQ(DaysShown(list), QStringList({"02_12_26"}));
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(ProcessEventsUntil([&] { return bar->maximum() > 0; }));
  bar->setValue(bar->minimum());
  EXPECT_EQ(DaysShown(list), QStringList({"01_12_26", "02_12_26"}));
  ASSERT_TRUE(ProcessEventsUntil([&] { return bar->value() > bar->minimum(); }));  // kept in place
  bar->setValue(bar->minimum());
  EXPECT_EQ(DaysShown(list), QStringList({"30_11_26", "01_12_26", "02_12_26"}));
  ProcessEventsUntil([&] { return bar->value() > bar->minimum(); });
  bar->setValue(bar->minimum());
  EXPECT_EQ(DaysShown(list), QStringList({"[end]", "30_11_26", "01_12_26", "02_12_26"}));
}

TEST(ContactChatHistory, ShowingTheWindowClosesItsNotification) {
  App();
  SignIn();
  auto window = std::make_unique<ContactChatWidget>(PresenceState::Instance());
  window->SetContactUid("uid-ann");
  window->SetConversationKey("uid-annuid-me");
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(window.get());
  window->show();
  ASSERT_TRUE(recorder.WaitForCount(1));
  EXPECT_EQ(recorder.Lines().first(),
            R"(OutNotificationBadge({"distant_uid":"uid-ann","key":"uid-annuid-me",)"
            R"("notification_type":"chat_contact","type":"close_notification"}))");
}

}  // namespace
}  // namespace chatlisttest
