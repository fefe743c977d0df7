#pragma once

// The viewer controller over real pipes: the core's session pipe and Service pipe recorded in the
// test process, the Application pipe served by the real ApplicationIPCServer, a real viewer
// window on the test's X server.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "common/session/session-event.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/presence-state.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/notification-widget.h"
#include "support/shown-notification.h"
#include "gui/viewer-app/client-application.h"
#include "support/json.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace viewerapptest {

using namespace std::chrono_literals;

inline std::string Compact(const Json::Value& value) { return WriteCompactJson(value); }

// One session command as "name payload".
inline std::string CommandLine(const Json::Value& envelope) {
  return envelope["command"].asString() + " " + Compact(envelope["payload"]);
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the viewer is a window";
    testsupport::App();
    session_.SetDefaultReply(testsupport::PipeReply::Json(testsupport::StatusReply("ok")));
    session_.Serve();
    service_.SetDefaultReply(testsupport::PipeReply::Json(testsupport::StatusReply("ok")));
    service_.Serve();
    core_.StartListening(false);
    mainWindow_ = std::make_unique<QWidget>();
    NotificationManager::Instance()->Init(mainWindow_.get());
    ResetPresence();
    BeforeViewer();
    viewer_ = std::make_unique<ClientApplication>();
    QObject::connect(&core_, &ApplicationIPCServer::JoinUserByNativeClientSignal, viewer_.get(),
                     &ClientApplication::InJoinUser);
    ASSERT_TRUE(viewer_->Initialize());
    // "open_session" and the configured modifier keys come first.
    ASSERT_TRUE(session_.WaitForCount(2));
    seen_ = session_.Received().size();
  }

  void TearDown() override {
    viewer_.reset();
    core_.Stop();
    ResetPresence();
  }

  // Runs before the viewer is made, with the pipes served.
  virtual void BeforeViewer() {}

  static void ResetPresence() {
    PresenceState::Instance()->SetJoinUser(false, false, false, false, false);
  }

  // A message of the core on the Application pipe.
  static void CoreSays(const Json::Value& message) {
    ASSERT_EQ(SendPipeRequest(kApplicationPipe, message, nullptr), PipeRequestStatus::kOk)
        << Compact(message);
  }
  // A session event of the core on the Application pipe.
  static void CoreEvent(const std::function<void(SessionEventEncoder&)>& write) {
    std::vector<Json::Value> events;
    SessionEventEncoder encoder([&](const Json::Value& event) { events.push_back(event); });
    write(encoder);
    for (const Json::Value& event : events) CoreSays(event);
  }

  void Join(const Json::Value& request) {
    Json::Value message(Json::objectValue);
    message["type"] = "join_user_by_native_client";
    message["data"] = request;
    CoreSays(message);
  }

  // The session commands that came since the last call, waiting until `count` have.
  std::vector<std::string> NewCommands(size_t count) {
    EXPECT_TRUE(testsupport::ProcessEventsUntil(
        [&] { return session_.Received().size() >= seen_ + count; }, 30s))
        << "expected " << count << " commands";
    // Anything that should not come has had the time to follow the expected ones.
    QCoreApplication::processEvents();
    std::vector<std::string> lines;
    const std::vector<Json::Value> received = session_.Received();
    for (size_t i = seen_; i < received.size(); ++i) lines.push_back(CommandLine(received[i]));
    seen_ = received.size();
    return lines;
  }

  // Marks the point from which NewCommands counts, once earlier commands have come.
  void SkipCommands(size_t count) { NewCommands(count); }

  static std::string ShownNotification() { return testsupport::ShownNotification(); }
  static void CloseNotification() {
    if (NotificationWidget* card = NotificationManager::Instance()->CurrentNotification()) {
      card->close();
    }
  }

  testsupport::RecordingPipe session_{kSessionPipe};
  testsupport::RecordingPipe service_{kServicePipe};
  ApplicationIPCServer core_;
  std::unique_ptr<QWidget> mainWindow_;
  std::unique_ptr<ClientApplication> viewer_;
  size_t seen_ = 0;
};

}  // namespace viewerapptest
