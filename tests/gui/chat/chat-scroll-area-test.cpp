// The scrolling message list every chat is built on: copy button, trimming, emptying, info text.

#include <QClipboard>
#include <QEnterEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "chat-list-test-support.h"
#include "gui/chat/chat-message-bubble.h"
#include "gui/chat/chat-scroll-area-base.h"
#include "gui/toolkit/color-manager.h"
#include "support/private-display.h"
#include "support/process-events.h"

namespace chatlisttest {
namespace {

using testsupport::ProcessEventsUntil;

// A list that adds plain rows as the in-session chats do.
class TestList : public ChatScrollAreaBase {
 public:
  explicit TestList(bool followRange) : ChatScrollAreaBase(nullptr, followRange) {}
  ChatMessageBubble* Add(const QString& text, bool code) {
    RememberScrolledToBottom();
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bubble = new ChatMessageBubble(text, code, row);
    bubble->setContentsMargins(7, 0, 0, 0);
    layout->addWidget(bubble);
    connect(bubble, &ChatMessageBubble::OnMessageEnterEventSignal, this,
            &TestList::OnMessageEnterEvent);
    MessageColumn()->addWidget(row);
    TrimMessages();
    return bubble;
  }
  void SetSender(const QString& sender) { lastSender = sender; }
  QString Sender() const { return lastSender; }
};

void Enter(QWidget* widget) {
  QEnterEvent event(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
  QCoreApplication::sendEvent(widget, &event);
}

// The list shown and laid out.
std::unique_ptr<TestList> ShownList(bool followRange) {
  auto list = std::make_unique<TestList>(followRange);
  list->resize(520, 400);
  list->show();
  return list;
}

// Only the test's own events may enter the bubbles: on the shared display another test's
// pointer crossing the window enters the code block for real. This test has a display of its own.
TEST(ChatScrollArea, CopyButtonGoesToCodeBlocksOnlyFiveInsideTheTopRightCorner) {
  testsupport::PrivateDisplay display;
  testsupport::StartOwnDisplay(display);
  if (IsSkipped() || HasFatalFailure()) return;
  App();
  auto list = ShownList(false);
  ChatMessageBubble* code = list->Add("int a = 1;", true);
  ChatMessageBubble* plain = list->Add("hello", false);
  ASSERT_TRUE(ProcessEventsUntil([&] { return code->width() > 100; }));
  Enter(plain);
  EXPECT_FALSE(list->CopyButton()->isVisible());
  Enter(code);
  QCoreApplication::processEvents();
  QPushButton* button = list->CopyButton();
  EXPECT_EQ(button->parentWidget(), code);
  EXPECT_TRUE(button->isVisible());
  // The window manager may still be settling the window's size: the button follows the rows.
  QWidget* text = code->TextArea();
  const auto inCorner = [&] {
    return button->mapToGlobal(QPoint(button->width(), 0)) ==
           text->mapToGlobal(QPoint(text->width(), 0)) + QPoint(-5, 5);
  };
  EXPECT_TRUE(ProcessEventsUntil(inCorner))
      << "button " << button->mapToGlobal(QPoint(button->width(), 0)).x() << ", corner "
      << text->mapToGlobal(QPoint(text->width(), 0)).x() - 5;
  // Leaving does not hide it; a plain bubble does not take it.
  Enter(plain);
  EXPECT_EQ(button->parentWidget(), code);
}

// The corner of the text area where the copy button belongs, against where it is.
void ExpectButtonInCorner(TestList& list, ChatMessageBubble* code) {
  QPushButton* button = list.CopyButton();
  QWidget* text = code->TextArea();
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return button->mapToGlobal(QPoint(button->width(), 0)) ==
           text->mapToGlobal(QPoint(text->width(), 0)) + QPoint(-5, 5);
  })) << "button " << button->mapToGlobal(QPoint(button->width(), 0)).x() << ", corner "
      << text->mapToGlobal(QPoint(text->width(), 0)).x() - 5;
}

// A code block entered in the list: the copy button in its corner.
ChatMessageBubble* EnteredCodeBlock(TestList& list) {
  ChatMessageBubble* code = list.Add("int a = 1;", true);
  EXPECT_TRUE(ProcessEventsUntil([&] { return code->width() > 100; }));
  Enter(code);
  ExpectButtonInCorner(list, code);
  return code;
}

TEST(ChatScrollArea, CopyButtonFollowsItsCodeBlockWhenTheScrollBarNarrowsTheRows) {
  App();
  auto list = ShownList(false);
  ChatMessageBubble* code = EnteredCodeBlock(*list);
  // Rows enough for the scroll bar: the view, not the list, narrows, and the rows with it.
  const int width = code->width();
  for (int i = 0; i < 40; ++i) list->Add(QString("row %1").arg(i), false);
  ASSERT_TRUE(ProcessEventsUntil([&] { return code->width() < width; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(list->CopyButton()->parentWidget(), code);
  ExpectButtonInCorner(*list, code);
}

// No resize of the list at all: the bubble's own layout moves the text area when it settles.
TEST(ChatScrollArea, CopyButtonFollowsItsCodeBlockWhenTheBubbleLaysItOutAgain) {
  App();
  auto list = ShownList(false);
  ChatMessageBubble* code = EnteredCodeBlock(*list);
  const int x = code->TextArea()->x();
  code->setContentsMargins(30, 12, 0, 0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return code->TextArea()->x() != x; }));
  ExpectButtonInCorner(*list, code);
}

TEST(ChatScrollArea, TrimmingKeepsTheInfoLabelAndTheNewest500Rows) {
  App();
  auto list = ShownList(true);
  list->SetInfoLabel("info");
  ChatMessageBubble* oldest = list->Add("oldest", true);
  for (int i = 1; i < 500; ++i) list->Add(QString("row %1").arg(i), false);
  EXPECT_EQ(list->MessageColumn()->count(), 501);
  Enter(oldest);
  ASSERT_EQ(list->CopyButton()->parentWidget(), oldest);
  QPointer<ChatMessageBubble> gone = oldest;

  ChatMessageBubble* newest = list->Add("newest", true);
  EXPECT_EQ(list->MessageColumn()->count(), 501);
  EXPECT_EQ(list->MessageColumn()->itemAt(0)->widget(), list->InfoLabel());
  EXPECT_EQ(list->CopyButton()->parentWidget(), list.get());
  EXPECT_FALSE(list->CopyButton()->isVisible());
  EXPECT_EQ(list->CurrentCodeBubble(), nullptr);
  EXPECT_FALSE(gone.isNull());  // deleted later, from the event loop
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
  // The second row is now "row 1".
  auto* second = list->MessageColumn()->itemAt(1)->widget()->findChild<ChatMessageBubble*>();
  EXPECT_EQ(second->Message(), "row 1");
  // The button works again on the next code block entered.
  ASSERT_TRUE(ProcessEventsUntil([&] { return newest->isVisible(); }));
  Enter(newest);
  EXPECT_EQ(list->CopyButton()->parentWidget(), newest);
  EXPECT_TRUE(list->CopyButton()->isVisible());
}

TEST(ChatScrollArea, ClearKeepsTheFirstItemAndForgetsTheSender) {
  App();
  auto list = ShownList(true);
  list->SetInfoLabel("info");
  list->SetSender("a@b.c");
  list->Clear();
  EXPECT_EQ(list->MessageColumn()->count(), 1);
  EXPECT_TRUE(list->Sender().isEmpty());
  ChatMessageBubble* code = list->Add("x", true);
  Enter(code);
  list->Add("y", false);
  list->Clear();
  EXPECT_EQ(list->MessageColumn()->count(), 1);
  EXPECT_EQ(list->InfoLabel()->text(), "info");
  EXPECT_FALSE(list->CopyButton()->isVisible());
  EXPECT_EQ(list->CopyButton()->parentWidget(), list.get());
}

TEST(ChatScrollArea, InfoLabelKeepsItsFirstText) {
  App();
  TestList list(true);
  list.SetInfoLabel("first");
  list.SetInfoLabel("second");
  EXPECT_EQ(list.InfoLabel()->text(), "first");
  EXPECT_EQ(list.MessageColumn()->count(), 1);
  list.RemoveInfoLabel();
  EXPECT_EQ(list.InfoLabel(), nullptr);
  EXPECT_EQ(list.MessageColumn()->count(), 0);
}

TEST(ChatScrollArea, FollowsTheEndOnlyWhenAtTheEndAndOnlyWhenAskedTo) {
  App();
  for (bool follow : {true, false}) {
    auto list = ShownList(follow);
    for (int i = 0; i < 40; ++i) list->Add(QString("row %1").arg(i), false);
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(ProcessEventsUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum());
    list->Add("at the end", false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return list->widget()->height() > 0; }));
    const int previousMaximum = bar->maximum();
    ProcessEventsUntil([&] { return bar->maximum() > previousMaximum; }, std::chrono::seconds(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value() == bar->maximum(), follow) << follow;
    // A reader who scrolled up stays.
    bar->setValue(10);
    list->Add("while reading", false);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 10) << follow;
  }
}

TEST(ChatScrollArea, SchemeChangeRecoloursListAndLabels) {
  App();
  ColorManager* colors = ColorManager::Instance();
  colors->SetScheme(ColorManager::kLight);
  TestList list(true);
  list.SetInfoLabel("info");
  const QString light = colors->Color(PaletteColor::TextSecondary);
  EXPECT_TRUE(list.InfoLabel()->styleSheet().contains(light));
  const QString surfaceLight = colors->Color(PaletteColor::Surface);
  EXPECT_TRUE(list.styleSheet().contains(surfaceLight));
  std::unique_ptr<QLabel> note(list.CreateCliNote(7));
  EXPECT_EQ(note->text(), "Sent from the command-line tool");
  EXPECT_EQ(note->contentsMargins().left(), 7);
  colors->SetScheme(ColorManager::kDark);
  EXPECT_TRUE(list.InfoLabel()->styleSheet().contains(colors->Color(PaletteColor::TextSecondary)));
  EXPECT_TRUE(list.styleSheet().contains(colors->Color(PaletteColor::Surface)));
  EXPECT_TRUE(note->styleSheet().contains(colors->Color(PaletteColor::TextSecondary)));
  colors->SetScheme(ColorManager::kLight);
}

// The clipboard is the display's: this test has a display of its own.
TEST(ChatScrollArea, CopyPutsTheRawTextOnTheClipboardAndShowsCopied) {
  testsupport::PrivateDisplay display;
  testsupport::StartOwnDisplay(display);
  if (IsSkipped() || HasFatalFailure()) return;
  App();
  auto list = ShownList(false);
  const QString code = "if (a < b && c > \"d\") {\n  return '&amp;';\n}";
  ChatMessageBubble* bubble = list->Add(code, true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return bubble->width() > 100; }));
  Enter(bubble);
  list->CopyButton()->click();
  EXPECT_TRUE(bubble->CopiedNotice()->isVisible());
  QProcess xclip;
  xclip.start("xclip", {"-o", "-selection", "clipboard"});
  ASSERT_TRUE(ProcessEventsUntil([&] { return xclip.state() == QProcess::NotRunning; }));
  EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()), code);
  // Another click restarts the fade: the notice is fully visible again.
  list->CopyButton()->click();
  EXPECT_TRUE(bubble->CopiedNotice()->isVisible());
}

}  // namespace
}  // namespace chatlisttest
