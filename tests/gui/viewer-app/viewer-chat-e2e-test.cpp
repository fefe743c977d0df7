// velnor-gui started by the core stand-in joins a session and chats in the hub's docked chat: a
// participant's message shows, a typed message leaves as a data channel message, and a file the
// participant offers comes block by block from the stand-in's file peer into the received-files
// folder, equal to the original.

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

std::string ScriptLine(const Json::Value& message, const std::string& wait_for) {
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
        ScriptLine(Parse(R"({"type":"join_user_by_native_client","data":{"data":{
                     "type":"contact","sender_uid":"u-ann","sender_email":"ann@example.org",
                     "sender_username":"Ann","token":"t-1"},"ice_servers":[]}})"),
                   "gui_ready") +
        ScriptLine(result.front(), "session:join");
    const std::string path = testsupport::Dirs().root + "/viewer-chat-join.jsonl";
    testsupport::WriteFile(path, script);
    coreArgs_ = {"--script", path, "--config-set",
                 "files/received_files_path=\"" + received_ + "\""};
    Start(Json::Value(Json::arrayValue));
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
  bool Click(const QPoint& at) const {
    return Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
  }

  // The docked chat's column of the hub: right of the splitter, from the hub's top down to its
  // bar. Its left edge is where, scanning left along the middle row (the bars' popups may cover
  // the top), the chat's background ends; the column just left of it keeps one colour (the
  // tiles' area or the dividing line) down to the bar.
  static QRect ChatColumn(const QImage& screen, const QRect& hub) {
    const QImage picture = screen.copy(hub);
    const int y = picture.height() / 2;
    const QColor background = picture.pixelColor(picture.width() - 3, y);
    int left = picture.width() - 3;
    while (left > 0 && picture.pixelColor(left - 1, y) == background) --left;
    if (left <= 0) return {};
    const QColor edge = picture.pixelColor(left - 1, y);
    int bottom = y;
    while (bottom + 1 < picture.height() && picture.pixelColor(left - 1, bottom + 1) == edge) {
      ++bottom;
    }
    return QRect(hub.x() + left, hub.y(), hub.width() - left, bottom + 1);
  }

  // The chat's message list, where new entries show: the column above the send zone (its
  // separator, two 10 px margins, the 28 px buttons, 10 px and the 96 px editor), without its top
  // 60 px, which the floating bar's notices may cover.
  static QRect MessageList(const QRect& chat) {
    return chat.adjusted(0, 60, 0, -(1 + 10 + 28 + 10 + 96 + 10));
  }
  // The Download button of a card just added at the list's end: the lowest row that differs
  // from `before` over a run at least 30 px wide is the button's lower border, and the run spans
  // the button (the scroll bar's narrow run at the right does not count).
  static QRect DownloadButton(const QImage& before, const QImage& after, const QRect& list) {
    for (int y = list.bottom(); y >= list.top(); --y) {
      int left = -1, right = -1;
      for (int x = list.left(); x <= list.right(); ++x) {
        if (before.pixel(x, y) == after.pixel(x, y)) continue;
        if (left >= 0 && x - right > 4) {
          if (right - left >= 30) break;
          left = -1;
        }
        if (left < 0) left = x;
        right = x;
      }
      if (left >= 0 && right - left >= 30) return QRect(left, y - 20, right - left + 1, 20);
    }
    return {};
  }
  // Waits until the screen's `area` differs from `before` and has settled; the picture.
  QImage WaitSettled(const QImage& before, const QRect& area) const {
    QImage last;
    QImage now;
    const bool settled = testsupport::WaitFor(
        [&] {
          last = now;
          now = Screen();
          return !now.isNull() && !last.isNull() && now.copy(area) != before.copy(area) &&
                 now.copy(area) == last.copy(area);
        },
        30s, 300ms);
    return settled ? now : QImage();
  }

  // The session's hub shown with its chat open, through the viewer window's chat shortcut.
  void OpenChat(std::string* hub) {
    std::string viewer;
    ASSERT_TRUE(WaitWindowNamed("Ann.s screen", &viewer)) << display_.Run(
        "sh -c 'for w in $(xdotool search --onlyvisible --name \"\"); do "
        "echo $w $(xdotool getwindowpid $w) $(xdotool getwindowname $w); done'") << GuiPid();
    // A second press would close the chat again: one press, then time for the hub to show.
    ASSERT_TRUE(Xdo("windowactivate --sync " + viewer + " key --clearmodifiers alt+c"));
    ASSERT_TRUE(WaitWindowNamed("Velnor session hub.*", hub));
  }

  std::string received_;
};

TEST_P(ViewerChatEndToEnd, MessagesBothWaysAndAFileServedInBlocksArrivesEqual) {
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
  std::string hub;
  OpenChat(&hub);
  if (HasFatalFailure()) return;
  // The chat docks at least 260 px wide, once the hub is drawn.
  QImage opened;
  QRect chat;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        opened = Screen();
        if (opened.isNull()) return false;
        chat = ChatColumn(opened, Geometry(hub));
        return chat.width() >= 260 && chat.width() < Geometry(hub).width() / 2 + 260;
      },
      30s, 200ms))
      << chat.width();
  Keep(opened, "hub-open");

  // Zoe's message shows in the chat.
  Session("chat_message", Parse(R"({"session_token":"t1","data":"Hello from Zoe"})"));
  if (HasFatalFailure()) return;
  const QRect list = MessageList(chat);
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
  const std::string source = testsupport::Dirs().root + "/offered-" + GetParam() + ".bin";
  {
    std::mt19937 random(45);
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    testsupport::WriteFile(source, bytes);
  }
  Json::Value serve(Json::objectValue);
  serve["type"] = "file_peer_serve";
  serve["key"] = key;
  serve["path"] = source;
  serve["chunk_size"] = 65536 + 13;
  ASSERT_EQ(testsupport::CoreControl(serve)["status"], "ok");
  QImage sent;
  ASSERT_TRUE(testsupport::WaitFor([&] { return !(sent = Screen()).isNull(); }, 30s, 100ms));
  Json::Value offer = Parse(R"({"session_token":"t1","data":{"type":"downloadable_file",
      "file_name":"photo","file_extension":".raw","file_type_mime":"image/x-raw"}})");
  offer["data"]["key"] = key;
  offer["data"]["file_size"] = 1 << 20;
  Session("chat_file", offer);
  if (HasFatalFailure()) return;
  QImage offered = WaitSettled(sent, list);
  ASSERT_FALSE(offered.isNull()) << "the card never showed";
  Keep(offered, "file-offered");
  const QRect download = DownloadButton(sent, offered, list);
  ASSERT_FALSE(download.isEmpty()) << "no Download button found";
  ASSERT_TRUE(Click(download.center()));

  const QString target = QString::fromStdString(received_) + "/photo.raw";
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const Json::Value& line : testsupport::CoreRecordLines("file_peer", record_)) {
          if (line["event"] == "served" && line["key"] == key &&
              line["position"].asUInt64() == (1u << 20)) {
            return QFileInfo(target).size() == (1 << 20);
          }
        }
        return false;
      },
      60s, 100ms));
  EXPECT_EQ(Sha256(target), Sha256(QString::fromStdString(source)));
  EXPECT_EQ(QDir(QString::fromStdString(received_)).entryList(QDir::Files),
            QStringList{"photo.raw"});
  // The card then offers to open the file and its folder.
  QImage done = WaitSettled(offered, list);
  ASSERT_FALSE(done.isNull());
  Keep(done, "file-received");
}

INSTANTIATE_TEST_SUITE_P(Schemes, ViewerChatEndToEnd, ::testing::Values("light", "dark"));

}  // namespace
