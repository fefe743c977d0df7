// Events for the shares beside the main one: a participant's event naming an extra share acts on
// that share's rectangle, one naming a share that is not there is dropped, and the host's own
// drawing counts a point inside an extra share as inside the shared area. The extra share is a
// real one, grabbed from a private X server, its segment made by the core's stand-in.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/input/input-message-ipc-server.h"
#include "input-test-support.h"
#include "support/capture-test-support.h"
#include "support/private-display.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"

using namespace inputtest;

namespace {

// Two monitors of 1600 x 1080 side by side; the main share is the left one.
DesktopGeometry TwoMonitors() {
  DesktopGeometry geometry;
  geometry.width = 3200;
  geometry.height = 1080;
  for (int i = 0; i < 2; ++i) {
    SharableResourceDescription screen;
    screen.handle = i;
    screen.screen_index = i;
    screen.left = 1600 * i;
    screen.left_on_desktop = 1600 * i;
    screen.width = 1600;
    screen.height = 1080;
    geometry.screens.push_back(screen);
  }
  return geometry;
}

class InputExtraShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({.monitors = {QRect(0, 0, 1600, 1080), QRect(1600, 0, 1600, 1080)},
                                .exportDisplay = true}));
    service_.OnMessage([this](const Json::Value& message) {
      if (testsupport::TypeOf(message) != "prepare_extra_screen") return;
      const std::string id = message["data"]["share_id"].asString();
      auto core = std::make_unique<capturetest::CoreStandIn>(kGrabSegmentPrefix + id);
      ASSERT_TRUE(core->CreateSegment());
      std::lock_guard<std::mutex> lock(mutex_);
      cores_[id] = std::move(core);
    });
    service_.SetReply("prepare_extra_screen", testsupport::StatusReply("ok"));
    service_.Serve();
    grabs_ = ExtraScreenGrabs::Instance();
    grabs_->SetShowMice(false);

    handler_.Init(nullptr);
    ASSERT_TRUE(server_.Init(DesktopChangeObserver::Instance(), &handler_, &appServer_));
    const DesktopGeometry geometry = TwoMonitors();
    handler_.SetSharedResource(geometry, geometry.screens[0]);
    server_.UpdateMetrics(geometry, geometry.screens[0]);
    Json::Value a = Parse(R"({"type":"add_remote_user","privileges":"","session_token":"A"})");
    emit appServer_.AddRemoteUserSignal(a);
    server_.InputMode("synchronized");
    server_.Start(kInputMessagePipe, {.verbose = true});
  }
  void TearDown() override {
    server_.Stop();
    server_.StopWorker();
    handler_.StopWorker();
    grabs_->StopAll();
  }

  // An area of the right monitor (desktop pixels) shared beside the main share, once its grab
  // has reported where it is.
  std::string ShareAreaOfTheRightMonitor() {
    if (!grabs_->ShareArea(1, QRect(1700, 100, 400, 300))) return {};
    const std::string id = grabs_->FindShareId(ResourceKind::kScreenArea, 1);
    capturetest::CoreStandIn* core = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (cores_.count(id) == 0) return {};
      core = cores_[id].get();
    }
    if (!core->Connect(kGrabberPipePrefix + id) || !core->Grab().received) return {};
    SharableResourceDescription description;
    if (!ProcessEventsUntil([&] { return grabs_->GetDescription(id, &description); })) return {};
    return id;
  }

  // The participant's event, answered on the real pipe; the lines it raised.
  std::string Remote(const std::string& event) {
    Json::Value message = Parse(R"({"type":"message_event"})");
    message["data"] = Parse(event);
    message["data"]["session_token"] = "A";
    Json::Value reply;
    EXPECT_EQ(SendPipeRequest(kInputMessagePipe, message, &reply), PipeRequestStatus::kOk);
    EXPECT_EQ(Compact(reply), R"({"status":"ok"})");
    EXPECT_TRUE(handler_.Drain());
    DeliverPostedEvents();
    return Lines({"MovePeerMouse", "PeerShare"});
  }

  // The host's own press and release at desktop (x, y) while drawing; the press's verdict.
  std::string HostClick(int x, int y) {
    std::string verdict = "default";
    Json::Value event = Parse(R"({"type":"mousedown","btn":1,"session_token":"0","thread_id":7})");
    event["x"] = x;
    event["y"] = y;
    server_.HandleLocalUserEvent(event, &verdict);
    std::string ignored;
    event["type"] = "mouseup";
    server_.HandleLocalUserEvent(event, &ignored);
    return verdict;
  }

  std::string Lines(const std::vector<QString>& prefixes) {
    QStringList kept;
    for (const QString& line : recorder_.Lines()) {
      for (const QString& prefix : prefixes) {
        if (line.startsWith(prefix)) kept << line;
      }
    }
    recorder_.Clear();
    return kept.join("\n").toStdString();
  }

  testsupport::PrivateDisplay display_;
  testsupport::RecordingPipe service_{kServicePipe};
  ExtraScreenGrabs* grabs_ = nullptr;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<capturetest::CoreStandIn>> cores_;
  ScopedApplication app_;
  RecordingInputHandler handler_;
  ApplicationIPCServer appServer_;
  InputMessageIPCServer server_;
  testsupport::SignalRecorder recorder_;
};

TEST_F(InputExtraShareTest, EventsActOnTheShareTheyNameAndTheHostDrawsInsideAnyShare) {
  const std::string id = ShareAreaOfTheRightMonitor();
  ASSERT_FALSE(id.empty());
  recorder_.RecordEverySignal(&server_);

  // The share's name comes after "-screen-" in the event's "share_id"; the event's corner is
  // the share's corner.
  struct Row {
    std::string name;
    std::string shareId;  // none when empty
    std::string lines;
    std::vector<std::string> calls;
  };
  const std::vector<Row> rows = {
      {"main", "", R"(MovePeerMouse("A",0,0))", {"move 3200 1080 0 0"}},
      {"extra", "B-screen-" + id, "PeerShare(\"A\",\"" + id + "\")\nMovePeerMouse(\"A\",1700,100)",
       {"move 3200 1080 1700 100"}},
      {"unknown share", "B-screen-gone", "", {}},
      {"main again", "", "PeerShare(\"A\",\"\")\nMovePeerMouse(\"A\",0,0)",
       {"move 3200 1080 0 0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    handler_.Clear();
    Json::Value event = Parse(R"({"type":"mousemove","x":0,"y":0})");
    if (!row.shareId.empty()) event["share_id"] = row.shareId;
    EXPECT_EQ(Remote(Compact(event)), row.lines);
    EXPECT_EQ(handler_.Calls(), row.calls);
  }

  // The host draws on the main share and on the extra one; a point in neither is not drawn on.
  server_.HostInteractionChanged(Parse(R"({"type":"draw","include_host":true})"));
  struct Click {
    const char* name;
    int x, y;
    const char* verdict;
    const char* lines;
  };
  for (const Click& click : {Click{"main", 100, 200, "draw", R"(Draw("0",100,200))"},
                             Click{"extra", 1800, 200, "draw", R"(Draw("0",1800,200))"},
                             Click{"none", 3000, 900, "ignore", ""}}) {
    SCOPED_TRACE(click.name);
    EXPECT_EQ(HostClick(click.x, click.y), click.verdict);
    DeliverPostedEvents();
    EXPECT_EQ(Lines({"Draw("}), click.lines);
  }
}

}  // namespace
