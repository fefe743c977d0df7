// The settings' camera preview source against the core stand-in: start and stop requests,
// frames to every consumer, a frame pipe that stalls, and the preview renderer pipe's refusals.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <json/writer.h>
#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "gui/app/webcam-device-module.h"
#include "preview-test-support.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/segment-cutter.h"
#include "support/test-env.h"

namespace {

using namespace std::chrono_literals;
using previewtest::PreviewStatus;
using testsupport::WaitFor;

constexpr int kLastPixel = 640 * 480 * 4 - 4;

// The "device_guid" of every "preview_webcam_capture" the stand-in received, in order.
std::vector<std::string> PreviewRequests() {
  std::vector<std::string> guids;
  for (const Json::Value& message : testsupport::CoreCommands("preview_webcam_capture")) {
    guids.push_back(message["device_guid"].asString());
  }
  return guids;
}

// The stand-in's record of what it sent on the preview renderer pipe: "type id -> reply".
std::vector<std::string> RendererExchanges() {
  std::vector<std::string> lines;
  for (const Json::Value& record : testsupport::CoreRecordLines("preview_camera")) {
    const Json::Value& sent = record["sent"];
    lines.push_back(sent["type"].asString() + " " + sent["id"].asString() + " -> " +
                    (record["reply"].isNull() ? "null" : record["reply"].toStyledString()));
  }
  return lines;
}

Json::Value Object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
  Json::Value object(Json::objectValue);
  for (const auto& [name, value] : members) object[name] = value;
  return object;
}

// The stand-in takes each request on a connection of its own, after velnor-gui has written it
// and gone, so requests made one right after the other may be recorded in either order.
::testing::AssertionResult RequestsAre(std::vector<std::string> expected) {
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> seen;
  WaitFor([&] {
    seen = PreviewRequests();
    std::sort(seen.begin(), seen.end());
    return seen == expected;
  });
  if (seen == expected) return ::testing::AssertionSuccess();
  std::string text;
  for (const std::string& guid : PreviewRequests()) text += "\"" + guid + "\" ";
  return ::testing::AssertionFailure() << "recorded: " << text;
}

Json::Value Configure(Json::Value settings) {
  settings["type"] = "preview_camera";
  return testsupport::CoreControl(settings);
}

// What one consumer has seen.
struct Seen {
  std::atomic<int> frames{0};
  std::atomic<uint32_t> firstPixel{0};
  std::atomic<uint32_t> counter{0};
  std::atomic<bool> calledAfterRemoval{false};
  std::atomic<bool> removed{false};

  WebcamDeviceModule::FrameCallback Callback() {
    return [this](const uint8_t* frame) {
      if (removed.load()) calledAfterRemoval.store(true);
      firstPixel.store(frame[0] | frame[1] << 8 | frame[2] << 16);
      counter.store(frame[kLastPixel] | frame[kLastPixel + 1] << 8 | frame[kLastPixel + 2] << 16);
      frames.fetch_add(1);
    };
  }
};

class WebcamDeviceModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(standin_.Start()); }

  testsupport::CoreStandin standin_;
};

TEST_F(WebcamDeviceModuleTest, APreviewStartsAndStopsAtTheCore) {
  ASSERT_EQ(Configure(Object({{"id", 12}, {"color", "#336699"}}))["status"], "ok");
  WebcamDeviceModule module;
  Seen seen;
  int key = 0;
  module.AddPreviewConsumer(&key, "camera-guid", seen.Callback());
  ASSERT_TRUE(WaitFor([&] { return seen.frames.load() >= 3; }));
  EXPECT_EQ(seen.firstPixel.load(), 0x336699u);  // B G R in memory: the colour as 0xRRGGBB
  EXPECT_EQ(module.SourceId(), "12");
  Json::Value status = PreviewStatus();
  EXPECT_TRUE(status["running"].asBool());
  EXPECT_EQ(status["guid"], "camera-guid");
  EXPECT_TRUE(status["register_reply"].isNull()) << status.toStyledString();  // accepted: JSON null

  module.RemovePreviewConsumer(&key);
  seen.removed.store(true);
  EXPECT_EQ(module.SourceId(), "");
  EXPECT_EQ(module.ConsumerCount(), 0);
  ASSERT_TRUE(WaitFor([] { return !PreviewStatus()["running"].asBool(); }));
  status = PreviewStatus();
  EXPECT_EQ(status["stops"], 1);
  EXPECT_TRUE(status["unregister_reply"].isNull()) << status.toStyledString();
  EXPECT_TRUE(RequestsAre({"camera-guid", ""}));
  EXPECT_EQ(RendererExchanges(), std::vector<std::string>({"register_webcam 12 -> null",
                                                           "unregister_webcam 12 -> null"}));
  // Frames stop with the removal: a further request would reach the stand-in's stopped camera.
  const int requests = PreviewStatus()["frame_requests"].asInt();
  EXPECT_FALSE(seen.calledAfterRemoval.load());
  EXPECT_EQ(PreviewStatus()["frame_requests"].asInt(), requests);
}

TEST_F(WebcamDeviceModuleTest, TwoConsumersShareOneCameraUntilTheLastLeaves) {
  ASSERT_EQ(Configure(Object({{"id", 3}, {"content", "pattern"}}))["status"], "ok");
  WebcamDeviceModule module;
  Seen first;
  Seen second;
  int firstKey = 0;
  int secondKey = 0;
  module.AddPreviewConsumer(&firstKey, "front", first.Callback());
  module.AddPreviewConsumer(&secondKey, "back", second.Callback());
  // The same key again replaces its callback and asks once more.
  Seen replaced;
  module.AddPreviewConsumer(&firstKey, "front", replaced.Callback());
  EXPECT_EQ(module.ConsumerCount(), 2);
  ASSERT_TRUE(WaitFor([&] { return replaced.frames.load() >= 2 && second.frames.load() >= 2; }));
  const int firstFrames = first.frames.load();
  EXPECT_TRUE(RequestsAre({"front", "back", "front"}));

  // One leaves: nothing is sent, and frames go on to the other, the counter moving on.
  module.RemovePreviewConsumer(&firstKey);
  replaced.removed.store(true);
  const uint32_t counter = second.counter.load();
  ASSERT_TRUE(WaitFor([&] { return second.counter.load() >= counter + 3; }));
  EXPECT_EQ(PreviewRequests().size(), 3u);
  EXPECT_EQ(module.SourceId(), "3");
  EXPECT_FALSE(replaced.calledAfterRemoval.load());
  EXPECT_LE(first.frames.load(), firstFrames + 1);  // replaced: at most the delivery under way

  module.RemovePreviewConsumer(&secondKey);
  EXPECT_TRUE(RequestsAre({"front", "back", "front", ""}));
  // A key never added, with no consumer left: unregisters again and asks to stop again.
  int stranger = 0;
  module.RemovePreviewConsumer(&stranger);
  EXPECT_TRUE(RequestsAre({"front", "back", "front", "", ""}));
  // An empty guid is still sent as asked.
  Seen nothing;
  module.AddPreviewConsumer(&stranger, "", nothing.Callback());
  EXPECT_TRUE(RequestsAre({"front", "back", "front", "", "", ""}));
  module.RemovePreviewConsumer(&stranger);
}

// A frame pipe that takes the request and never answers: each tick gives up after its short
// deadline and logs it, and the GUI thread's removal returns although the pipe never does.
TEST_F(WebcamDeviceModuleTest, AFramePipeThatStallsForGoodNeitherFreezesTheTickNorTheRemoval) {
  ASSERT_EQ(Configure(Object({{"id", 5}, {"frame_reply", "stall"}}))["status"], "ok");
  testsupport::LogCapture log;
  WebcamDeviceModule module;
  Seen seen;
  int key = 0;
  module.AddPreviewConsumer(&key, "stalling", seen.Callback());
  const std::string failure =
      "Velnor_Preview_Webcam_CP_5 IPCClient write ln message or read json message: failed.";
  // Ticks keep coming: the second failure follows the first without the pipe ever answering.
  ASSERT_TRUE(WaitFor([&] { return log.Count(failure, kLogError) >= 2; }, 20s))
      << log.Count(failure, kLogError);
  module.RemovePreviewConsumer(&key);
  EXPECT_EQ(seen.frames.load(), 0);
  EXPECT_EQ(module.SourceId(), "");
  EXPECT_TRUE(RequestsAre({"stalling", ""}));
}

TEST_F(WebcamDeviceModuleTest, FramesAreDeliveredOnlyOnOkWithTheSegmentMapped) {
  struct Case {
    const char* name;
    Json::Value settings;
  };
  const Case cases[] = {
      {"error", Object({{"frame_reply", "error"}})},
      {"no status", Object({{"frame_reply", "no_status"}})},
      {"closed", Object({{"frame_reply", "close"}})},
      // Far past the reply deadline: the tick has given up and dropped the connection.
      {"late", Object({{"frame_reply", "delay"}, {"delay_ms", 2000}})},
      {"no segment", Object({{"segment_bytes", 0}})},
      {"short segment", Object({{"segment_bytes", 640 * 480 * 4 - 4}})},
  };
  WebcamDeviceModule module;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value settings = c.settings;
    settings["id"] = 9;
    ASSERT_EQ(Configure(settings)["status"], "ok");
    Seen seen;
    int key = 0;
    module.AddPreviewConsumer(&key, "cam", seen.Callback());
    const int before = PreviewStatus()["frame_requests"].asInt();
    ASSERT_TRUE(WaitFor([&] { return PreviewStatus()["frame_requests"].asInt() >= before + 3; }));
    const int stops = PreviewStatus()["stops"].asInt();
    module.RemovePreviewConsumer(&key);
    EXPECT_EQ(seen.frames.load(), 0);
    // The stop must reach the stand-in before the next start: requests on connections of their
    // own may be taken in either order.
    ASSERT_TRUE(WaitFor([&] { return PreviewStatus()["stops"].asInt() > stops; }));
    ASSERT_EQ(
        Configure(Object({{"frame_reply", "ok"}, {"segment_bytes", 640 * 480 * 4}}))["status"],
        "ok");
  }
}

// The core cuts the segment and restores it in a loop while the ticks read it in place: the
// process lives, and once the core paints whole frames again they are delivered.
TEST_F(WebcamDeviceModuleTest, ASegmentCutInALoopAgainstAHundredTicks) {
  ASSERT_EQ(Configure(Object({{"id", 6}, {"color", "#336699"}}))["status"], "ok");
  WebcamDeviceModule module;
  Seen seen;
  int key = 0;
  module.AddPreviewConsumer(&key, "cut", seen.Callback());
  ASSERT_TRUE(WaitFor([&] { return seen.firstPixel.load() == 0x336699u; }));
  ASSERT_EQ(Configure(Object({{"frame_reply", "ok_unwritten"}}))["status"], "ok");
  {
    testsupport::SegmentCutter cutter(
        testsupport::Dirs().runtime + "/shm/" + kPreviewCameraSegmentPrefix + "6", 640 * 480 * 4);
    const int before = PreviewStatus()["frame_requests"].asInt();
    ASSERT_TRUE(WaitFor([&] { return PreviewStatus()["frame_requests"].asInt() >= before + 100; },
                        30s));
    ASSERT_TRUE(cutter.Stop());
  }
  ASSERT_EQ(Configure(Object({{"frame_reply", "ok"}, {"color", "#123456"}}))["status"], "ok");
  EXPECT_TRUE(WaitFor([&] { return seen.firstPixel.load() == 0x123456u; }));
  module.RemovePreviewConsumer(&key);
}

// Without a core the start and stop requests are logged as failed and dropped.
TEST(WebcamDeviceModuleWithoutCore, StartAndStopRequestsThatCannotBeSentAreLogged) {
  testsupport::LogCapture log;
  WebcamDeviceModule module;
  int key = 0;
  Seen seen;
  module.AddPreviewConsumer(&key, "camera", seen.Callback());
  EXPECT_EQ(module.ConsumerCount(), 1);
  module.RemovePreviewConsumer(&key);
  EXPECT_EQ(log.Count("Velnor_Service_CP IPCClient send message: failed.", kLogError), 2);
  EXPECT_EQ(module.ConsumerCount(), 0);
}

// One renderer-pipe exchange on a connection of its own; the reply's exact bytes.
std::string Exchange(const std::string& body) {
  IPCClient client(false);
  if (!client.Connect(kPreviewWebcamRendererPipe, true)) return "<no connection>";
  std::string framed = body;
  framed.push_back('\0');
  if (!client.WriteMessage(framed.data(), static_cast<int32_t>(framed.size()))) return "<write>";
  client.SetReadTimeout(10s);
  uint8_t* reply = nullptr;
  int32_t length = 0;
  if (!client.ReadMessage(&reply, &length)) return "<no reply>";
  std::string text(reinterpret_cast<char*>(reply), static_cast<size_t>(length));
  delete[] reply;
  return text;
}

TEST(WebcamDeviceModuleRendererPipe, RegistrationsAreCheckedAndAnsweredOneAtATime) {
  WebcamDeviceModule module;
  const std::string accepted("null\0", 5);
  const std::string refused = std::string("{\"status\":\"error\"}") + '\0';
  struct Case {
    std::string body;
    std::string reply;
    std::string source;  // the registered id afterwards
  };
  const Case cases[] = {
      {R"({"type":"register_webcam","id":7})", accepted, "7"},
      {R"({"type":"register_webcam","id":8.9})", accepted, "8"},
      {R"({"type":"register_webcam","id":0})", accepted, "0"},
      {R"({"type":"register_webcam","id":4294967295})", accepted, "4294967295"},
      {R"({"type":"register_webcam","id":4294967296})", refused, "4294967295"},
      {R"({"type":"register_webcam","id":-1})", refused, "4294967295"},
      {R"({"type":"register_webcam","id":-0.5})", refused, "4294967295"},
      {R"({"type":"register_webcam","id":"7"})", refused, "4294967295"},
      {R"({"type":"register_webcam","id":true})", refused, "4294967295"},
      {R"({"type":"register_webcam"})", refused, "4294967295"},
      {R"({"type":"voice_score","session_token":"a","score":1})", refused, "4294967295"},
      {R"({"type":"whatever"})", refused, "4294967295"},
      {R"({"id":7})", refused, "4294967295"},
      {R"([1,2])", refused, "4294967295"},
      {R"("register_webcam")", refused, "4294967295"},
      {R"({"type":"unregister_webcam","id":"anything"})", accepted, ""},
      {R"({"type":"unregister_webcam"})", accepted, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exchange(c.body), c.reply) << c.body;
    EXPECT_EQ(module.SourceId(), c.source) << c.body;
  }
}

// A registration while a camera is registered lets go of the old segment before it maps the
// new one: the old segment's file goes with its last holder.
TEST(WebcamDeviceModuleRendererPipe, ARegistrationReplacesTheCameraAndReleasesItsSegment) {
  const std::string shm = testsupport::Dirs().runtime + "/shm/";
  WebcamDeviceModule module;
  {
    SharedMemory first;
    ASSERT_TRUE(
        first.Init(std::string(kPreviewCameraSegmentPrefix) + "1", 640 * 480 * 4, false, false));
    EXPECT_EQ(Exchange(R"({"type":"register_webcam","id":1})"), std::string("null\0", 5));
  }
  // The module holds it now, alone.
  EXPECT_TRUE(std::filesystem::exists(shm + "velnor_preview_cam_sm_1"));
  SharedMemory second;
  ASSERT_TRUE(
      second.Init(std::string(kPreviewCameraSegmentPrefix) + "2", 640 * 480 * 4, false, false));
  EXPECT_EQ(Exchange(R"({"type":"register_webcam","id":2})"), std::string("null\0", 5));
  EXPECT_EQ(module.SourceId(), "2");
  EXPECT_FALSE(std::filesystem::exists(shm + "velnor_preview_cam_sm_1"));
  EXPECT_EQ(Exchange(R"({"type":"unregister_webcam"})"), std::string("null\0", 5));
  second.Release();
  EXPECT_FALSE(std::filesystem::exists(shm + "velnor_preview_cam_sm_2"));
}

}  // namespace
