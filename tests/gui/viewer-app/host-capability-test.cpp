// The presenter swap a host without several presenters offers: the bars follow what this
// session's "init" says of its host, never what an earlier host could do.

#include <QMap>

#include "gui/toolkit/push-button.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/native-client-output.h"
#include "viewer-test-support.h"

namespace viewerapptest {
namespace {

using testsupport::Parse;

class HostCapabilityTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    bar_ = viewer_->SessionBarForTesting();
    ASSERT_NE(bar_, nullptr);
    // Connected after the viewer: when this has seen a message, the bar has handled it.
    QObject::connect(NativeClientOutput::Instance()->Object(),
                     &NativeClientOutputObject::OnMessageSignal, &dispatched_,
                     [this](const QString& type, const Json::Value&) { ++handled_[type]; });
  }
  void Message(const std::string& type, const char* payload) {
    const int before = handled_.value(QString::fromStdString(type));
    CoreEvent([&](SessionEventEncoder& e) { e.Message(type, Parse(payload)); });
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return handled_.value(QString::fromStdString(type)) > before; }, 30s))
        << type;
  }
  void JoinAnn() {
    Join(Parse(R"({"data":{"sender_uid":"u-ann","sender_email":"a@example.org",
                   "sender_username":"Ann","token":"t"}})"));
    SkipCommands(2);  // the ICE servers and the join
  }
  // Whether every bar offers the swap (and no share button) rather than the share button.
  void ExpectSwapOffered(bool offered) {
    EXPECT_EQ(bar_->MeshCapable(), !offered);
    for (NativeSessionControlBar* bar : bar_->Bars()) {
      SCOPED_TRACE(bar_->Bars().indexOf(bar));
      EXPECT_EQ(!bar->SwapButton()->isHidden(), offered);
      EXPECT_EQ(bar->TakePresenterAction()->isVisible(), offered);
    }
  }

  NCSessionBarWidget* bar_ = nullptr;
  QObject dispatched_;
  QMap<QString, int> handled_;
};

TEST_F(HostCapabilityTest, EachSessionStartsFromWhatItsOwnInitSays) {
  JoinAnn();
  // Before anything is said of the host, it is taken to be current.
  ExpectSwapOffered(false);
  // Its "init" names no capability: the host lacks several presenters.
  Message("init", R"({"status":"ok","privileges":"user","session_token":"me"})");
  ExpectSwapOffered(true);

  // The next session, with another host: nothing said of this one yet.
  JoinAnn();
  ExpectSwapOffered(false);
  Message("init", R"({"status":"ok","privileges":"user","session_token":"me",
                      "headers":{"VELNOR_CAPABILITIES":"mesh,captions"}})");
  ExpectSwapOffered(false);
  Message("init", R"({"status":"ok","privileges":"user","session_token":"me",
                      "headers":{"VELNOR_CAPABILITIES":"captions"}})");
  ExpectSwapOffered(true);
}

}  // namespace
}  // namespace viewerapptest
