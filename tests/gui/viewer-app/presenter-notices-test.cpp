// The notices of presenters who start sharing: none in a session's first 10 s, none for a name
// that stopped sharing within 10 s, and a presenter without a name yet is announced once named.

#include <string>
#include <vector>

#include <QApplication>
#include <QMouseEvent>

#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/native-client-output.h"
#include "support/log-capture.h"
#include "viewer-test-support.h"

namespace viewerapptest {
namespace {

using testsupport::Parse;

class PresenterNoticesTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    if (IsSkipped()) return;
    // Connected after the viewer: when this has seen a message, the viewer has dispatched it.
    QObject::connect(NativeClientOutput::Instance()->Object(),
                     &NativeClientOutputObject::OnMessageSignal, &dispatched_,
                     [this](const QString&, const Json::Value&) { ++dispatched_count_; });
  }
  // The "presenters" message with these (token, name) pairs, dispatched.
  void Presenters(const std::vector<std::pair<std::string, std::string>>& list) {
    Json::Value message(Json::objectValue);
    message["presenters"] = Json::Value(Json::arrayValue);
    for (const auto& [token, name] : list) {
      Json::Value entry(Json::objectValue);
      entry["session_token"] = token;
      entry["username"] = name;
      message["presenters"].append(entry);
    }
    const int before = dispatched_count_;
    CoreEvent([&](SessionEventEncoder& e) { e.Message("presenters", message); });
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return dispatched_count_ > before; }, 30s));
  }
  // The tokens announced since the last call.
  std::vector<std::string> Announced() {
    std::vector<std::string> tokens;
    const std::string prefix = "ClientApplication: ";
    const std::string suffix = " started sharing";
    for (const std::string& text : log_.Texts()) {
      if (text.rfind(prefix, 0) != 0 || text.size() < prefix.size() + suffix.size()) continue;
      if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
      tokens.push_back(text.substr(prefix.size(), text.size() - prefix.size() - suffix.size()));
    }
    log_.Clear();
    return tokens;
  }
  testsupport::LogCapture log_;
  QObject dispatched_;
  int dispatched_count_ = 0;
};

using Tokens = std::vector<std::string>;

TEST_F(PresenterNoticesTest, PresentersAreAnnouncedOnlyWhenTheSessionIsOldEnough) {
  viewer_->InSessionStarted();
  Presenters({{"p1", "Bob"}});
  EXPECT_EQ(Announced(), Tokens{}) << "the session is younger than 10 s";

  viewer_->AdvanceClockForTesting(10000);
  Presenters({{"p1", "Bob"}, {"p2", "Carol"}});
  EXPECT_EQ(Announced(), Tokens{"p2"}) << "Bob was known already";
  EXPECT_EQ(ShownNotification(), "Carol's screen | Carol is sharing their screen");
  CloseNotification();

  // Carol stops and, under another token, starts again within 10 s: no second notice.
  Presenters({{"p1", "Bob"}});
  Presenters({{"p1", "Bob"}, {"p3", "Carol"}});
  EXPECT_EQ(Announced(), Tokens{});

  // Once 10 s have passed since she stopped, she is announced again.
  Presenters({{"p1", "Bob"}});
  viewer_->AdvanceClockForTesting(10000);
  Presenters({{"p1", "Bob"}, {"p4", "Carol"}});
  EXPECT_EQ(Announced(), Tokens{"p4"});

  // Without a name (none from the presenters nor from the participant list) it waits.
  Presenters({{"p1", "Bob"}, {"p4", "Carol"}, {"p5", ""}});
  EXPECT_EQ(Announced(), Tokens{});
  Presenters({{"p1", "Bob"}, {"p4", "Carol"}, {"p5", "Dave"}});
  EXPECT_EQ(Announced(), Tokens{"p5"});
  EXPECT_EQ(ShownNotification(), "Dave's screen | Dave is sharing their screen");
  CloseNotification();
}

TEST_F(PresenterNoticesTest, APresenterWhoCameInTheFirstTenSecondsIsNeverAnnounced) {
  viewer_->InSessionStarted();
  Presenters({{"p1", "Bob"}});
  viewer_->AdvanceClockForTesting(20000);
  Presenters({{"p1", "Bob"}});
  Presenters({{"p1", "Bob"}, {"p2", "Carol"}});
  EXPECT_EQ(Announced(), Tokens{"p2"});
}

TEST_F(PresenterNoticesTest, ClickingTheNoticeShowsThatScreen) {
  const auto visibleScreens = [] {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<ScreenShareWindow*>(widget) && widget->isVisible()) ++count;
    }
    return count;
  };
  viewer_->InSessionStarted();
  viewer_->AdvanceClockForTesting(10000);
  Presenters({{"p2", "Carol"}});
  ASSERT_EQ(ShownNotification(), "Carol's screen | Carol is sharing their screen");
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return visibleScreens() == 1; }, 30s));
  // The user closes Carol's window; the notice brings it back.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<ScreenShareWindow*>(widget) && widget->isVisible()) widget->close();
  }
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return visibleScreens() == 0; }, 30s));
  NotificationWidget* card = NotificationManager::Instance()->CurrentNotification();
  ASSERT_NE(card, nullptr);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), card->mapToGlobal(QPointF(5, 5)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(card, &press);
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return visibleScreens() == 1; }, 30s));
}

}  // namespace
}  // namespace viewerapptest
