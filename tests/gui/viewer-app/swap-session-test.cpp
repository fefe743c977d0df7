// The presenter swap: the dialog's texts, its visibility flag and a screen portion taken by the
// real sharing model (also when the model takes too long), and the hand-over to the peers with
// its bounded waits, driven by a clock of the test's own and by shortened delays.
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/nc-global-data.h"
#include "gui/app/presence-state.h"
#include "gui/capture/sharing-info.h"
#include "gui/capture/sharing-model.h"
#include "gui/session/share-buttons.h"
#include "gui/toolkit/push-button.h"
#include "gui/viewer-app/nc-swap-session-dialog.h"
#include "gui/viewer-app/session-bar-timings.h"
#include "gui/viewer-app/swap-peers-connection.h"
#include "support/color-schemes.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/widget-app.h"

using testsupport::Parse;
using testsupport::ProcessEventsUntil;

namespace {

class SwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP and a failed ASSERT leave only this function, so a derived SetUp has to test
    // IsSkipped() and HasFatalFailure() after calling it, before building on what was not set up.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the dialog is a window";
    ASSERT_NE(testsupport::App(), nullptr);
    // The timings are shared by the whole process and tests shorten them. They are put back here
    // and in TearDown so that a 40 ms wait cannot carry over into the next test.
    CurrentSessionBarTimings() = SessionBarTimings();
    // The sharing model's statistics go to the core.
    core_.SetDefaultReply(testsupport::PipeReply::Json(testsupport::StatusReply("ok")));
    core_.Serve();
  }
  // GoogleTest runs TearDown after a skipped or failed SetUp too, so each step here and in the
  // derived fixtures has to cope with members that were never started or made.
  void TearDown() override {
    CurrentSessionBarTimings() = SessionBarTimings();
    core_.Stop();
  }
  testsupport::RecordingPipe core_{kServicePipe};
  testsupport::LogCapture log_;
};

TEST_F(SwapTest, TheDialogReadsTheRequest) {
  NCSwapSessionDialog dialog;
  EXPECT_EQ(dialog.size(), QSize(375, 250));
  // Equal limits keep the user from resizing the window.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);

  struct Case {
    bool fromHost;
    QString name, title;
    bool mentionsAcceptance;
  };
  // Only the host's offer puts the name in the title; a demand ignores it. The name is joined
  // without a check, so an empty one leaves the title starting with a space.
  const Case cases[] = {
      {true, "Ann & <b>Bob</b>", "Ann & <b>Bob</b> wants to give you the presenter role", false},
      {false, "Ann", "Take the presenter role ", true},
      {true, "", " wants to give you the presenter role", false},
  };
  for (const Case& c : cases) {
    dialog.SetRequest(c.fromHost, c.name);
    EXPECT_EQ(dialog.IsFromHost(), c.fromHost);
    EXPECT_EQ(dialog.TitleLabel()->text(), c.title);
    // A peer's name is shown as it is, never as markup.
    EXPECT_EQ(dialog.TitleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.DescriptionLabel()->text().contains("will have to accept your demand"),
              c.mentionsAcceptance);
  }
  // As the host's offer shows it, light and dark.
  dialog.SetRequest(true, "Ann");
  // WaitExposed also shows the widget; the tests here never call show() themselves.
  ASSERT_TRUE(testsupport::WaitExposed(&dialog));
  for (const auto& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    testsupport::SaveRendered(&dialog, std::string("swap-session-dialog-") + scheme.name);
  }
  // The scheme is not the dialog's own, so the loop's last choice would otherwise stay for what
  // follows.
  testsupport::SetScheme(1);
}

// One dialog goes through hide, close, accept and destruction, since each leaves the screen by a
// different path and the static flag has to follow all of them.
TEST_F(SwapTest, TheVisibleFlagFollowsTheDialog) {
  auto dialog = std::make_unique<NCSwapSessionDialog>();
  std::vector<int> finished;
  QObject::connect(dialog.get(), &QDialog::finished,
                   [&](int result) { finished.push_back(result); });
  EXPECT_FALSE(NCSwapSessionDialog::SwapSessionDialogVisible());
  ASSERT_TRUE(testsupport::WaitExposed(dialog.get()));
  EXPECT_TRUE(NCSwapSessionDialog::SwapSessionDialogVisible());
  dialog->hide();
  EXPECT_FALSE(NCSwapSessionDialog::SwapSessionDialogVisible());
  // Hiding ends the visibility but not the request: no result is reported, and the same dialog can
  // be shown again.
  EXPECT_TRUE(finished.empty());
  ASSERT_TRUE(testsupport::WaitExposed(dialog.get()));
  EXPECT_TRUE(log_.Has("NCSwapSessionDialog: show event"));
  // The window's close button rejects it.
  dialog->close();
  // The results are QDialog's codes: 0 is Rejected, and the 1 that "Share" adds below is Accepted.
  EXPECT_EQ(finished, std::vector<int>{0});
  EXPECT_FALSE(NCSwapSessionDialog::SwapSessionDialogVisible());
  EXPECT_TRUE(log_.Has("NCSwapSessionDialog: close event"));
  ASSERT_TRUE(testsupport::WaitExposed(dialog.get()));
  dialog->ShareButton()->click();
  EXPECT_EQ(finished, std::vector<int>({0, 1}));
  // Destroyed while shown.
  ASSERT_TRUE(testsupport::WaitExposed(dialog.get()));
  // The flag is static and outlives the dialog. Without being lowered on destruction it would go
  // on reporting a dialog that no longer exists.
  dialog.reset();
  EXPECT_FALSE(NCSwapSessionDialog::SwapSessionDialogVisible());
  EXPECT_TRUE(log_.Has("NCSwapSessionDialog: destroy"));
}

// A main share whose screen-portion change waits until the test lets it go.
class HeldShareGrabber : public MainShareGrabber {
 public:
  // The model needs a complete grabber, but only ShareScreenArea matters here; the other methods
  // give fixed answers or do nothing.
  int32_t GetGrabType() override { return 1; }
  GrabMode GetGrabMode() override { return GrabMode::kNone; }
  bool GetDesktopGeometry(DesktopGeometry*) override { return false; }
  int64_t GetSharedScreenIndex() override { return -1; }
  int64_t GetSharedWindowIndex() override { return -1; }
  int64_t GetSharedAreaIndex() override { return -1; }
  bool IsFollowMouse() override { return false; }
  void SetFollowMouse(bool) override {}
  void SetGrabMode(GrabMode) override {}
  void ShareScreen(int64_t) override {}
  void ShareWindow(int64_t) override {}
  // Runs on the model's worker, so blocking here leaves the test's event loop free. The wait gives
  // up the mutex, which lets Release() and Started() in meanwhile.
  void ShareScreenArea(int64_t screen, int32_t, int32_t, int32_t, int32_t) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted before the wait, so Started() == 1 means that the model is inside this call and
    // held, not that it has finished.
    ++started_;
    area_ = screen;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  // The release is lasting: released_ never goes back to false, so later calls pass straight
  // through, and a release before the call or a second one in TearDown does no harm.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  int started_ = 0;
  int64_t area_ = -1;
};

// Joins the dialog to a real sharing model whose worker the test can hold in mid-change, so that
// what the dialog does before, during and after the change can be told apart.
class SwapAreaTest : public SwapTest {
 protected:
  void SetUp() override {
    SwapTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    model_ = std::make_unique<SharedResourceManager>();
    // The model gets a plain pointer. grabber_ is declared before model_ and so outlives it.
    model_->SetShareGrabber(&grabber_);
    ASSERT_TRUE(model_->Start());
    dialog_ = new NCSwapSessionDialog();
    dialog_->SetSharedResourceManager(model_.get());
    QObject::connect(dialog_.data(), &QDialog::finished,
                     [this](int result) { finished_.push_back(result); });
    dialog_->SetRequest(false, QString());
    ASSERT_TRUE(testsupport::WaitExposed(dialog_));
  }
  void TearDown() override {
    // Has to come first: a worker still held in ShareScreenArea could not finish, and stopping the
    // model would wait on it.
    grabber_.Release();
    // The QPointer is null when the test has already deleted the dialog, and deleting null does
    // nothing.
    delete dialog_.data();
    // There is no model when SetUp was skipped.
    if (model_) model_->StopWorker();
    model_.reset();
    SwapTest::TearDown();
  }

  HeldShareGrabber grabber_;
  std::unique_ptr<SharedResourceManager> model_;
  QPointer<NCSwapSessionDialog> dialog_;
  std::vector<int> finished_;
};

TEST_F(SwapAreaTest, APortionConfirmsOnceTheModelTookIt) {
  std::vector<int> screens;
  QObject::connect(dialog_.data(), &NCSwapSessionDialog::OutChangeSharedScreenIndexSignal,
                   [&](int index) { screens.push_back(index); });
  // A screen is only relayed: the user confirms with "Share".
  emit dialog_->Picker()->ChangeSharedScreenIndexSignal(1);
  EXPECT_EQ(screens, std::vector<int>{1});
  EXPECT_TRUE(dialog_->isVisible());

  emit dialog_->Picker()->ChangeSharedScreenAreaSignal(0, QRect(10, 10, 200, 100));
  // The wait begins within the emit itself, before the worker has picked up the change.
  EXPECT_TRUE(dialog_->WaitingForArea());
  ASSERT_TRUE(ProcessEventsUntil([&] { return grabber_.Started() == 1; }));
  // Held by the model: still open.
  ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_TRUE(finished_.empty());
  grabber_.Release();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !finished_.empty(); }));
  EXPECT_EQ(finished_, std::vector<int>{1});
  EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(SwapAreaTest, TheDialogStopsWaitingForASlowModel) {
  // Set before the signal that starts the wait. The log text checked below contains this same
  // number.
  CurrentSessionBarTimings().swapAreaWaitMs = 50;
  emit dialog_->Picker()->ChangeSharedScreenAreaSignal(0, QRect(10, 10, 200, 100));
  // The grabber is still held, so only the time limit can have ended the wait.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog_->WaitingForArea(); }));
  EXPECT_TRUE(log_.HasPrefix(
      "NCSwapSessionDialog: the sharing model did not apply the screen portion within 50 ms"));
  EXPECT_TRUE(dialog_->isVisible());
  // The late result changes nothing.
  grabber_.Release();
  // Waiting for this line proves that the late result did arrive; without it the checks below
  // could pass merely by being early.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return log_.Has("NCSwapSessionDialog: a screen portion was applied after its wait ended");
  }));
  EXPECT_TRUE(finished_.empty());
  EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(SwapAreaTest, ADialogGoneBeforeTheModelIsNotTouched) {
  emit dialog_->Picker()->ChangeSharedScreenAreaSignal(0, QRect(10, 10, 200, 100));
  ASSERT_TRUE(ProcessEventsUntil([&] { return grabber_.Started() == 1; }));
  // The dialog goes while the worker is held, so the result will come for an object that no longer
  // exists.
  delete dialog_.data();
  bool broadcast = false;
  // As the connection's receiver it brings the lambda to the test's thread, so broadcast needs no
  // lock. Declared after broadcast, it is destroyed first and ends the connection in time.
  QObject context;
  QObject::connect(model_.get(), &SharedResourceManager::CurrentSharingStateSignal, &context,
                   [&] { broadcast = true; });
  grabber_.Release();
  // The model finished and its result was delivered to nobody.
  ASSERT_TRUE(ProcessEventsUntil([&] { return broadcast; }));
  // Gives a result still queued behind the broadcast time to be delivered, so that an empty
  // finished_ means something.
  ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(finished_.empty());
}

// The peers' hand-over on a clock the test advances 100 ms per turn of the event loop, running
// its scripted steps when their time has come.
class SwapPeersTest : public SwapTest {
 protected:
  void SetUp() override {
    SwapTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // This token is the sender's own; it appears as "session_token" in the connection data each
    // peer gets.
    NCGlobalData::Instance()->SetSessionToken("me");
    // The presence counts belong to a singleton and decide how long the waits last, so they start
    // from zero and are put back in TearDown.
    PresenceState::Instance()->SetUsersCount(0);
    PresenceState::Instance()->SetInvitationsCount(0);
    // A bare QObject is enough: the procedure only needs something whose destruction it can
    // notice.
    controller_ = std::make_unique<QObject>();
  }
  void TearDown() override {
    PresenceState::Instance()->SetUsersCount(0);
    PresenceState::Instance()->SetInvitationsCount(0);
    SwapTest::TearDown();
  }

  // Runs the procedure; the messages it sent land in sent_ with the clock's time.
  bool Run(const Json::Value& data, bool fakeClock = true) {
    // The procedure shares pending_ with the test. It adds the tokens it waits for, and a scripted
    // step plays a peer's answer by removing one.
    SwapPeersConnection swap(
        controller_.get(), &pending_,
        [this](const Json::Value& message) { Record("core", message); },
        [this](const QString& token, const Json::Value& message) {
          Record("peer " + token.toStdString(), message);
        });
    QTimer tick;
    // Without the fake clock the script never runs and now_ stays 0, so times_ says nothing in
    // such a test.
    if (fakeClock) {
      swap.SetClock([this] { return now_; });
      QObject::connect(&tick, &QTimer::timeout, [this] {
        now_ += 100;
        // The script is sorted by time, so the loop stops at the first step still to come. Steps
        // at 200 and 300 run on the second and third tick, and each is erased so that it runs
        // once.
        for (auto it = script_.begin(); it != script_.end() && it->first <= now_;) {
          it->second();
          it = script_.erase(it);
        }
      });
      // An interval of 0 fires on each turn of the loop that Run() spins while it waits, so
      // seconds of waiting pass in moments.
      tick.start(0);
    }
    return swap.Run(data);
  }
  void Record(const std::string& route, const Json::Value& message) {
    sent_.push_back(route + " " + WriteCompactJson(message));
    times_.push_back(now_);
  }
  // The time is absolute on now_, not counted from the call.
  void At(int64_t time, std::function<void()> step) { script_.emplace(time, std::move(step)); }

  std::unique_ptr<QObject> controller_;
  QStringList pending_;
  int64_t now_ = 0;
  std::multimap<int64_t, std::function<void()>> script_;
  std::vector<std::string> sent_;
  std::vector<int64_t> times_;
};

TEST_F(SwapPeersTest, EachPeerGetsItsDataByItsRoute) {
  PresenceState* presence = PresenceState::Instance();
  // Must not be zero: with no invitation pending the wait for connections would end at once,
  // before the step at 400.
  presence->SetInvitationsCount(3);
  At(200, [&] { pending_.removeAll("h"); });
  At(300, [&] { pending_.removeAll("p"); });
  At(400, [&] { presence->SetUsersCount(2); });
  // "0" is the token awaited after the close request. It is pending only once that request is
  // sent, which the step at 400 brings about.
  At(1000, [&] { pending_.removeAll("0"); });
  // The values of the wrong type are deliberate: the number 5 and the url 7 arrive as empty
  // strings, and "yes" arrives as false.
  ASSERT_TRUE(Run(Parse(R"({"session_id":"S","slack_call_token":"SL","msteams_call_token":5,
      "users_list":[
        {"connection_type":"local","session_token":"h","token":"T1","remote_desktop":true,
         "invitation":false,"url":"u1"},
        {"connection_type":"p2p","session_token":"p","token":"T2","remote_desktop":"yes",
         "invitation":true,"url":7},
        12]})")));
  const std::string email = presence->Email().toStdString();
  const std::string uid = presence->Uid().toStdString();
  const std::string name = presence->Username().toStdString();
  // The sender's members in sorted order, as the compact JSON writes them.
  const auto sender = [&](const std::string& session_id) {
    // An empty session id drops the member altogether, as in the message to the p2p peer; only the
    // local route carries it and the two call tokens.
    return R"("sender_email":")" + email + "\"," +
           (session_id.empty() ? "" : R"("sender_session_id":")" + session_id + "\",") +
           R"("sender_uid":")" + uid + R"(","sender_username":")" + name + R"(",)";
  };
  // Only "p" gets a launch message; the local peer "h" gets its data through the core and nothing
  // more.
  EXPECT_EQ(
      sent_,
      std::vector<std::string>({
          R"(core {"invitation":false,"msteams_call_token":"","remote_desktop":true,)" +
              sender("S") +
              R"("session_token":"me","slack_call_token":"SL","token":"T1","type":"connection_data_for_swap_session","url":"u1"})",
          R"(peer p {"invitation":true,"remote_desktop":false,)" + sender("") +
              R"("session_token":"me","token":"T2","type":"connection_data_for_swap_session","url":""})",
          R"(peer p {"type":"launch_connection_for_swap_session"})",
          R"(core {"type":"close_session_and_open_native_client"})",
      }));
  // A member that is not an object is refused, not sent to an empty token.
  EXPECT_TRUE(log_.Has(
      "NCSessionBarWidget, swap session: member 2 of users_list is not an object, skipped"));
  EXPECT_TRUE(log_.Has("NCSessionBarWidget, peers all connected"));
  EXPECT_TRUE(log_.Has("NCSessionBarWidget, close session and open native client received"));
}

TEST_F(SwapPeersTest, WaitsRestartWhenAnAnswerComes) {
  PresenceState::Instance()->SetInvitationsCount(5);
  // An answer that names nobody pending changes nothing.
  At(2000, [&] { pending_.removeAll("nobody"); });
  At(5000, [&] { pending_.removeAll("b"); });
  At(12000, [&] { PresenceState::Instance()->SetUsersCount(2); });
  ASSERT_TRUE(Run(Parse(R"({"users_list":[{"session_token":"a"},{"session_token":"b"},
                                          {"session_token":"c"}]})")));
  // Three connection data messages, three launches and the close request, so index 3 is the first
  // launch and index 6 the close. Peers that never answered are launched too.
  ASSERT_EQ(sent_.size(), 7u);
  // Three pending: 9 s; one answer at 5 s: 6 s more.
  EXPECT_GE(times_[3], 11000);
  // The 200 ms of slack are two ticks of the clock.
  EXPECT_LT(times_[3], 11200);
  EXPECT_EQ(sent_[3], R"(peer a {"type":"launch_connection_for_swap_session"})");
  // Three peers, none connected: 9 s; two connect at 12 s: 3 s more for the last.
  EXPECT_GE(times_[6], 15000);
  EXPECT_LT(times_[6], 15200);
  EXPECT_EQ(sent_[6], R"(core {"type":"close_session_and_open_native_client"})");
  EXPECT_TRUE(log_.Has("NCSessionBarWidget, timeout of connection data for swap session"));
  // "b" answered at 5 s and is not named.
  EXPECT_TRUE(log_.Has("NCSessionBarWidget, connexion of peers failed a,c"));
  // Nobody answers the close request: 3 s.
  EXPECT_GE(now_, 18000);
  EXPECT_LT(now_, 18200);
  EXPECT_TRUE(log_.Has("NCSessionBarWidget, timeout of close session and open native client"));
  // "a" and "c" are no longer pending, although they never answered; only the unanswered close
  // request remains.
  EXPECT_EQ(pending_, QStringList{"0"});
}

TEST_F(SwapPeersTest, EdgeCasesEndTheirWaitsAtOnce) {
  struct Case {
    const char* name;
    const char* data;
    int invitations;
    int users;
    // Holds for the sending of the close request, not for the end of Run(), which then still waits
    // 3 s for an answer.
    int64_t closeSentBefore;  // clock time
  };
  const Case cases[] = {
      // No invitation pending: the connection wait ends at once.
      {"no invitation", R"({"users_list":[{"session_token":"a"}]})", 0, 0, 3000 + 200},
      // Nobody to connect: a limit of 0 ends it.
      {"no users list", R"({"users_list":"x"})", 4, 0, 200},
      // More participants than listed: a negative limit.
      {"more participants than listed", R"({"users_list":[]})", 9, 3, 200},
  };
  for (const Case& c : cases) {
    PresenceState::Instance()->SetInvitationsCount(c.invitations);
    PresenceState::Instance()->SetUsersCount(c.users);
    // The cases share one fixture, so clock and records start afresh. pending_ is not cleared: a
    // "0" left by one case's unanswered close must not hold up the next.
    now_ = 0;
    sent_.clear();
    times_.clear();
    ASSERT_TRUE(Run(Parse(c.data))) << c.name;
    ASSERT_FALSE(sent_.empty()) << c.name;
    EXPECT_EQ(sent_.back(), R"(core {"type":"close_session_and_open_native_client"})") << c.name;
    EXPECT_LT(times_.back(), c.closeSentBefore) << c.name;
  }
}

TEST_F(SwapPeersTest, AControllerGoneMeanwhileEndsEverything) {
  // The step runs inside Run()'s own waiting, in the middle of the 3 s allowed for one peer.
  At(1000, [&] { controller_.reset(); });
  EXPECT_FALSE(Run(Parse(R"({"users_list":[{"session_token":"a"}]})")));
  // Only the connection data went out; neither the launch nor the close request follows once the
  // controller is gone.
  EXPECT_EQ(sent_.size(), 1u);
  // The loss is noticed within a few ticks, not at the end of the 3 s.
  EXPECT_LT(now_, 1300);
}

TEST_F(SwapPeersTest, ShortenedDelaysOnTheRealClock) {
  // The limit is per peer: two pending give 80 ms, two unconnected another 80, and the close
  // request 40, about 200 ms in place of 15 s.
  CurrentSessionBarTimings().swapPeerWaitMs = 40;
  PresenceState::Instance()->SetInvitationsCount(4);
  ASSERT_TRUE(Run(Parse(R"({"users_list":[{"session_token":"a","connection_type":"local"},
                                          {"session_token":"b"}]})"),
                  /*fakeClock=*/false));
  // Two data messages, one launch and the close request: "a" is local and is not launched, while
  // "b", with no connection type, is treated as a remote peer.
  ASSERT_EQ(sent_.size(), 4u);
  EXPECT_EQ(sent_[2], R"(peer b {"type":"launch_connection_for_swap_session"})");
  EXPECT_EQ(sent_[3], R"(core {"type":"close_session_and_open_native_client"})");
  EXPECT_TRUE(log_.Has("NCSessionBarWidget, timeout of connection data for swap session"));
  EXPECT_TRUE(log_.Has("NCSessionBarWidget, connexion of peers failed a,b"));
  EXPECT_TRUE(log_.Has("NCSessionBarWidget, timeout of close session and open native client"));
}

}  // namespace
