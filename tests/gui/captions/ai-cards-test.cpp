/*
 * Drives the AI cards with JSON messages, as AiCardManager receives them, and with real pointer
 * clicks on a private display. The cards answer through a callback that the fixture collects, so a
 * test can check both what is shown and what is sent back. Cards move, arm and close in the event
 * loop, which is why the tests process events until a condition holds. The last test checks the
 * conversion of expiry times alone and needs no display.
 */
#include "gui/captions/ai-card-manager.h"

#include <string>
#include <vector>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <gtest/gtest.h>

#include "gui/captions/ai-card-widget.h"
#include "gui/toolkit/push-button.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/private-display.h"
#include "support/widget-app.h"
#include "toolkit-test-support.h"

namespace {

using testsupport::Parse;
using toolkittest::Xdo;

class AiCardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = testsupport::OwnDisplayRefusal(); !why.empty()) GTEST_SKIP() << why;
    // The display must be exported before App() creates the application, because Qt picks its
    // display at that point. The strut keeps the top edge out of the available area, so a card
    // placed by the full screen would fail the position check.
    ASSERT_TRUE(display_.Start({.topStrut = 40, .exportDisplay = true}));
    testsupport::App();
    manager_ = AiCardManager::Instance();
  }
  void TearDown() override {
    // The list has to hold every id the tests use: a card left open would still count towards the
    // limit of three, and its callback points to this fixture.
    for (const char* id : {"a", "b", "c", "d", "q", "m"}) Close(id);
    toolkittest::ProcessEventsUntil([&] { return manager_ && manager_->OpenCardCount() == 0; });
  }

  void Card(const std::string& json) {
    manager_->HandleMessage(Parse(json), [this](const Json::Value& answer) { answers_.push_back(answer); },
                            nullptr);
  }
  void Close(const std::string& id) {
    if (manager_) Card(R"({"type":"ai_card_close","id":")" + id + R"("})");
  }
  static std::string Ask(const std::string& id, int expires = 60, const std::string& kind = "ask") {
    return R"({"type":"ai_card","id":")" + id + R"(","kind":")" + kind +
           R"(","from":"peer-)" + id + R"(","from_name":"Zoe","text":"May I <b>look</b>?","expires_in":)" +
           std::to_string(expires) + "}";
  }
  // Moves the real pointer to the widget's centre in screen coordinates. The result speaks for the
  // Xdo call alone; whether the card reacted shows only once events are processed.
  bool Click(QWidget* widget) {
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    return Xdo(display_, "mousemove " + std::to_string(centre.x()) + " " +
                             std::to_string(centre.y()) + " click 1");
  }

  testsupport::PrivateDisplay display_;
  AiCardManager* manager_ = nullptr;
  std::vector<Json::Value> answers_;
};

TEST_F(AiCardsTest, AQuestionStandsTopRightAndAnswersOnceAfterItsFirstSecond) {
  Card(Ask("q"));
  AiCardWidget* card = manager_->Card("q");
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(testsupport::WaitExposed(card));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // QRect::right() is left plus width minus one. The window reaches past the available area by
  // design of these offsets: with the area's top at 40, the card's y is 32.
  ASSERT_TRUE(toolkittest::ProcessEventsUntil(
      [&] { return card->geometry().topLeft() == QPoint(area.right() - card->width() + 8, area.top() - 8); }));
  // Asks the X server as well, since Qt's geometry alone would not prove where the window really
  // stands.
  const std::string info = display_.Run("xwininfo -id " + std::to_string(card->winId()));
  EXPECT_NE(info.find("Absolute upper-left Y:  " + std::to_string(area.top() - 8)), std::string::npos)
      << info;
  EXPECT_EQ(card->TitleLabel()->text(), "Question from Zoe's AI app");
  EXPECT_EQ(card->TextLabel()->text(), "May I <b>look</b>?");
  // The text comes from another person, so its tags must show as characters and not as formatting.
  EXPECT_EQ(card->TextLabel()->textFormat(), Qt::PlainText);
  ASSERT_NE(card->AcceptButton(), nullptr);
  EXPECT_FALSE(card->AcceptButton()->isEnabled()) << "not armed during the first second";
  ASSERT_TRUE(Click(card->AcceptButton()));
  ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return card->IsArmed(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(answers_.empty()) << "the early click did nothing";
  // The accepted card is destroyed, which leaves the plain pointer dangling; the guard turns null
  // instead.
  QPointer<AiCardWidget> guard(card);
  ASSERT_TRUE(Click(card->AcceptButton()));
  ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return guard.isNull(); }));
  ASSERT_EQ(answers_.size(), 1u);
  // The answer goes back to the sender: "to" repeats the "from" of the question.
  EXPECT_EQ(answers_[0], Parse(R"({"type":"ai_card_answer","id":"q","to":"peer-q","answer":"accept"})"));
}

TEST_F(AiCardsTest, AtMostThreeCardsAndTheyRestackByTheirIds) {
  testsupport::LogCapture logs;
  Card(Ask("b"));
  Card(Ask("a"));
  AiCardWidget* a = manager_->Card("a");
  AiCardWidget* b = manager_->Card("b");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(testsupport::WaitExposed(a));
  ASSERT_TRUE(testsupport::WaitExposed(b));
  EXPECT_LT(a->y(), b->y()) << "a sorts first and stands on top";
  // Neighbours overlap by 48 pixels: below a card 200 high at y 32, the next one stands at 184.
  EXPECT_EQ(b->y(), a->y() + a->height() - 48);
  // "c" fills the third place. The four messages after it are each dropped with one warning: "d"
  // is over the limit, "a" is already open, and the last two have an empty id and a number as id.
  Card(Ask("c"));
  Card(Ask("d"));
  Card(Ask("a"));
  Card(R"({"type":"ai_card","id":""})");
  Card(R"({"type":"ai_card","id":5})");
  EXPECT_EQ(manager_->OpenCardCount(), 3);
  EXPECT_EQ(logs.Count("AiCardManager: card left aside", kLogWarning), 4);
  // Kept now, because the card "a" must not be touched once it is closed.
  const int topY = a->y();
  Close("a");
  ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return manager_->OpenCardCount() == 2; }));
  ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return b->y() == topY; }))
      << "b moves back to the top";
  EXPECT_EQ(manager_->Card("d"), nullptr) << "a dropped card never comes back";
  // With two cards open there is room again, and having been dropped earlier does not bar the id.
  Card(Ask("d"));
  EXPECT_NE(manager_->Card("d"), nullptr);
  EXPECT_TRUE(answers_.empty()) << "closing answers nothing";
}

TEST_F(AiCardsTest, ExpiryAndMessageCardsAnswerNothing) {
  struct Case {
    const char* name;
    std::string message;
  } cases[] = {
      {"missing expiry", R"({"type":"ai_card","id":"m","kind":"ask"})"},
      {"negative expiry", R"({"type":"ai_card","id":"m","kind":"ask","expires_in":-5})"},
      {"mistyped expiry", R"({"type":"ai_card","id":"m","kind":"ask","expires_in":"10"})"},
      {"one second", Ask("m", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Card(c.message);
    QPointer<AiCardWidget> card = manager_->Card("m");
    // Even with an expiry of zero the card exists when HandleMessage returns; it closes only when
    // events are processed.
    ASSERT_FALSE(card.isNull());
    ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return card.isNull(); }));
  }
  // A capitalised kind makes a message card: no buttons, closed by a click once armed.
  Card(Ask("m", 60, "Ask"));
  QPointer<AiCardWidget> message = manager_->Card("m");
  ASSERT_FALSE(message.isNull());
  EXPECT_EQ(message->AcceptButton(), nullptr);
  EXPECT_EQ(message->TitleLabel()->text(), "Message from Zoe's AI app");
  ASSERT_TRUE(testsupport::WaitExposed(message));
  ASSERT_TRUE(Click(message));
  // Waiting for the arming also lets the early click be delivered, so the next check proves that
  // it was ignored and not just still on its way.
  ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return message->IsArmed(); }));
  EXPECT_FALSE(message.isNull()) << "a click in the first second does nothing";
  ASSERT_TRUE(Click(message));
  ASSERT_TRUE(toolkittest::ProcessEventsUntil([&] { return message.isNull(); }));
  EXPECT_TRUE(answers_.empty());
}

// Whole seconds are multiplied by 1000 and capped at the largest 32-bit int: 2147483 gives
// 2147483000, while 2147484 would give 2147484000 and is cut to 2147483647. Fractions are dropped
// first, so 4.7 gives 4000. Null, text and negative numbers give 0.
TEST(AiCardExpiryTest, SecondsBecomeBoundedMilliseconds) {
  struct Case {
    const char* json;
    qint64 ms;
  } cases[] = {
      {"null", 0}, {"0", 0}, {"-3", 0}, {"\"5\"", 0}, {"5", 5000}, {"2147483", 2147483000},
      {"2147484", 2147483647}, {"9223372036854775807", 2147483647},
      {"18446744073709551615", 2147483647}, {"4.7", 4000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AiCardExpiryMs(Parse(c.json)), c.ms) << c.json;
  }
}

}  // namespace
