// velnor-gui started by the core stand-in joins a session and chats in the hub's docked chat: a
// participant's message shows, a typed message leaves as a data channel message, a file the
// participant offers comes block by block from the stand-in's file peer into the received-files
// folder, equal to the original, also when cancelled midway and started again, and a file the
// viewer offers is fetched by the peer block by block, equal too.

#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>

#include "common/foundation/pipe-frame.h"
#include "common/session/session-event.h"
#include "support/gui-programs.h"
#include "support/json.h"
#include "support/screen-controls.h"
#include "support/settings-portal.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

using namespace std::chrono_literals;

namespace {

using testsupport::Parse;

VELNOR_CHILD(viewer_chat_e2e_portal) {
  return testsupport::ServeSettingsPortal(args);
}

std::string ChatScriptLine(const Json::Value& message, const std::string& wait_for) {
  Json::Value line(Json::objectValue);
  line["message"] = message;
  line["wait_for"] = wait_for;
  line["timeout_ms"] = 60000;
  line["reply"] = false;
  return WriteCompactJson(line) + "\n";
}

QByteArray Sha256(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result().toHex();
}

// The chat's message editor sits above the hub's bar: the send zone's lower margin and half the
// editor's 96 px above the bar's top.
constexpr int kEditorAboveBar = 10 + 96 / 2;

class ViewerChatEndToEnd : public testsupport::GuiProgramsTest,
                           public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({}));
    record_ = testsupport::Dirs().root + "/core-commands.jsonl";
    ASSERT_TRUE(PreferScheme("viewer_chat_e2e_portal", Dark()));
    received_ = testsupport::Dirs().root + "/received-" + GetParam();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(received_)));
  }

  bool Dark() const { return std::string(GetParam()) == "dark"; }

  // velnor-gui joins Ann's screen as the core asks it to; received files go to `received_`.
  void Join() {
    std::vector<Json::Value> result;
    SessionEventEncoder encoder([&](const Json::Value& event) { result.push_back(event); });
    encoder.JoinResult(0, Json::Value(Json::objectValue));
    const std::string script =
        ChatScriptLine(Parse(R"({"type":"join_user_by_native_client","data":{"data":{
                     "type":"contact","sender_uid":"u-ann","sender_email":"ann@example.org",
                     "sender_username":"Ann","token":"t-1"},"ice_servers":[]}})"),
                   "gui_ready") +
        ChatScriptLine(result.front(), "session:join");
    const std::string path = testsupport::Dirs().root + "/viewer-chat-join.jsonl";
    testsupport::WriteFile(path, script);
    coreArgs_ = {"--script", path, "--config-set",
                 "files/received_files_path=\"" + received_ + "\""};
    // The server answers its status: an unreachable server would bring the main window forward
    // in the middle of the session.
    Json::Value rules(Json::arrayValue);
    rules.append(testsupport::ServerRule(
        "GET", "/app/status", 200, R"({"app_protocol": 2, "authed": false, "local_enabled": true})"));
    Start(rules);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          size_t count = 0;
          for (const Json::Value& line : testsupport::CoreRecordLines("script", record_)) {
            count += line["delivered"].asBool() ? 1 : 0;
          }
          return count >= 2;
        },
        90s, 50ms));
  }

  // Ann's screen: one registered share with a frame of one colour, which the viewer window
  // shows.
  static void HostScreen() {
    for (const char* json :
         {R"({"type":"screen_frame","id":1,"width":1280,"height":720,"color":[40,120,200,255]})",
          R"({"type":"screen_register","id":1,"session_token":"0","share_id":"",
              "display_name":"Ann"})"}) {
      const Json::Value answer = testsupport::CoreControl(Parse(json));
      ASSERT_EQ(answer["status"], "ok") << WriteCompactJson(answer);
    }
  }

  // A session message of the core to the viewer.
  static void Session(const std::string& type, const Json::Value& payload) {
    std::vector<Json::Value> events;
    SessionEventEncoder encoder([&](const Json::Value& event) { events.push_back(event); });
    encoder.Message(type, payload);
    for (const Json::Value& event : events) {
      ASSERT_EQ(testsupport::CoreSendToGui(event)["status"], "ok") << type;
    }
  }

  std::string WindowNamed(const std::string& name) const {
    std::istringstream ids(display_.Run("xdotool search --all --onlyvisible --pid " +
                                        std::to_string(GuiPid()) + " --name '^" + name + "$'"));
    std::string id;
    ids >> id;
    return id;
  }
  bool WaitWindowNamed(const std::string& name, std::string* id) const {
    return testsupport::WaitFor([&] { return !(*id = WindowNamed(name)).empty(); }, 60s, 100ms);
  }
  void Keep(const QImage& picture, const std::string& name) const {
    ASSERT_FALSE(picture.isNull()) << name;
    testsupport::SaveScreenshot(picture, "viewer-chat-e2e-" + name + "-" + GetParam());
  }
  // Waits until `area` of the screen differs from `before`; the new picture (null when it never
  // did).
  QImage WaitChanged(const QImage& before, const QRect& area) const {
    QImage now;
    const bool changed = testsupport::WaitFor(
        [&] {
          now = Screen();
          return !now.isNull() && now.copy(area) != before.copy(area);
        },
        30s, 100ms);
    return changed ? now : QImage();
  }
  // Clicks at `at`, then moves the pointer aside, to the empty middle of the chat's row of
  // buttons (over the viewer window it would be the remote's): a hovered button is filled with
  // its border's colour in the dark scheme, and the next picture must show it framed.
  bool Click(const QPoint& at) const {
    return Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
               " click 1 mousemove " + std::to_string(aside_.x()) + " " +
               std::to_string(aside_.y()));
  }

  // The session's hub shown with its chat open, through the viewer window's chat shortcut.
  void OpenChat(std::string* hub) {
    std::string viewer;
    ASSERT_TRUE(WaitWindowNamed("Ann.s screen", &viewer)) << display_.Run(
        "sh -c 'for w in $(xdotool search --onlyvisible --name \"\"); do "
        "echo $w $(xdotool getwindowpid $w) $(xdotool getwindowname $w); done'") << GuiPid();
    // A second press would close the chat again: one press, then time for the hub to show.
    ASSERT_TRUE(Xdo("windowactivate --sync " + viewer + " key --clearmodifiers alt+c"));
    ASSERT_TRUE(WaitWindowNamed("Velnor session hub.*", hub))
        << "active: " << display_.Run("sh -c 'xdotool getactivewindow getwindowname'")
        << " viewer: " << viewer << " " << display_.Run(
        "sh -c 'for w in $(xdotool search --name \"\"); do "
        "echo $w $(xdotool getwindowpid $w) $(xdotool getwindowname $w); done'");
  }


  // Joined to Ann's screen as a user, with Zoe in the session; the hub shown with its chat,
  // docked at least 260 px wide once drawn, and the picture of it.
  void JoinAndOpenChat(std::string* hub, QRect* chat, QImage* opened) {
    Join();
    if (HasFatalFailure()) return;
    HostScreen();
    if (HasFatalFailure()) return;
    // The host shares video, not only sound: the viewer window shows.
    {
      std::vector<Json::Value> events;
      SessionEventEncoder([&](const Json::Value& event) { events.push_back(event); })
          .RendererShowShareAudioOnlyTexture(false);
      ASSERT_EQ(testsupport::CoreSendToGui(events.front())["status"], "ok");
    }
    Session("init", Parse(R"({"status":"ok","privileges":"user","session_token":"me",
                             "username":"Me","session_id":"s-chat"})"));
    Session("userlist", Parse(R"({"list":[
        {"session_token":"0","username":"Ann","contact_email":"ann@example.org",
         "privileges":"administrator"},
        {"session_token":"t1","username":"Zoe","contact_email":"zoe@example.com"}]})"));
    Session("connected", Json::Value(Json::objectValue));
    if (HasFatalFailure()) return;
    // The main window comes up on its sign-in page once the server answers, which may be after
    // the join; shown after the hub, it took the focus and the full-screen viewer window, focused
    // again, rose over the hub.
    ASSERT_TRUE(WaitForLog("ConnectionWidget: page signin"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return !MainWindowId().empty(); }, 30s, 100ms));
    OpenChat(hub);
    if (HasFatalFailure()) return;
    *chat = WaitHubChat(*hub, opened);
    ASSERT_FALSE(chat->isEmpty()) << "the hub's chat never settled";
    aside_ = testsupport::HubChatButtonRow(*chat).center();
  }

  // A file of `size` random bytes under the test's folder; its path.
  std::string RandomFile(const std::string& name, size_t size, unsigned seed) const {
    const std::string path = testsupport::Dirs().root + "/" + name + "-" + GetParam() + ".bin";
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    testsupport::WriteFile(path, bytes);
    return path;
  }

  // Zoe offers `key`, 1 MiB, as "photo.raw"; the card's Download button, found once the card
  // has settled in `list` (null `offered` when it never did).
  QRect Offer(const std::string& key, const QRect& list, QImage* offered) {
    QImage before;
    EXPECT_TRUE(testsupport::WaitFor([&] { return !(before = Screen()).isNull(); }, 30s, 100ms));
    Json::Value offer = Parse(R"({"session_token":"t1","data":{"type":"downloadable_file",
        "file_name":"photo","file_extension":".raw","file_type_mime":"image/x-raw"}})");
    offer["data"]["key"] = key;
    offer["data"]["file_size"] = 1 << 20;
    Session("chat_file", offer);
    *offered = WaitScreenSettled(before, list);
    if (offered->isNull()) return {};
    return testsupport::LowestRowFirstButton(*offered, list);
  }

  // The stand-in's file peer serves `key` from `source` in blocks whose last is shorter, holding
  // back the blocks from `hold_at` on when given.
  static bool Serve(const std::string& key, const std::string& source,
                    std::optional<uint64_t> hold_at = std::nullopt) {
    Json::Value serve(Json::objectValue);
    serve["type"] = "file_peer_serve";
    serve["key"] = key;
    serve["path"] = source;
    serve["chunk_size"] = 65536 + 13;
    if (hold_at) serve["hold_at"] = Json::UInt64(*hold_at);
    return testsupport::CoreControl(serve)["status"] == "ok";
  }
  // The stand-in's file peer has recorded `event` for `key` at `position` or beyond.
  bool PeerRecorded(const char* event, const std::string& key, uint64_t position) const {
    for (const Json::Value& line : testsupport::CoreRecordLines("file_peer", record_)) {
      if (line["event"] == event && line["key"] == key &&
          line["position"].asUInt64() >= position) {
        return true;
      }
    }
    return false;
  }
  // The viewer told the peer `command` about `key` on the data channel.
  bool ToldPeer(const char* command, const std::string& key) const {
    for (const Json::Value& sent : Commands("session_command")) {
      const Json::Value& message = sent["payload"]["message"];
      if (sent["command"] == "send_data_channel_message" && message["type"] == "file_message" &&
          message["data"]["command"] == command && message["data"]["key"] == key) {
        return true;
      }
    }
    return false;
  }

  // The peer served all 1 MiB of `key`, and the received-files folder holds exactly `source`'s
  // bytes as "photo.raw", with nothing beside it (no partial or hidden file left over).
  void ExpectReceivedEqual(const std::string& key, const std::string& source) const {
    const QString target = QString::fromStdString(received_) + "/photo.raw";
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          return PeerRecorded("served", key, 1u << 20) && QFileInfo(target).size() == (1 << 20);
        },
        60s, 100ms));
    EXPECT_EQ(Sha256(target), Sha256(QString::fromStdString(source)));
    EXPECT_EQ(QDir(QString::fromStdString(received_)).entryList(QDir::Files | QDir::Hidden),
              QStringList{"photo.raw"});
  }

  std::string received_;
  QPoint aside_;
};

TEST_P(ViewerChatEndToEnd, MessagesBothWaysAndAFileServedInBlocksArrivesEqual) {
  std::string hub;
  QRect chat;
  QImage opened;
  JoinAndOpenChat(&hub, &chat, &opened);
  if (HasFatalFailure()) return;
  Keep(opened, "hub-open");

  // Zoe's message shows in the chat.
  Session("chat_message", Parse(R"({"session_token":"t1","data":"Hello from Zoe"})"));
  if (HasFatalFailure()) return;
  const QRect list = testsupport::HubChatMessages(chat);
  QImage message = WaitChanged(opened, list);
  ASSERT_FALSE(message.isNull()) << "the message never showed";
  Keep(message, "message");

  // Typed into the editor and sent with Return: the core sends it on the data channel.
  ASSERT_TRUE(Click(QPoint(chat.center().x(), chat.bottom() - kEditorAboveBar)));
  ASSERT_TRUE(Type("Hi Zoe"));
  ASSERT_TRUE(Xdo("key Return"));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& command : Commands("session_command")) {
          const Json::Value& sent = command["payload"]["message"];
          if (command["command"] == "send_data_channel_message" &&
              sent["type"] == "chat_message" && sent["data"] == "Hi Zoe") {
            return true;
          }
        }
        return false;
      },
      30s, 100ms));

  // Zoe offers a 1 MiB file; the stand-in serves it in blocks whose last is shorter.
  const std::string key = "idpeer-e2e-" + std::string(GetParam());
  const std::string source = RandomFile("offered", 1 << 20, 45);
  ASSERT_TRUE(Serve(key, source));
  QImage offered;
  const QRect download = Offer(key, list, &offered);
  ASSERT_FALSE(offered.isNull()) << "the card never showed";
  Keep(offered, "file-offered");
  ASSERT_FALSE(download.isEmpty()) << "no Download button found";
  ASSERT_TRUE(Click(download.center()));

  ExpectReceivedEqual(key, source);
  if (HasFatalFailure()) return;
  // The card then offers to open the file and its folder.
  QImage done = WaitScreenSettled(offered, list);
  ASSERT_FALSE(done.isNull());
  Keep(done, "file-received");
}

// Cancelled while the peer holds back its blocks, then downloaded again: the one file of the
// received-files folder holds exactly the peer's bytes.
TEST_P(ViewerChatEndToEnd, ADownloadCancelledAndStartedAgainArrivesEqual) {
  std::string hub;
  QRect chat;
  QImage opened;
  JoinAndOpenChat(&hub, &chat, &opened);
  if (HasFatalFailure()) return;
  const QRect list = testsupport::HubChatMessages(chat);
  const std::string key = "idpeer-again-" + std::string(GetParam());
  const std::string source = RandomFile("again", 1 << 20, 46);
  constexpr uint64_t kHoldAt = 1 << 18;
  ASSERT_TRUE(Serve(key, source, kHoldAt));
  QImage offered;
  const QRect download = Offer(key, list, &offered);
  ASSERT_FALSE(offered.isNull()) << "the card never showed";
  ASSERT_FALSE(download.isEmpty()) << "no Download button found";
  ASSERT_TRUE(Click(download.center()));
  ASSERT_TRUE(testsupport::WaitFor([&] { return PeerRecorded("held", key, kHoldAt); }, 60s, 100ms));

  // Midway, the card shows its progress and Cancel.
  const QImage midway = WaitScreenSettled(offered, list);
  ASSERT_FALSE(midway.isNull());
  Keep(midway, "download-midway");
  const QRect cancel = testsupport::LowestRowFirstButton(midway, list);
  ASSERT_FALSE(cancel.isEmpty()) << "no Cancel button found";
  ASSERT_TRUE(Click(cancel.center()));
  ASSERT_TRUE(testsupport::WaitFor([&] { return ToldPeer("cancel_download_file", key); }, 30s,
                                   100ms));

  // The card offers the download again; the peer now serves every block.
  const QImage cancelled = WaitScreenSettled(midway, list);
  ASSERT_FALSE(cancelled.isNull());
  Keep(cancelled, "download-cancelled");
  ASSERT_TRUE(Serve(key, source));
  const QRect again = testsupport::LowestRowFirstButton(cancelled, list);
  ASSERT_FALSE(again.isEmpty()) << "no Download button after the cancel";
  ASSERT_TRUE(Click(again.center()));

  ExpectReceivedEqual(key, source);
  if (HasFatalFailure()) return;
  const QImage done = WaitScreenSettled(cancelled, list);
  ASSERT_FALSE(done.isNull());
  Keep(done, "download-again-received");
}

// The viewer offers a file through the chat's file button and the file dialog; the peer asks
// for it block by block and what it saves equals the file.
TEST_P(ViewerChatEndToEnd, AFileTheViewerOffersIsFetchedEqual) {
  std::string hub;
  QRect chat;
  QImage opened;
  JoinAndOpenChat(&hub, &chat, &opened);
  if (HasFatalFailure()) return;
  const QRect list = testsupport::HubChatMessages(chat);
  const std::string source = RandomFile("mine", (1 << 20) + 77, 47);
  const std::string saved = testsupport::Dirs().root + "/fetched-" + GetParam() + ".bin";
  Json::Value fetch(Json::objectValue);
  fetch["type"] = "file_peer_fetch";
  fetch["save_to"] = saved;
  fetch["chunk_size"] = 100000;
  ASSERT_EQ(testsupport::CoreControl(fetch)["status"], "ok");

  // The file button, the rightmost of the send zone's row, opens the file dialog; the folder,
  // then the file's name, typed as a user does.
  QImage now;
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(now = Screen()).isNull(); }, 30s, 100ms));
  const QRect fileButton = testsupport::RightmostMark(now, testsupport::HubChatButtonRow(chat));
  ASSERT_FALSE(fileButton.isEmpty()) << "no file button found";
  ASSERT_TRUE(Click(fileButton.center()));
  std::string dialog;
  if (!WaitWindowNamed("Select one or more files to open", &dialog)) {
    // Whether the click reached the button, and what covered the hub or took the focus.
    testsupport::SaveScreenshot(Screen(), "viewer-chat-e2e-no-file-dialog-" +
                                              std::string(GetParam()));
    std::string windows;
    for (const std::string& id : display_.VisibleWindows(GuiPid(), ".*")) {
      windows += id + " " + display_.Run("xdotool getwindowname " + id);
    }
    const QRect hubArea = Geometry(hub);
    FAIL() << "no file dialog; clicked at " << fileButton.center().x() << ","
           << fileButton.center().y() << ", the button's handler "
           << (HasLog("ChatSendZone: choosing files to send") ? "ran" : "never ran")
           << "; hub " << hub << " at " << hubArea.x() << "," << hubArea.y() << " "
           << hubArea.width() << "x" << hubArea.height() << "; active: "
           << display_.Run("sh -c 'xdotool getactivewindow getwindowname'")
           << "; the interface's windows:\n"
           << windows;
  }
  Keep(Screen(), "file-dialog");
  const std::string folder = source.substr(0, source.rfind('/'));
  const std::string name = source.substr(source.rfind('/') + 1);
  ASSERT_TRUE(Xdo("windowactivate --sync " + dialog));
  ASSERT_TRUE(Type(folder));
  ASSERT_TRUE(Xdo("key Return"));
  ASSERT_TRUE(Type("\"" + name + "\""));
  ASSERT_TRUE(Xdo("key Return"));

  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& line : testsupport::CoreRecordLines("file_peer", record_)) {
          if (line["event"] == "fetched") return true;
        }
        return false;
      },
      60s, 100ms));
  EXPECT_EQ(QFileInfo(QString::fromStdString(saved)).size(), (1 << 20) + 77);
  EXPECT_EQ(Sha256(QString::fromStdString(saved)), Sha256(QString::fromStdString(source)));
  const QImage sent = WaitScreenSettled(opened, list);
  ASSERT_FALSE(sent.isNull());
  Keep(sent, "file-fetched");
}

INSTANTIATE_TEST_SUITE_P(Schemes, ViewerChatEndToEnd, ::testing::Values("light", "dark"));

}  // namespace
