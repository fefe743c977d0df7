// The private chat's message list resized: rows away from the view catch up with the new width
// when they are scrolled to and once the resizing has stopped, and look as if laid out at once.

#include <chrono>
#include <map>
#include <string>
#include <utility>

#include <QEnterEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "chat-list-test-support.h"
#include "gui/chat/contact-chat-message.h"
#include "gui/chat/contact-chat-scroll-area.h"
#include "support/process-events.h"

namespace chatlisttest {
namespace {

using testsupport::ProcessEventsUntil;

constexpr int kMessages = 60;

// Long enough to wrap over several lines at every width used here; every seventh a code block.
std::string Text(int i) {
  std::string text = "Message " + std::to_string(i) + ":";
  for (int word = 0; word < 12 + i % 5 * 6; ++word) text += " word" + std::to_string(word);
  return text;
}

bool IsCode(int i) { return i % 7 == 0; }

// The text area height of a bubble of this text fitted at this width on its own.
int FittedHeight(int i, int width) {
  static std::map<std::pair<int, int>, int> known;
  auto found = known.find({i, width});
  if (found != known.end()) return found->second;
  ContactChatMessage bubble(false, QString::fromStdString(Text(i)), IsCode(i));
  bubble.resize(width, 100);
  bubble.FitTextArea();
  return known[{i, width}] = bubble.TextArea()->height();
}

// What is wrong with a bubble's fitting for its present width, or empty.
std::string Misfit(ContactChatScrollArea& list, int i) {
  ContactChatMessage* bubble = list.Message(QString::fromStdString("m" + std::to_string(i)));
  const int width = bubble->width();
  std::string wrong;
  if (width != list.viewport()->width() - 40) wrong += " bubble width " + std::to_string(width);
  if (bubble->TextArea()->width() != width - 100) wrong += " text area width";
  if (bubble->TextArea()->document()->textWidth() != width - 110) wrong += " text width";
  if (bubble->TextArea()->height() != FittedHeight(i, width)) {
    wrong += " height " + std::to_string(bubble->TextArea()->height()) + " instead of " +
             std::to_string(FittedHeight(i, width));
  }
  return wrong.empty() ? wrong : "m" + std::to_string(i) + ":" + wrong;
}

std::string Misfits(ContactChatScrollArea& list) {
  std::string all;
  for (int i = 0; i < kMessages; ++i) all += Misfit(list, i).empty() ? "" : Misfit(list, i) + "\n";
  return all;
}

// Every row laid out at the width of the view.
bool Settled(ContactChatScrollArea& list) {
  return list.DeferredRows() == 0 && list.widget()->width() == list.viewport()->width() &&
         Misfits(list).empty();
}

TEST(ContactChatResize, RowsAwayFromTheViewCatchUpWhenScrolledToAndWhenTheResizingStops) {
  App();
  ContactChatScrollArea list;
  list.resize(700, 300);
  list.show();
  for (int i = 0; i < kMessages; ++i) {
    list.AddMessage(Record("m" + std::to_string(i), Text(i), i / 3 % 2 ? "ann@x.org" : "bob@x.org",
                           1700000000 + i, IsCode(i)),
                    false, -1);
  }
  QScrollBar* bar = list.verticalScrollBar();
  ASSERT_TRUE(ProcessEventsUntil([&] { return bar->maximum() > 0 && Misfits(list).empty(); }))
      << Misfits(list);
  ASSERT_EQ(bar->value(), bar->maximum());

  // Narrowed by far more than the margin of the text: rows left behind never hold the column
  // wider than the view, and the reader at the bottom stays there as the rows catch up.
  list.resize(420, 300);
  ASSERT_GT(list.DeferredRows(), 0);
  EXPECT_TRUE(ProcessEventsUntil([&] { return Settled(list); }, std::chrono::seconds(10)));
  EXPECT_EQ(Misfits(list), "");
  EXPECT_EQ(list.widget()->width(), list.viewport()->width());
  EXPECT_EQ(bar->value(), bar->maximum());

  // The copy button is left on the oldest code block; the list is widened in small steps as by
  // dragging, at the bottom; then the oldest rows are scrolled to at once: they are laid out
  // before anything is painted, the copy button back in its corner.
  bar->setValue(0);
  ContactChatMessage* code = list.Message("m0");
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), code->mapToGlobal(QPointF(5, 5)));
  QCoreApplication::sendEvent(code, &enter);
  ASSERT_EQ(list.CopyButton()->parentWidget(), code);
  bar->setValue(bar->maximum());
  for (int width = 430; width <= 600; width += 10) list.resize(width, 300);
  ASSERT_GT(list.DeferredRows(), 0);
  bar->setValue(0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Misfit(list, i), "");
  QWidget* text = code->TextArea();
  EXPECT_EQ(list.CopyButton()->mapToGlobal(QPoint(list.CopyButton()->width(), 0)),
            text->mapToGlobal(QPoint(text->width(), 0)) + QPoint(-5, 5));
  EXPECT_TRUE(ProcessEventsUntil([&] { return Settled(list); }, std::chrono::seconds(10)));
  EXPECT_EQ(Misfits(list), "");
  EXPECT_EQ(list.widget()->width(), list.viewport()->width());
}

}  // namespace
}  // namespace chatlisttest
