/*
 * Follows WebcamVideoCapturer from binding a camera to the pictures a renderer gets, with fake
 * cameras at one end and the renderer child process at the other. InitCaptureDevice takes hold of
 * the camera and makes the source's own sink; sinks wait as pending until StartCapture attaches
 * them, and go back to pending on StopCapture. The tests watch this through the source's state,
 * the singleton's state, the child's message log and saved frames, and the size of the shared
 * memory segment. They also cover shared cameras, failed starts, rebinding, used-up sink ids and
 * muting.
 */
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "api/make_ref_counted.h"
#include "api/video/i420_buffer.h"
#include "common/foundation/pipe-names.h"
#include "common/media/video/capture-module-factory.h"
#include "common/media/video/fake-capture-module.h"
#include "common/media/video/sink-id-pool.h"
#include "common/media/video/webcam-capturer-singleton.h"
#include "common/media/video/webcam-video-capturer.h"
#include "renderer-fake.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::Dirs;
using testsupport::LogCapture;
using testsupport::WaitFor;
using videotest::SavedFrame;

// The width is stored before the count is raised, so once `frames` is 1 or more the width is that
// of a delivered frame.
struct FrameCountingSink : rtc::VideoSinkInterface<webrtc::VideoFrame> {
  void OnFrame(const webrtc::VideoFrame& frame) override {
    width = frame.width();
    ++frames;
  }
  std::atomic<int> frames{0};
  std::atomic<int> width{0};
};

using SourceRef = decltype(rtc::make_ref_counted<WebcamVideoCapturer>());
SourceRef NewSource() {
  return rtc::make_ref_counted<WebcamVideoCapturer>();
}

// cam-broken can be acquired and bound, but its start fails.
FakeCameraSet Cameras() {
  return {{{"cam-1", "Front camera"}, {"cam-2", "Desk camera"}}, {{"cam-broken", "Broken"}}};
}

std::string RendererFakeDir() {
  return Dirs().root + "/renderer";
}

// -1 tells a segment that is gone from one that is there but empty; the tests find segments as
// files below the runtime directory.
int SegmentBytes(const std::string& name) {
  struct stat info;
  if (stat((Dirs().runtime + "/shm/" + name).c_str(), &info) != 0) return -1;
  return int(info.st_size);
}

// Reads the whole log again at each call, so it can stand inside WaitFor.
int CountMessages(const std::string& type, int id) {
  const auto messages = videotest::RecordedMessages(RendererFakeDir());
  return int(std::count_if(messages.begin(), messages.end(), [&](const Json::Value& m) {
    return m["type"].asString() == type && m["id"].asInt() == id;
  }));
}

// The fake camera's picture: black with one column at Y 235, as the renderer must see it.
std::vector<uint8_t> BarPicture(int column) {
  // Built in I420 and then converted, so the expected pixels include the rounding of the colour
  // conversion.
  auto frame = webrtc::I420Buffer::Create(640, 480);
  webrtc::I420Buffer::SetBlack(frame.get());
  for (int y = 0; y < 480; ++y) frame->MutableDataY()[y * frame->StrideY() + column] = 235;
  return videotest::ToArgb(*frame);
}

// The bar's column in row 0, or -1.
int BarColumn(const SavedFrame& frame) {
  for (int x = 0; x < int(frame.width); ++x) {
    // Byte 2 is red in B, G, R, A order. The bar at Y 235 becomes 255 and black becomes 0, so 128
    // parts them clearly.
    if (frame.pixels[size_t(x) * 4 + 2] > 128) return x;
  }
  return -1;
}

// A whole camera picture, pixel for pixel, whose bar is not at `notColumn`.
bool IsBarPictureElsewhere(const SavedFrame& frame, uint32_t notColumn) {
  // Rebuilding the picture from the column found checks every pixel, and the size too, because
  // vectors of different length are unequal. A `notColumn` of uint32_t(-1) turns back into -1,
  // which no found column equals, so it rules out nothing.
  const int column = BarColumn(frame);
  return column >= 0 && column != int(notColumn) && frame.pixels == BarPicture(column);
}

class WebcamSource : public testing::Test {
 protected:
  void SetUp() override {
    CaptureModuleFactory::SetCurrent(MakeFakeCaptureModuleFactory(Cameras()));
    // The fake has to listen before a source starts, because StartCapture registers the camera
    // sink with it.
    ASSERT_TRUE(videotest::StartRendererFake(&renderer_, RendererFakeDir()));
  }
  void TearDown() override { CaptureModuleFactory::SetCurrent(nullptr); }

  testsupport::ChildProcess renderer_;
};

TEST_F(WebcamSource, CameraFramesReachTheRendererAsTheLocalParticipant) {
  auto source = NewSource();
  ASSERT_TRUE(source->InitCaptureDevice("cam-1", false, 0));
  WebcamVideoSink* camera = source->CameraSink();
  ASSERT_NE(camera, nullptr);
  const int id = camera->Id();
  EXPECT_TRUE(source->IsPending(camera));
  // 640 * 480 * 4 bytes: room for one ARGB picture, there since InitCaptureDevice and before the
  // camera runs.
  EXPECT_EQ(SegmentBytes(kCameraSegmentPrefix + std::to_string(id)), 1228800);

  // Added while stopped: kept, attached when the camera starts.
  FrameCountingSink early;
  source->AddOrUpdateSink(&early, {});
  EXPECT_TRUE(source->IsPending(&early));
  EXPECT_FALSE(source->IsAttached(&early));
  EXPECT_FALSE(WebcamCapturerSingleton::IsCapturing("cam-1"));

  ASSERT_TRUE(source->StartCapture());
  EXPECT_TRUE(source->Started());
  EXPECT_FALSE(source->StartCapture());  // already started
  EXPECT_TRUE(source->IsAttached(&early));
  EXPECT_FALSE(source->IsPending(&early));
  EXPECT_TRUE(source->IsAttached(camera));
  const auto messages = videotest::RecordedMessages(RendererFakeDir());
  // Read without waiting, which rests on StartCapture returning after the fake's answer, since the
  // fake logs before it answers. The single message belongs to the source's own camera sink;
  // `early` is not registered with a renderer.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["type"].asString(), "register_webcam");
  EXPECT_EQ(messages[0]["id"].asInt(), id);
  EXPECT_EQ(messages[0]["username"].asString(), "local");
  EXPECT_EQ(messages[0]["session_token"].asString(), "local");

  // The renderer sees the camera's own pictures, and sees them move.
  auto first = videotest::WaitForSavedFrame(RendererFakeDir(), "webcam", id, IsBarPictureElsewhere,
                                            uint32_t(-1));
  ASSERT_TRUE(first);
  // The bar must now stand at another column than in `first`, so a renderer stuck on one picture
  // times out here.
  ASSERT_TRUE(videotest::WaitForSavedFrame(RendererFakeDir(), "webcam", id, IsBarPictureElsewhere,
                                           uint32_t(BarColumn(*first))));
  EXPECT_TRUE(WaitFor([&] { return early.frames >= 2; }));
  EXPECT_EQ(early.width, 640);

  // Added while running: attached at once.
  FrameCountingSink late;
  source->AddOrUpdateSink(&late, {});
  EXPECT_TRUE(source->IsAttached(&late));
  EXPECT_TRUE(WaitFor([&] { return late.frames >= 2; }));
  EXPECT_EQ(late.width, 640);
  source->RemoveSink(&late);
  EXPECT_FALSE(source->IsAttached(&late));
  // Compared again after StopCapture, when a stray frame has had time to arrive.
  const int lateFrames = late.frames;

  source->SetVoiceScore(0.75);
  // The fake sends no answer to a voice score, so the test has to wait for the log line.
  ASSERT_TRUE(WaitFor([&] { return CountMessages("voice_score", id) == 1; }));
  for (const auto& m : videotest::RecordedMessages(RendererFakeDir())) {
    if (m["type"].asString() != "voice_score") continue;
    EXPECT_EQ(m["session_token"].asString(), "local");
    EXPECT_DOUBLE_EQ(m["score"].asDouble(), 0.75);
  }

  source->StopCapture();
  EXPECT_FALSE(source->Started());
  EXPECT_FALSE(WebcamCapturerSingleton::IsCapturing("cam-1"));
  EXPECT_TRUE(WebcamCapturerSingleton::Has("cam-1"));
  EXPECT_TRUE(source->IsPending(&early));
  EXPECT_TRUE(source->IsPending(camera));
  EXPECT_EQ(CountMessages("unregister_webcam", id), 1);
  EXPECT_EQ(late.frames, lateFrames);  // removed: nothing more reached it

  // Deinit gives back the camera, the sink's segment and its id.
  source->DeinitCaptureDevice();
  EXPECT_EQ(source->CameraSink(), nullptr);
  EXPECT_TRUE(source->DeviceGuid().empty());
  EXPECT_FALSE(source->IsPending(&early));
  EXPECT_FALSE(WebcamCapturerSingleton::Has("cam-1"));
  EXPECT_EQ(SegmentBytes(kCameraSegmentPrefix + std::to_string(id)), -1);
  // Taking an id shows that the sink's own one is free again; it goes straight back so the pool is
  // left as it was.
  uint32_t next = 0;
  ASSERT_TRUE(SinkIdPool::Cameras().Take(&next));
  EXPECT_EQ(int(next), id);
  SinkIdPool::Cameras().GiveBack(next);
}

TEST_F(WebcamSource, TwoSourcesOnOneCamera) {
  auto a = NewSource();
  auto b = NewSource();
  // The arguments choose the renderer pipe: false with 1 gives the nc pipe, true with 0 the
  // preview one, as checked below.
  ASSERT_TRUE(a->InitCaptureDevice("cam-1", false, 1));
  ASSERT_TRUE(b->InitCaptureDevice("cam-1", true, 0));
  EXPECT_NE(a->CameraSink()->Id(), b->CameraSink()->Id());
  EXPECT_EQ(a->CameraSink()->RendererPipe(), kWebcamRendererNcPipe);
  EXPECT_EQ(b->CameraSink()->RendererPipe(), kPreviewWebcamRendererPipe);
  // A sink kept while stopped is attached with the wants it was given last.
  FrameCountingSink sinkA, sinkB;
  a->AddOrUpdateSink(&sinkA, {});
  rtc::VideoSinkWants small;
  small.max_pixel_count = 320 * 240;
  // A second call for the same sink replaces its wants: with the first call alone, sinkA would get
  // frames 640 wide and fail the check below.
  a->AddOrUpdateSink(&sinkA, small);
  b->AddOrUpdateSink(&sinkB, {});
  ASSERT_TRUE(a->StartCapture());
  ASSERT_TRUE(b->StartCapture());
  EXPECT_TRUE(WaitFor([&] { return sinkA.frames >= 2 && sinkB.frames >= 2; }));
  EXPECT_LE(sinkA.width, 320);

  // One source stops: the camera keeps capturing for the other.
  a->StopCapture();
  EXPECT_TRUE(WebcamCapturerSingleton::IsCapturing("cam-1"));
  const int before = sinkB.frames;
  EXPECT_TRUE(WaitFor([&] { return sinkB.frames > before + 2; }));
  a->DeinitCaptureDevice();
  EXPECT_TRUE(WebcamCapturerSingleton::Has("cam-1"));
  EXPECT_TRUE(WebcamCapturerSingleton::IsCapturing("cam-1"));

  // Destruction of a running source stops it and lets the camera go.
  const int idB = b->CameraSink()->Id();
  // Drops the last reference while `b` still captures; `a` has let go already, so the camera has
  // no holder left.
  b = nullptr;
  EXPECT_FALSE(WebcamCapturerSingleton::Has("cam-1"));
  EXPECT_EQ(CountMessages("unregister_webcam", idB), 2);  // StopCapture, then Close
}

TEST_F(WebcamSource, AStartFailureCallsTheCallbackAndKeepsTheSinksPending) {
  auto source = NewSource();
  FrameCountingSink ignored;
  source->AddOrUpdateSink(&ignored, {});  // before Init: ignored
  EXPECT_FALSE(source->IsPending(&ignored));
  EXPECT_FALSE(source->StartCapture());  // no camera yet: no callback either

  int failures = 0;
  source->SetStartFailureCallback([&] { ++failures; });
  ASSERT_TRUE(source->InitCaptureDevice("cam-broken", false, 0));
  EXPECT_FALSE(source->IsPending(&ignored));
  FrameCountingSink sink;
  source->AddOrUpdateSink(&sink, {});
  LogCapture log;
  EXPECT_FALSE(source->StartCapture());
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(log.Has("WebcamCapturerSingleton: capture of cam-broken not started", kLogError));
  EXPECT_FALSE(source->Started());
  EXPECT_TRUE(source->IsPending(&sink));
  EXPECT_TRUE(source->IsPending(source->CameraSink()));
  EXPECT_TRUE(videotest::RecordedMessages(RendererFakeDir()).empty());  // nothing offered

  // The camera comes back: the next start attaches what waited.
  CaptureModuleFactory::SetCurrent(
      MakeFakeCaptureModuleFactory({{{"cam-broken", "Repaired"}}, {}}));
  // The source kept its hold on the guid through the failure, and this start meets the new
  // factory, so no second InitCaptureDevice is needed.
  ASSERT_TRUE(source->StartCapture());
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(source->IsAttached(&sink));
  EXPECT_TRUE(WaitFor([&] { return sink.frames >= 2; }));
  EXPECT_EQ(CountMessages("register_webcam", source->CameraSink()->Id()), 1);
  source->DeinitCaptureDevice();
  EXPECT_FALSE(WebcamCapturerSingleton::Has("cam-broken"));
}

TEST_F(WebcamSource, RebindingAndAFailedCameraSink) {
  LogCapture log;
  auto source = NewSource();
  ASSERT_TRUE(source->InitCaptureDevice("cam-1", false, 0));
  const int id = source->CameraSink()->Id();
  // No DeinitCaptureDevice comes first: the call itself lets go of cam-1.
  ASSERT_TRUE(source->InitCaptureDevice("cam-2", false, 0));
  EXPECT_TRUE(
      log.Has("WebcamVideoCapturer::InitCaptureDevice called on an already initialized capturer",
              kLogWarning));
  EXPECT_FALSE(WebcamCapturerSingleton::Has("cam-1"));
  EXPECT_TRUE(WebcamCapturerSingleton::Has("cam-2"));
  EXPECT_EQ(source->DeviceGuid(), "cam-2");
  EXPECT_EQ(source->CameraSink()->Id(), id);  // the first sink gave its id back

  // No camera id left: the sink cannot be made and the camera is not held.
  std::vector<uint32_t> taken;
  // Take fails once the pool is empty, which ends the loop; `source` still holds its own id.
  for (uint32_t next; SinkIdPool::Cameras().Take(&next);) taken.push_back(next);
  auto other = NewSource();
  EXPECT_FALSE(other->InitCaptureDevice("cam-1", false, 0));
  EXPECT_FALSE(WebcamCapturerSingleton::Has("cam-1"));
  EXPECT_TRUE(other->DeviceGuid().empty());
  EXPECT_EQ(other->CameraSink(), nullptr);
  // The pool outlives this test, so ids kept here would be missing for later sources.
  for (uint32_t next : taken) SinkIdPool::Cameras().GiveBack(next);
}

TEST_F(WebcamSource, MutedStopsAndUnmutedStartsOnlyWhenAsked) {
  struct Case {
    bool startedBefore, muted, start, startedAfter;
  };
  // Muted stops whatever `start` says, as in {true, true, true, false}. Unmuted starts a stopped
  // source only with `start`, and leaves a running one running: {true, false, false, true}.
  const Case cases[] = {
      {true, true, false, false},   {true, true, true, false},  {false, false, true, true},
      {false, false, false, false}, {true, false, false, true}, {false, true, true, false},
  };
  auto source = NewSource();
  ASSERT_TRUE(source->InitCaptureDevice("cam-1", false, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startedBefore << c.muted << c.start);
    if (c.startedBefore) {
      ASSERT_TRUE(source->StartCapture());
    }
    source->SetMuted(c.muted, c.start);
    EXPECT_EQ(source->Started(), c.startedAfter);
    EXPECT_EQ(WebcamCapturerSingleton::IsCapturing("cam-1"), c.startedAfter);
    // Brings the source back to stopped, which the cases with startedBefore false rely on.
    source->StopCapture();
  }
}

}  // namespace
