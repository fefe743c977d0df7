// A join request answered end to end: velnor-gui hosts a session against both stand-ins, a
// contact asks to join it, and the user answers in the popup with a real click. The core
// stand-in takes the answer to the requester's own client, a process of its own holding the
// real contact list behind its own Application pipe, which then acts on it: it joins the host's
// meeting, or tells its user that the host said no.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QColor>
#include <QTimer>
#include <QWidget>

#include "common/foundation/pipe-frame.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/presence-state.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/toolkit/notification-manager.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/gui-programs.h"
#include "support/json.h"
#include "support/shown-notification.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;

namespace {

constexpr char kRequesterEmail[] = "rey@x.io";
constexpr char kRequesterName[] = "Rey";
constexpr char kRequesterUid[] = "u-rey@x.io";
// The demo account velnor-gui signs in with.
constexpr char kHostEmail[] = "demo@velnor.example";
constexpr char kHostName[] = "Demo";

void WriteState(const std::string& path, const Json::Value& state) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << WriteCompactJson(state);
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace

// The requester's client: its contact list (the host listed, in a call) between its own
// Application pipe and nothing else. It writes what it joined and the notice it shows into the
// state file whenever they change. Arguments: the state file.
VELNOR_CHILD(join_answers_requester) {
  if (args.size() != 1) return 2;
  int argc = 1;
  char name[] = "join_answers_requester";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);

  Json::Value user(Json::objectValue);
  user["email"] = kRequesterEmail;
  user["username"] = kRequesterName;
  user["uid"] = kRequesterUid;
  PresenceState::Instance()->InConnectionStatus("user_data", user);
  QWidget mainWindow;
  NotificationManager::Instance()->Init(&mainWindow);

  ContactListWidget list;
  Json::Value host(Json::objectValue);
  host["contact_status"] = "Added";
  host["email"] = kHostEmail;
  host["uid"] = "";
  host["username"] = kHostName;
  host["online"] = true;
  host["user_status"] = "InCall";
  Json::Value answer(Json::objectValue);
  answer["input"]["action"] = "get_list";
  answer["output"]["status"] = "ok";
  answer["output"]["contacts"].append(host);
  list.InMessageContact(answer);

  Json::Value state(Json::objectValue);
  state["joins"] = Json::Value(Json::arrayValue);
  QObject::connect(&list, &ContactListWidget::OutJoinUserSignal,
                   [&](const Json::Value& join) { state["joins"].append(join); });
  ApplicationIPCServer server;
  QObject::connect(&server, &ApplicationIPCServer::MessageContactSignal, &list,
                   &ContactListWidget::InMessageContact);
  server.StartListening(false);

  std::string last;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    state["listening"] = true;
    state["notification"] = testsupport::ShownNotification();
    const std::string now = WriteCompactJson(state);
    if (now == last) return;
    last = now;
    WriteState(args[0], state);
  });
  probe.start(20);
  return app.exec();
}

namespace {

using testsupport::CoreControl;
using testsupport::Parse;
using testsupport::WaitFor;

class JoinAnswersEndToEnd : public testsupport::GuiProgramsTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({.exportDisplay = true}));
    record_ = testsupport::Dirs().root + "/core-commands.jsonl";
    stateFile_ = testsupport::Dirs().root + "/requester-state.json";
    requesterRuntime_ = testsupport::Dirs().root + "/rey-run";
  }

  void TearDown() override {
    if (requester_.Running()) {
      requester_.Kill(SIGTERM);
      requester_.Wait(15s);
    }
    GuiProgramsTest::TearDown();
  }

  Json::Value RequesterState() const {
    std::ifstream in(stateFile_);
    std::stringstream text;
    text << in.rdbuf();
    return testsupport::ParseOrNull(text.str());
  }

  // The request popup shown by velnor-gui (a window of the popups' fixed size), if any.
  QRect Popup() const {
    const auto popups = GuiWindowsOfSize(QSize(356, 456));
    return popups.empty() ? QRect() : popups.front().first;
  }

  // The bounding box of the pixels of `colour` inside `area` on the screen now.
  QRect Find(const QColor& colour, const QRect& area) const {
    const QImage shot = Screen();
    QRect found;
    if (shot.isNull()) return found;
    for (int y = std::max(0, area.top()); y <= std::min(shot.height() - 1, area.bottom()); ++y) {
      for (int x = std::max(0, area.left()); x <= std::min(shot.width() - 1, area.right()); ++x) {
        if (shot.pixelColor(x, y) == colour) found |= QRect(x, y, 1, 1);
      }
    }
    return found;
  }

  // The requester asks to join; the user clicks the popup's button of `colour`.
  void AnswerARequestWith(const QColor& colour) {
    ASSERT_EQ(testsupport::CoreSendToGui(Parse(R"({"type":"message_contact","data":{"input":{
        "action":"join_session_request"},"output":{"sender_email":"rey@x.io",
        "sender_username":"Rey","sender_uid":"u-rey@x.io"}}})"))["status"], "ok");
    QRect popup, button;
    ASSERT_TRUE(WaitFor([&] {
      popup = Popup();
      return popup.isValid() && (button = Find(colour, popup)).width() > 40;
    }, 30s, 200ms)) << "no join request popup\n" << display_.Run("wmctrl -lGp");
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(button.center().x()) + " " +
                    std::to_string(button.center().y()) + " click 1"));
    ASSERT_TRUE(WaitFor([&] { return !Popup().isValid(); }, 30s, 100ms)) << "the popup stays";
  }

  std::string stateFile_;
  std::string requesterRuntime_;
  testsupport::ChildProcess requester_;
};

TEST_F(JoinAnswersEndToEnd, TheRequesterJoinsTheHostOrHearsItsRefusal) {
  coreArgs_ = {"--config-set", R"(onboarding/seen=["add_contact","instant_meeting",)"
                               R"("schedule_meeting","contact_call","contact_chat"])"};
  StartSignedInDemo();
  Json::Value list = testsupport::CoreCommand("contact_list");
  list["contacts"].append(Parse(R"({"contact_status":"Added","email":"rey@x.io",
      "uid":"u-rey@x.io","username":"Rey","online":true,"user_status":"Available"})"));
  ASSERT_EQ(CoreControl(list)["status"], "ok");
  ASSERT_TRUE(WaitForLog("ContactListWidget: slot 0 shows rey@x.io"));
  ASSERT_EQ(CoreControl(R"({"type":"set_answer","command":"get_meeting_token",
                            "reply":{"status":"ok","meeting_token":"m-host"}})")["status"],
            "ok");

  // The requester's client, in a runtime folder of its own, reached through the core.
  std::filesystem::create_directories(requesterRuntime_);
  std::filesystem::permissions(requesterRuntime_, std::filesystem::perms::owner_all);
  testsupport::SpawnOptions options;
  options.env["VELNOR_RUNTIME_DIR"] = requesterRuntime_;
  ASSERT_TRUE(requester_.StartChild("join_answers_requester", {stateFile_}, options));
  ASSERT_TRUE(WaitFor([&] { return RequesterState()["listening"].asBool(); }, 30s, 100ms));
  Json::Value peer = testsupport::CoreCommand("peer_client");
  peer["uid"] = kRequesterUid;
  peer["runtime_dir"] = requesterRuntime_;
  ASSERT_EQ(CoreControl(peer)["status"], "ok");

  ASSERT_EQ(testsupport::CoreSendToGui(Parse(R"({"type":"session_id","session_id":"s-host"})"))
                ["status"], "ok");
  ASSERT_TRUE(WaitForLog("StatusProfileWidget: in call state none to in call state host"));

  // Accepted: the requester joins the host's meeting, the host named as the one joined.
  ASSERT_NO_FATAL_FAILURE(AnswerARequestWith(QColor("#22c55e")));
  ASSERT_TRUE(WaitFor([&] { return RequesterState()["joins"].size() >= 1; }, 30s, 100ms))
      << "the requester joined nothing; the core delivered: "
      << WriteCompactJson(CoreControl(testsupport::CoreCommand("contact_actions")));
  const Json::Value join = RequesterState()["joins"][0];
  EXPECT_EQ(join["sender_email"], kHostEmail) << WriteCompactJson(join);
  EXPECT_EQ(join["sender_username"], kHostName);
  EXPECT_EQ(join["email"], kRequesterEmail);
  EXPECT_EQ(join["meeting_token"], "m-host");

  // Refused: the requester's user reads the host's name and address.
  ASSERT_NO_FATAL_FAILURE(AnswerARequestWith(QColor("#ef4444")));
  const std::string refused =
      std::string(kHostName) + " | Your request to join " + kHostEmail + " session has been denied";
  EXPECT_TRUE(WaitFor([&] { return RequesterState()["notification"] == refused; }, 30s, 100ms))
      << "the requester shows: " << RequesterState()["notification"].asString();
  EXPECT_EQ(RequesterState()["joins"].size(), 1u);
}

}  // namespace
