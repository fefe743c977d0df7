// A participant's press through the real input pipe: the clipboard's owner switches on the pipe
// thread and the participant's clipboard is written before the press reaches the replay.
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/config-manager.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/app/presence-state.h"
#include "gui/clipboard/clipboard-manager.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/toolkit/utils.h"
#include "input-test-support.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"

using namespace inputtest;

namespace {

// Notes what the replay had received when the clipboard was written.
class WriteWitness : public ClipboardManager {
 public:
  explicit WriteWitness(RecordingInputHandler* handler) : handler_(handler) {}
  // The empty overrides leave the desktop's clipboard alone, so `written` can change only through
  // SetClipboardData.
  void StopMonitoring() override {}
  void StartMonitoring() override {}
  void ReadClipboardChange() override {}
  bool SetClipboardData(const Json::Value& description, const uint8_t* bytes) override {
    // The length comes from data_size, not from a terminator, so a NUL inside the payload is kept.
    written = std::string(reinterpret_cast<const char*>(bytes), description["data_size"].asUInt());
    // Copies the handler's call list at this moment: a press replayed before the write would
    // already be in it.
    callsAtWrite = handler_->Calls();
    return true;
  }
  void ClearClipboard() override {}
  void SaveLocalClipboard() override {}
  void RestoreLocalClipboard() override {}
  std::string written;
  // Starts non-empty so that the test's check for an empty list also fails when SetClipboardData
  // never runs.
  std::vector<std::string> callsAtWrite{"not written"};

 private:
  // Borrowed, and read at the time of the write, so the handler has to outlive the witness; the
  // test declares it first.
  RecordingInputHandler* handler_;
};

TEST(InputClipboardTest, TheParticipantsClipboardIsInPlaceBeforeTheirPress) {
  ScopedApplication app;
  RecordingInputHandler handler;
  ApplicationIPCServer appServer;
  InputMessageIPCServer server;
  handler.Init(nullptr);
  ASSERT_TRUE(server.Init(DesktopChangeObserver::Instance(), &handler, &appServer));
  const DesktopGeometry geometry = PrimaryOnTheRight();
  handler.SetSharedResource(geometry, geometry.screens[1]);
  server.UpdateMetrics(geometry, geometry.screens[1]);
  // The session token "B" announced here is the one the press carries later and the one the
  // clipboard request is expected to name.
  Json::Value user = Parse(
      R"({"type":"add_remote_user","username":"Bo","color":"#f00","privileges":"","inputToken":false,"session_token":"B","connection_type":"native"})");
  emit appServer.AddRemoteUserSignal(user);
  server.InputMode("synchronized");
  server.ChangeDesktopName("Default");
  server.HostInteractionChanged(Parse(R"({"type":"control"})"));

  SharedMemory segment;
  ASSERT_TRUE(segment.Init(kClipboardSegment, 10000000, false, false));
  // Nine bytes are the eight characters of the text plus the terminating NUL; data_size in the
  // reply below states the same 9, and the final comparison includes the NUL.
  std::memcpy(segment.Map(), "B's text", 9);
  testsupport::RecordingPipe core(kClipboardCorePipe);
  core.SetReply("get_current_clipboard",
                Parse(R"({"status":"ok","data":{"data_type":"CF_TEXT","data_size":9,)"
                      R"("meta_data":null,"from":"native_client","os":"linux"}})"));
  core.Serve();

  WriteWitness manager(&handler);
  ASSERT_TRUE(manager.Init());
  // Hosting with one participant, as the core announces it on its Service pipe.
  PresenceState presence;
  testsupport::RecordingPipe service(kServicePipe);
  service.Serve();
  presence.SetSessionId("s-1");
  presence.SetUsersCount(1);
  service.Stop();
  manager.SetPresence(&presence);
  Json::Value enabled = Parse(
      R"({"configuration_type":"clipboard","configuration_key":"enabled","configuration_value":true})");
  ConfigManager::Instance()->ApplySetting(enabled);
  // The status is read out of `presence`, so this has to follow the session id and user count set
  // above.
  manager.InCallStatusChanged(presence.InCallStatus());
  manager.UsersListCountChanged();
  Utils::Instance()->SetClipboardManager(&manager);
  server.Start(kInputMessagePipe, {.verbose = true});

  // The core writes from its own thread; the GUI thread writes the clipboard meanwhile.
  std::atomic<bool> answered{false};
  std::thread coreThread([&] {
    Json::Value reply;
    SendPipeRequest(kInputMessagePipe,
                    Parse(R"({"type":"message_event","data":{"session_token":"B",)"
                          R"("type":"mousedown","btn":1,"x":0,"y":0}})"),
                    &reply);
    answered = true;
  });
  // Joining at once would block the GUI thread, which has to write the clipboard while the request
  // is pending; events are processed until the reply is in.
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return answered.load(); }));
  coreThread.join();
  EXPECT_EQ(manager.written, std::string("B's text\0", 9));
  EXPECT_TRUE(manager.callsAtWrite.empty());
  ASSERT_TRUE(handler.Drain());
  // The press at (0, 0) of the shared screen lands at x 1920, y 0 of the 3200 x 1080 desktop,
  // because the share is the right-hand screen.
  EXPECT_EQ(handler.Calls(), std::vector<std::string>({"down 1 3200 1080 1920 0"}));
  // An ASSERT because the next line indexes the first request.
  ASSERT_EQ(core.OfType("get_current_clipboard").size(), 1u);
  EXPECT_EQ(core.OfType("get_current_clipboard")[0]["data"]["session_token"], "B");

  // The shared Utils instance would otherwise keep a pointer to a local that is about to go out of
  // scope.
  Utils::Instance()->SetClipboardManager(nullptr);
  server.Stop();
  server.StopWorker();
  handler.StopWorker();
  manager.Release();
}

}  // namespace
