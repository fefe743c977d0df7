// The private chat's message list: grouping, times, pending states, pages of history, notices.

#include <QDateTime>
#include <QEnterEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "chat-list-test-support.h"
#include "gui/chat/contact-chat-message.h"
#include "gui/chat/contact-chat-scroll-area.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"

namespace chatlisttest {
namespace {

using testsupport::ProcessEventsUntil;

// A fixed epoch second well in the past. The grouping tests depend only on the distances from it,
// not on the clock.
constexpr long long kBase = 1700000000;

// The ids of the rows in display order, with a "+" before those that have a sender header.
QStringList Rows(ContactChatScrollArea& list) {
  QStringList rows;
  QVBoxLayout* column = list.MessageColumn();
  for (int i = 0; i < column->count(); ++i) {
    QWidget* row = list.RowWidget(i);
    if (!row) continue;
    // Notice lines are plain labels without an id, so they are shown by their first 12 characters:
    // "No more chat" for the end of history.
    if (auto* label = qobject_cast<QLabel*>(row)) {
      rows.append("[" + label->text().left(12) + "]");
      continue;
    }
    // The header is recognized by its time label, which findChild also finds in nested widgets.
    const bool header = row->findChild<QLabel*>("sender_time") != nullptr;
    rows.append((header ? "+" : "") + row->property("id").toString());
  }
  return rows;
}

// Gives empty text for a row that has no header of its own and "<no row>" for an unknown id, so a
// failed comparison tells the two apart.
QString HeaderTime(ContactChatScrollArea& list, const QString& id) {
  QVBoxLayout* column = list.MessageColumn();
  for (int i = 0; i < column->count(); ++i) {
    QWidget* row = list.RowWidget(i);
    if (row && row->property("id").toString() == id) {
      auto* time = row->findChild<QLabel*>("sender_time");
      return time ? time->text() : QString();
    }
  }
  return "<no row>";
}

// Shown, because the scroll range and the row positions come from a real layout. Tests that only
// look at the order of rows use a list that is never shown.
std::unique_ptr<ContactChatScrollArea> ShownContactList(int height = 400) {
  auto list = std::make_unique<ContactChatScrollArea>();
  list->resize(520, height);
  list->show();
  return list;
}

TEST(ContactChatList, OneHeaderPerSenderWithinTheHour) {
  App();
  ContactChatScrollArea list;
  // a2 is 3599 s after a1 and joins it. a3 is 3600 s after a2 and 7199 s after a1, so it starts a
  // group, which a4 joins at 3599 s. b1 changes the sender, and a5 gets a header again although it
  // comes 1 s later; a6 joins a5.
  struct Step {
    const char* id;
    const char* email;
    long long at;
  } steps[] = {
      {"a1", "ann@x.org", kBase},         {"a2", "ann@x.org", kBase + 3599},
      {"a3", "ann@x.org", kBase + 7199},  {"a4", "ann@x.org", kBase + 10798},
      {"b1", "bob@x.org", kBase + 10799}, {"a5", "ann@x.org", kBase + 10800},
      {"a6", "ann@x.org", kBase + 10801},
  };
  for (const Step& step : steps)
    ASSERT_TRUE(list.AddMessage(Record(step.id, "hi", step.email, step.at), false, -1));
  // 3599 s apart: one group; 3600 s from the header's time: a new one; a change of sender
  // starts a header each time.
  EXPECT_EQ(Rows(list), QStringList({"+a1", "a2", "+a3", "a4", "+b1", "+a5", "a6"}));
}

TEST(ContactChatList, MissingTimestampMeansNowAndTodayShowsOnlyTheTime) {
  App();
  ContactChatScrollArea list;
  const long long now = QDateTime::currentSecsSinceEpoch();
  const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
  ASSERT_TRUE(
      list.AddMessage(Record("old", "x", "ann@x.org", yesterday.toSecsSinceEpoch()), false, -1));
  // Taken before the message is added, so that the accepted times start no later than the one the
  // list may have used.
  const QTime before = QTime::currentTime();
  ASSERT_TRUE(list.AddMessage(Record("now", "x", "ann@x.org", 0), false, -1));
  ASSERT_TRUE(list.AddMessage(Record("soon", "x", "ann@x.org", now + 60), false, -1));
  const QLocale locale = QLocale::system();
  // A message from another day shows the date as well as the time.
  EXPECT_EQ(HeaderTime(list, "old"), locale.toString(yesterday, QLocale::ShortFormat));
  const QString today = HeaderTime(list, "now");
  // The short format may carry seconds (the C locale's does): any second the message was added in.
  QStringList taken;
  for (QTime at = before; at <= QTime::currentTime(); at = at.addSecs(1))
    taken << locale.toString(at, QLocale::ShortFormat);
  // The loop can miss the last second: from 12:00:00.9 its next step is 12:00:01.9, which is past
  // a clock reading 12:00:01.1, so 12:00:01 has to be added here.
  taken << locale.toString(QTime::currentTime(), QLocale::ShortFormat);
  EXPECT_TRUE(taken.contains(today))
      << today.toStdString() << " not in " << taken.join(", ").toStdString();
  // Grouped with the message that had no time: its time was taken as now.
  EXPECT_EQ(Rows(list), QStringList({"+old", "+now", "soon"}));
}

TEST(ContactChatList, SecondCopyOfAnIdIsRefusedWithoutTouchingTheGrouping) {
  App();
  ContactChatScrollArea list;
  ASSERT_TRUE(list.AddMessage(Record("m1", "x", "ann@x.org", kBase), false, -1));
  // The copy differs in sender and is 9000 s later. Had it changed the grouping before being
  // refused, m2 would start a new header below.
  EXPECT_FALSE(list.AddMessage(Record("m1", "again", "bob@x.org", kBase + 9000), false, -1));
  ASSERT_TRUE(list.AddMessage(Record("m2", "x", "ann@x.org", kBase + 10), false, -1));
  EXPECT_EQ(Rows(list), QStringList({"+m1", "m2"}));
}

TEST(ContactChatList, PrivacyNoticeGoesWithTheFirstAppendButStaysUnderHistory) {
  App();
  ContactChatScrollArea list;
  list.ShowPrivacyNotice();
  // The page goes above the notice and does not remove it; only an appended message does.
  list.AddHistoryMessages({Record("h1", "x", "ann@x.org", kBase)});
  EXPECT_EQ(Rows(list), QStringList({"+h1", "[We respect y]"}));
  list.AddMessage(Record("m1", "x", "ann@x.org", kBase + 10), false, -1);
  // Waits until the notice is gone. The result is not checked here, since a notice left behind
  // would show up in the rows below.
  ProcessEventsUntil([&] { return list.InfoLabel() == nullptr; });
  // Nothing was shown before the page: its sender stays, and the message joins its group.
  EXPECT_EQ(Rows(list), QStringList({"+h1", "m1"}));
}

TEST(ContactChatList, HistoryPageGoesAboveInItsOrderAndKeepsTheView) {
  App();
  auto list = ShownContactList(300);
  for (int i = 0; i < 30; ++i) {
    list->AddMessage(Record("n" + std::to_string(i), "line " + std::to_string(i), "ann@x.org",
                            kBase + 100000 + i),
                     false, -1);
  }
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(ProcessEventsUntil([&] { return bar->maximum() > 0; }));
  list->ScrollToBottom();
  // Halfway down, so that neither the top nor the bottom holds the view in place when the page is
  // inserted.
  bar->setValue(bar->maximum() / 2);
  QCoreApplication::processEvents();
  // The bubble's parent is the row. Its y within the viewport is what the reader sees, and it must
  // be the same after the insertion.
  QWidget* anchorRow = list->Message("n15")->parentWidget();
  const int anchorY = anchorRow->mapTo(list->viewport(), QPoint(0, 0)).y();

  // n3 is already in the list, so only three of these four rows are added: 30 + 3 = 33.
  std::vector<Json::Value> page = {
      Record("p1", "a", "bob@x.org", kBase), Record("n3", "dup", "bob@x.org", kBase + 5),
      Record("p2", "b", "bob@x.org", kBase + 10), Record("p3", "c", "ann@x.org", kBase + 20)};
  // History records carry their direction in "sent"; p2, without it, counts as received.
  page[0]["sent"] = true;
  list->AddHistoryMessages(page);
  // The position settles only after the new rows are laid out. A timeout is not reported here, as
  // the comparison of anchorY below fails then.
  ProcessEventsUntil(
      [&] { return anchorRow->mapTo(list->viewport(), QPoint(0, 0)).y() == anchorY; },
      std::chrono::seconds(3));
  const QStringList rows = Rows(*list);
  // p2 joins p1, and p3 changes the sender. n0 keeps its header although p3 is also from ann,
  // because 99980 s lie between them.
  EXPECT_EQ(rows.mid(0, 4), QStringList({"+p1", "p2", "+p3", "+n0"}));
  EXPECT_EQ(rows.size(), 33);
  EXPECT_EQ(list->Message("p1")->property("type").toString(), "message_sent");
  EXPECT_EQ(list->Message("p2")->property("type").toString(), "message_received");
  EXPECT_EQ(anchorRow->mapTo(list->viewport(), QPoint(0, 0)).y(), anchorY);

  // The newest sender before the page is back: a message of hers within the hour joins it.
  list->AddMessage(Record("n30", "x", "ann@x.org", kBase + 100040), false, -1);
  // n30 is 40 s after n0's header and joins its group. Measured from p3, the last row of the page,
  // it would be 100020 s away and get a "+".
  EXPECT_EQ(Rows(*list).last(), "n30");
}

TEST(ContactChatList, DeliveryStatesOfPendingMessages) {
  App();
  ContactChatScrollArea list;
  list.AddPendingMessage(Record("p1", "one", "me@x.org", kBase));
  list.AddPendingMessage(Record("p2", "two", "me@x.org", kBase + 1));
  // A received message after the pending ones, to show that marking the pending messages leaves it
  // alone.
  list.AddMessage(Record("r1", "three", "ann@x.org", kBase + 2), false, -1);
  auto status = [&](const char* id) { return list.Message(id)->StatusText(); };
  list.MarkPendingWaitingOnline();
  EXPECT_EQ(status("p1"), "Will be sent once your contact is online.");
  EXPECT_EQ(status("r1"), "");
  list.MarkPendingNotSent();
  EXPECT_EQ(status("p1"), "Message not sent.");
  EXPECT_EQ(status("p2"), "Message not sent.");
  // Delivery clears the status text and takes only this id out of the pending set.
  list.MarkDelivered("p1");
  EXPECT_EQ(status("p1"), "");
  EXPECT_EQ(status("p2"), "Message not sent.");
  EXPECT_FALSE(list.IsPending("p1"));
  // Delivered, unknown and received ids change nothing.
  list.MarkPendingWaitingOnline();
  for (const char* id : {"p1", "nope", "r1"}) list.MarkDelivered(id);
  EXPECT_EQ(status("p1"), "");
  // p2 is still pending, so its "not sent" text can go back to waiting.
  EXPECT_EQ(status("p2"), "Will be sent once your contact is online.");
  EXPECT_EQ(status("r1"), "");
  EXPECT_EQ(list.Message("p2")->property("type").toString(), "message_sent");
}

TEST(ContactChatList, TopIsReportedUntilTheEndOfHistoryIsShown) {
  App();
  auto list = ShownContactList(250);
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(list.get());
  for (int i = 0; i < 30; ++i)
    list->AddMessage(Record("m" + std::to_string(i), "x", "a@x.org", kBase + i * 4000), false, -1);
  QScrollBar* bar = list->verticalScrollBar();
  // Waits for the list to settle at the bottom, so that the jump to 0 is a real change and earlier
  // reports can be cleared first.
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  recorder.Clear();
  bar->setValue(0);
  EXPECT_EQ(recorder.Lines(), QStringList({"ScrollNearTop()"}));
  // Moves away from the top, because a scroll bar emits no change when it is set to the value it
  // already has.
  bar->setValue(50);
  list->ShowNoMoreHistory();
  EXPECT_EQ(Rows(*list).first(), "[No more chat]");
  // Drops whatever the move to 50 and the new end line reported, leaving only the second arrival
  // at the top to be judged.
  recorder.Clear();
  bar->setValue(0);
  EXPECT_TRUE(recorder.Lines().isEmpty());
}

TEST(ContactChatList, AReceivedMessageBringsAReaderOfOlderMessagesToTheBottom) {
  App();
  auto list = ShownContactList(250);
  for (int i = 0; i < 30; ++i)
    list->AddMessage(Record("m" + std::to_string(i), "x", "a@x.org", kBase + i), false, -1);
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(ProcessEventsUntil([&] { return bar->maximum() > 0; }));
  // Puts the reader near the top, far from where the new row is appended.
  bar->setValue(10);
  list->AddMessage(Record("new", "y", "b@x.org", kBase + 100), false, -1);
  EXPECT_TRUE(ProcessEventsUntil([&] {
    QWidget* row = list->Message("new")->parentWidget();
    // The bar alone is not enough: before the new row is laid out, the value could equal the old
    // maximum. The row's lower edge must also lie within the viewport.
    return bar->value() == bar->maximum() && row->isVisible() &&
           row->mapTo(list->viewport(), QPoint(0, row->height())).y() <= list->viewport()->height();
  }));
}

TEST(ContactChatList, CodeBlocksGetTheCopyButton) {
  App();
  auto list = ShownContactList();
  list->AddMessage(Record("c1", "int x;", "a@x.org", kBase, true), false, -1);
  ContactChatMessage* bubble = list->Message("c1");
  // The button is placed from the bubble's geometry, so the layout must have given it a real width
  // first.
  ASSERT_TRUE(ProcessEventsUntil([&] { return bubble->isVisible() && bubble->width() > 100; }));
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), bubble->mapToGlobal(QPointF(5, 5)));
  // The enter event is made by hand and sendEvent delivers it at once, so the button can be
  // checked without waiting.
  QCoreApplication::sendEvent(bubble, &enter);
  EXPECT_EQ(list->CopyButton()->parentWidget(), bubble);
  QWidget* text = bubble->TextArea();
  // The button's top right corner lies 5 pixels left of and 5 below that of the text area. Global
  // coordinates are used because each point is relative to its own widget.
  EXPECT_EQ(list->CopyButton()->mapToGlobal(QPoint(list->CopyButton()->width(), 0)),
            text->mapToGlobal(QPoint(text->width(), 0)) + QPoint(-5, 5));
  list->CopyButton()->click();
  EXPECT_TRUE(bubble->CopiedNotice()->isVisible());
}

}  // namespace
}  // namespace chatlisttest
