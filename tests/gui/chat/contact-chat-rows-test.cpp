// The private chat's message list keeps widgets only for the rows near the view: the others
// keep their places and heights, get their widgets before a scroll shows them, and come back
// as they were (status line, grouping).

#include <chrono>
#include <memory>
#include <string>

#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "chat-list-test-support.h"
#include "gui/chat/contact-chat-message.h"
#include "gui/chat/contact-chat-scroll-area.h"
#include "support/process-events.h"

namespace chatlisttest {
namespace {

using testsupport::ProcessEventsUntil;

constexpr int kRowMessages = 200;

std::string RowText(int i) {
  std::string text = "Message " + std::to_string(i) + ": **bold** https://example.com/" +
                     std::to_string(i);
  for (int word = 0; word < i % 9 * 4; ++word) text += " word" + std::to_string(word);
  return text;
}

std::string Id(int i) { return "m" + std::to_string(i); }

// The column's items from `first` to `last` that have widgets.
int WidgetsAmong(ContactChatScrollArea& list, int first, int last) {
  int widgets = 0;
  for (int i = first; i <= last; ++i) widgets += list.MessageColumn()->itemAt(i)->widget() ? 1 : 0;
  return widgets;
}

// The column items that the view shows, by their places.
std::pair<int, int> ItemsInView(ContactChatScrollArea& list) {
  const int top = list.verticalScrollBar()->value();
  const int bottom = top + list.viewport()->height();
  int first = -1;
  int last = -1;
  for (int i = 0; i < list.MessageColumn()->count(); ++i) {
    const QRect rect = list.MessageColumn()->itemAt(i)->geometry();
    if (rect.bottom() < top || rect.top() > bottom) continue;
    if (first < 0) first = i;
    last = i;
  }
  return {first, last};
}

class ContactChatRows : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    list = std::make_unique<ContactChatScrollArea>();
    list->resize(560, 300);
    list->show();
    for (int i = 0; i < kRowMessages; ++i) {
      Json::Value record = Record(Id(i), RowText(i), i / 4 % 2 ? "ann@x.org" : "bob@x.org",
                                  1700000000 + i * 60, i % 11 == 0);
      if (i == 3) {
        list->AddPendingMessage(record);
      } else {
        list->AddMessage(record, false, -1);
      }
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return list->RowWidgets() < kRowMessages / 4; },
                                   std::chrono::seconds(10)))
        << list->RowWidgets() << " rows with widgets";
  }

  std::unique_ptr<ContactChatScrollArea> list;
};

TEST_F(ContactChatRows, RowsAwayFromTheViewHaveNoWidgetsAndGetThemBeforeTheyAreShown) {
  QScrollBar* bar = list->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  auto [first, last] = ItemsInView(*list);
  EXPECT_EQ(last, kRowMessages - 1);
  EXPECT_EQ(WidgetsAmong(*list, first, last), last - first + 1);
  EXPECT_EQ(list->MessageColumn()->itemAt(0)->widget(), nullptr);

  // The jump to the top gives the rows there their widgets within the scroll itself.
  bar->setValue(0);
  std::tie(first, last) = ItemsInView(*list);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(WidgetsAmong(*list, first, last), last - first + 1);
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return list->MessageColumn()->itemAt(kRowMessages - 1)->widget() == nullptr; }));
  EXPECT_LT(list->RowWidgets(), kRowMessages / 4);
}

TEST_F(ContactChatRows, HeightsAwayFromTheViewAreEstimatedExactlyForANewWidth) {
  // A row is measured when it gives up its widget, and estimated from its text alone after the
  // width changes: once every row has been shown again and measured, the content is as tall.
  auto settled = [&] { return list->RowWidgets() < kRowMessages / 4; };
  for (int width : {430, 610}) {
    list->resize(width, 300);
    ASSERT_TRUE(ProcessEventsUntil([&] { return list->DeferredRows() == 0; }, std::chrono::seconds(10)));
    ASSERT_TRUE(ProcessEventsUntil(settled, std::chrono::seconds(10)));
    const int estimated = list->ContentHeight();
    for (int i = 0; i < kRowMessages; ++i) list->Message(QString::fromStdString(Id(i)));
    EXPECT_GT(list->RowWidgets(), kRowMessages / 2);
    ASSERT_TRUE(ProcessEventsUntil(settled, std::chrono::seconds(10)));
    EXPECT_EQ(list->ContentHeight(), estimated) << "at width " << width;
  }
}

TEST_F(ContactChatRows, ARowComesBackWithItsStatusAndHeaderAndASelectionKeepsItsWidget) {
  list->MarkPendingNotSent();
  QScrollBar* bar = list->verticalScrollBar();
  bar->setValue(0);
  ContactChatMessage* pending = list->Message("m3");
  EXPECT_EQ(pending->StatusText(), "Message not sent.");
  ContactChatMessage* selected = list->Message("m8");
  QTextCursor cursor(selected->TextArea()->document());
  cursor.setPosition(0);
  cursor.setPosition(7, QTextCursor::KeepAnchor);
  selected->TextArea()->setTextCursor(cursor);

  bar->setValue(bar->maximum());
  ASSERT_TRUE(ProcessEventsUntil([&] { return list->MessageColumn()->itemAt(3)->widget() == nullptr; }));
  // The selected row is still the same widget, with its selection.
  EXPECT_EQ(list->Message("m8"), selected);
  EXPECT_EQ(selected->TextArea()->textCursor().selectedText(), "Message");
  list->MarkDelivered("m3");
  list->MarkPendingWaitingOnline();
  bar->setValue(0);
  EXPECT_EQ(list->Message("m3")->StatusText(), "");
  EXPECT_FALSE(list->IsPending("m3"));
  // Heads of the sender groups (every fourth message) keep their headers.
  for (int i : {0, 4, 5}) {
    QWidget* row = list->Message(QString::fromStdString(Id(i)))->parentWidget();
    EXPECT_EQ(row->findChild<QWidget*>("sender_time") != nullptr, i % 4 == 0) << Id(i);
  }
}

}  // namespace
}  // namespace chatlisttest
