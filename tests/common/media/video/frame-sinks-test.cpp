/*
 * Drives the screen and webcam sinks from the frame they are given to the pixels a renderer reads.
 * A frame goes in through OnFrame, a JSON request on the sink's pipe brings an answer, and the
 * picture itself lies in a shared memory segment named after the sink's id. The screen frame test
 * runs a real ScreenShareRenderer in this process, while the webcam frame test starts a fake
 * renderer as a child process and reads what it recorded. Renderers must be running before a sink
 * registers with them. Sink ids come from limited pools, so the tests close the sinks they
 * initialize.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/make_ref_counted.h"
#include "api/video/video_frame.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "common/media/video/screen-video-sink.h"
#include "common/media/video/sink-id-pool.h"
#include "common/media/video/webcam-video-sink.h"
#include "gui/viewer/screen-share-renderer.h"
#include "renderer-fake.h"
#include "support/child-process.h"
#include "support/log-capture.h"
#include "support/segment-cutter.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::ChildProcess;
using testsupport::Dirs;
using testsupport::LogCapture;
using videotest::SavedFrame;

// The rotation is only recorded beside the buffer, whose pixels stay as they are. Turning the
// picture upright is therefore left to the sink that receives the frame.
webrtc::VideoFrame Frame(rtc::scoped_refptr<webrtc::VideoFrameBuffer> buffer,
                         webrtc::VideoRotation rotation = webrtc::kVideoRotation_0) {
  return webrtc::VideoFrame::Builder().set_video_frame_buffer(buffer).set_rotation(rotation).build();
}

// One frame request on a fresh connection; the answer.
Json::Value RequestFrame(const std::string& pipe, const std::string& type = "frame_request") {
  // A new connection for each call keeps one request's answer from being taken for another's.
  IPCClient client(true);
  Json::Value request(Json::objectValue), reply;
  request["type"] = type;
  if (!client.Connect(pipe, true) || !client.WriteJsonMessage(request) ||
      !client.ReadJsonMessage(&reply)) {
    // This failure does not stop the test. If connecting or writing fails, the reply stays a null
    // value, whose "status" reads as an empty string, so callers comparing it with "ok" or "error"
    // fail as well instead of crashing.
    ADD_FAILURE() << "no answer on " << pipe;
  }
  return reply;
}

// Looks the segment up as a file below the test's runtime directory. A result of -1 means that no
// such file can be found, which the tests use to show that a segment was not made yet or is gone;
// an existing but empty file would give 0.
int64_t SegmentFileSize(const std::string& name) {
  struct stat info;
  if (stat((Dirs().runtime + "/shm/" + name).c_str(), &info) != 0) return -1;
  return info.st_size;
}

std::string FakeDir() { return Dirs().root + "/renderer"; }

// The owner's handle of a screen sink, as WebRTC's wrapper makes it.
using ScreenSinkRef = decltype(rtc::make_ref_counted<ScreenVideoSink>());
// Compares all four channels at once, exactly. The frame must hold at least one pixel, and memcpy
// reads the bytes without needing them to be aligned for a uint32_t.
bool FirstPixelIs(const SavedFrame& frame, uint32_t bgra) {
  uint32_t first;
  std::memcpy(&first, frame.pixels.data(), 4);
  return first == bgra;
}
// libyuv's bilinear column filter weighs by 127ths: a flat colour may come out 2 lower.
bool Near(const uint8_t* pixel, uint32_t bgra) {
  for (int channel = 0; channel < 4; ++channel) {
    // Channel 0 is the lowest byte of bgra, so for 0xff00ff00 channel 1 expects 255 and accepts
    // 252 to 255. The limit of 3 leaves one step of room beyond the 2 that the filter may lose.
    if (std::abs(int(pixel[channel]) - int((bgra >> (8 * channel)) & 0xff)) > 3) return false;
  }
  return true;
}
// The tolerant counterpart of FirstPixelIs, for pictures that were scaled on their way to the
// renderer.
bool FirstPixelNear(const SavedFrame& frame, uint32_t bgra) { return Near(frame.pixels.data(), bgra); }

// The renderer holds a segment name before the sink makes it: a process that makes segments
// under another's names.
VELNOR_CHILD(hold_segment) {
  // Takes the segment name and the path of a flag file as arguments. The segment is a local of a
  // function that never returns after success, so the name stays taken until the process is
  // killed.
  SharedMemory segment;
  if (!segment.Init(args.at(0), 4096, false, false)) return 2;
  // The flag is written only after Init has succeeded, so its existence proves that the name is
  // held. The temporary stream is closed at the end of this statement, before the endless sleep.
  std::ofstream(args.at(1)) << "held\n";
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}

// Returns true once the child really holds the name, not merely once it has started. Without the
// wait for the flag, the sink under test could create its segment first and the refusal would
// never be seen.
bool HoldSegment(ChildProcess* child, const std::string& name) {
  const std::string flag = Dirs().root + "/held";
  if (!child->StartChild("hold_segment", {name, flag})) return false;
  struct stat info;
  return testsupport::WaitFor([&] { return stat(flag.c_str(), &info) == 0; });
}

TEST(SinkIdPool, HandsOutFromTheTopAndReusesWhatComesBack) {
  // The range includes both ends, so this pool holds exactly the ids 3, 2 and 1, handed out in
  // that order.
  SinkIdPool pool(1, 3);
  uint32_t a, b, c, d;
  ASSERT_TRUE(pool.Take(&a) && pool.Take(&b) && pool.Take(&c));
  EXPECT_EQ(a, 3u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(c, 1u);
  EXPECT_FALSE(pool.Take(&d));
  pool.GiveBack(7);  // never handed out
  pool.GiveBack(2);
  pool.GiveBack(2);  // already back
  ASSERT_TRUE(pool.Take(&d));
  EXPECT_EQ(d, 2u);
  // Id 2 was given back twice but may come out only once. If the pool had stored the duplicate,
  // this call would succeed and two sinks would share one id, and with it one pipe and segment
  // name.
  EXPECT_FALSE(pool.Take(&d));
}

// The sink and the viewer's renderer as both are built, in one process: the renderer pulls when
// the test asks it to.
TEST(ScreenVideoSink, FramesReachTheRendererThroughGrowingSegments) {
  // Each pull reads the replies of its own requests, however slow the sink's pipe thread.
  ScreenShareSource::SetReplyDeadline(std::chrono::seconds(2));
  // Both waits are static settings that outlive the renderer object, which is why the end of the
  // test puts the defaults back.
  ScreenShareRenderer::SetPassWait(std::chrono::seconds(2));
  ScreenShareRenderer renderer;
  // Register below needs somebody listening, so the renderer starts before the sink exists.
  renderer.Start();
  LogCapture log;
  auto sink = rtc::make_ref_counted<ScreenVideoSink>();
  ASSERT_TRUE(sink->Init("token-a", "share-1-screen-2", "Left screen"));
  const std::string pipe = kScreenPipePrefix + std::to_string(sink->Id());
  const std::string base = kScreenSegmentPrefix + std::to_string(sink->Id());
  // Before any frame: an error and no segment; a request of another type is refused too.
  EXPECT_EQ(RequestFrame(pipe)["status"].asString(), "error");
  // Init opens the pipe but makes no segment, because the size needed is unknown until there is a
  // frame.
  EXPECT_EQ(SegmentFileSize(base + "_1"), -1);
  // With a frame now present, the error that follows can only come from the request's type.
  sink->OnFrame(Frame(videotest::PatternFrame(1920, 1080, 1)));
  EXPECT_EQ(RequestFrame(pipe, "frame_please")["status"].asString(), "error");

  sink->Register();
  // There is no wait here: by the time Register returns, the renderer must already list the sink.
  EXPECT_EQ(renderer.Sources(), std::vector<std::string>{std::to_string(sink->Id())});
  EXPECT_TRUE(log.Has("ScreenShareRenderer: share " + std::to_string(sink->Id()) +
                          " of token-a registered on " + base,
                      kLogInfo));
  // A frame from before the registration is not offered.
  struct Pulled {
    std::string token, shareId, name;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
  };
  // Runs one pass over the sources and returns a copy of what was ready, or nothing. The pixels
  // are copied inside the callback, so the result does not depend on the source's memory after the
  // pass. One sink is registered, so at most one source can fill the result.
  const auto pull = [&] {
    std::optional<Pulled> pulled;
    renderer.ForEachReadySource([&](ScreenShareSource& source) {
      pulled = Pulled{source.SessionToken(), source.ShareId(), source.DisplayName(),
                      source.Width(), source.Height(), {}};
      pulled->pixels.assign(source.Pixels(),
                            source.Pixels() + size_t(source.Width()) * source.Height() * 4);
    });
    return pulled;
  };
  EXPECT_FALSE(pull());

  struct Step {
    int width, height, seed;
    uint32_t generation;
    int64_t segmentBytes;
  };
  // Each row gives the size, the pattern seed, the expected generation and the segment's bytes.
  // 1920 x 1080 x 4 is 8294400 and fits 8 MiB; 2560 x 1440 x 4 is 14745600, too much for that, so
  // generation 2 appears with 16 MiB. The last frame needs only 3686400 bytes and stays in
  // generation 2, since a segment is not replaced by a smaller one.
  const Step steps[] = {{1920, 1080, 2, 1, 8388608},
                        {2560, 1440, 3, 2, 16777216},
                        {1280, 720, 4, 2, 16777216}};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.width << "x" << step.height);
    auto image = videotest::PatternFrame(step.width, step.height, step.seed);
    sink->OnFrame(Frame(image));
    // A pass waits kReplyDeadline for each source and the next pass asks again, as the viewer's
    // passes do: making and filling a larger segment may outlast one pass on a loaded machine.
    std::optional<Pulled> pulled;
    // The renderer may still hold nothing new after one pass, so passes are repeated until one
    // delivers. The old frame is not offered a second time, which is why the checks below can
    // expect this step's size at once.
    ASSERT_TRUE(testsupport::WaitFor([&] { return (pulled = pull()).has_value(); }));
    EXPECT_EQ(pulled->token, "token-a");
    EXPECT_EQ(pulled->shareId, "share-1-screen-2");
    EXPECT_EQ(pulled->name, "Left screen");
    EXPECT_EQ(pulled->width, uint32_t(step.width));
    EXPECT_EQ(pulled->height, uint32_t(step.height));
    EXPECT_TRUE(pulled->pixels == videotest::ToArgb(*image)) << "the frame differs";
    EXPECT_EQ(sink->Generation(), step.generation);
    // The generation is part of the segment's name, so a larger segment is a new file and the
    // reader learns from the name which one to open.
    EXPECT_EQ(SegmentFileSize(base + "_" + std::to_string(step.generation)), step.segmentBytes);
  }
  EXPECT_TRUE(log.Has("ScreenVideoSink " + std::to_string(sink->Id()) +
                          ": frame size changed from 0x0 to 1920x1080",
                      kLogInfo));
  // Two requests without a frame between them give the same frame.
  const Json::Value first = RequestFrame(pipe), second = RequestFrame(pipe);
  // The whole answers are compared, not just their status: answering a request neither uses up the
  // frame nor changes anything the reader is told about it.
  EXPECT_EQ(first, second);
  EXPECT_EQ(first["status"].asString(), "ok");
  EXPECT_EQ(first["width"].asInt(), 1280);

  // A rotated frame arrives upright.
  sink->OnFrame(Frame(videotest::PatternFrame(64, 32, 5), webrtc::kVideoRotation_90));
  const Json::Value rotated = RequestFrame(pipe);
  // A quarter turn swaps the sides, so 64 x 32 is announced as 32 x 64.
  EXPECT_EQ(rotated["width"].asInt(), 32);
  EXPECT_EQ(rotated["height"].asInt(), 64);

  // Frames beyond 8K are dropped.
  sink->OnFrame(Frame(webrtc::I420Buffer::Create(7681, 16)));
  EXPECT_TRUE(log.HasContaining("frame of 7681x16 dropped"));
  // Dropping a frame leaves the one before it in place: the width is still the 32 of the rotated
  // picture.
  EXPECT_EQ(RequestFrame(pipe)["width"].asInt(), 32);

  // No Unregister comes before this. Close on a registered sink has to take it off the renderer's
  // list itself, and the list must be empty when Close returns.
  sink->Close();
  EXPECT_TRUE(renderer.Sources().empty());
  EXPECT_TRUE(log.Has("ScreenShareRenderer: share " + std::to_string(sink->Id()) + " unregistered",
                      kLogInfo));
  renderer.Stop();
  // The settings are shared by the whole process, so later tests would otherwise run with the long
  // waits.
  ScreenShareSource::SetReplyDeadline(ScreenShareSource::kReplyDeadline);
  ScreenShareRenderer::SetPassWait(ScreenShareRenderer::kPassWait);
}

TEST(ScreenVideoSink, ASegmentNameHeldByAnotherProcessIsRefused) {
  LogCapture log;
  auto sink = rtc::make_ref_counted<ScreenVideoSink>();
  ASSERT_TRUE(sink->Init("token", "share", "Screen"));
  ChildProcess holder;
  const std::string name = kScreenSegmentPrefix + std::to_string(sink->Id()) + "_1";
  ASSERT_TRUE(HoldSegment(&holder, name));
  // OnFrame reports nothing to its caller here; the failure to create the segment shows up in the
  // answer to the next request.
  sink->OnFrame(Frame(videotest::PatternFrame(16, 16, 1)));
  const std::string pipe = kScreenPipePrefix + std::to_string(sink->Id());
  EXPECT_EQ(RequestFrame(pipe)["status"].asString(), "error");
  // The 16 x 16 picture needs only 1024 bytes, yet the sink asks for 4 MiB, the smallest segment
  // size seen in these tests.
  EXPECT_TRUE(log.Has("ScreenVideoSink " + std::to_string(sink->Id()) +
                          ": could not create a segment of 4194304 bytes",
                      kLogError));
  // 4096 is the size the child gave its segment. A sink that had opened the existing name and
  // resized it would show up here.
  EXPECT_EQ(SegmentFileSize(name), 4096);  // the other's segment untouched
  // A failed creation must not advance the generation, or the retry below would ask for "_2"
  // instead of "_1".
  EXPECT_EQ(sink->Generation(), 0u);
  // Once the name is free, the same generation is tried again.
  holder.Kill();
  // Killing only sends the signal. Waiting makes sure that the process has ended before the name
  // is tried again.
  holder.Wait();
  // No new frame is fed before this request, so the sink must have kept the picture and must
  // create the segment while answering.
  const Json::Value answer = RequestFrame(pipe);
  EXPECT_EQ(answer["status"].asString(), "ok");
  EXPECT_EQ(answer["generation"].asInt(), 1);
  sink->Close();
}

TEST(ScreenVideoSink, ThirtyThreeSinksAndIdReuse) {
  LogCapture log;
  std::vector<ScreenSinkRef> sinks;
  // These 32 sinks use up the screen ids, which makes the next Init fail for want of an id and not
  // for any fault of its own.
  for (int i = 0; i < 32; ++i) {
    sinks.push_back(rtc::make_ref_counted<ScreenVideoSink>());
    ASSERT_TRUE(sinks.back()->Init("t", "share-" + std::to_string(i), "d"));
  }
  auto extra = rtc::make_ref_counted<ScreenVideoSink>();
  EXPECT_FALSE(extra->Init("t", "share-33", "d"));
  EXPECT_TRUE(log.Has("ScreenVideoSink: no sink id left for share share-33", kLogError));
  // A second Init on a live sink is refused. Sink 5 keeps its first identity, and its id is read
  // and given back below.
  EXPECT_FALSE(sinks[5]->Init("t", "again", "d"));
  EXPECT_TRUE(log.Has("ScreenVideoSink: can't initialize, already initialized", kLogError));
  const int freed = sinks[5]->Id();
  sinks[5]->Close();
  // The same object that was refused before can be initialized now, so a failed Init leaves it
  // usable. The only id in the pool is the one just given back, so extra must receive exactly that
  // one.
  ASSERT_TRUE(extra->Init("t", "share-33", "d"));
  EXPECT_EQ(extra->Id(), freed);
  auto never = rtc::make_ref_counted<ScreenVideoSink>();
  never->Close();
  EXPECT_TRUE(log.Has("ScreenVideoSink: can't close, not initialized", kLogError));
  extra->Close();
  for (auto& sink : sinks) {
    if (sink->Id() != freed) sink->Close();
  }
}

TEST(ScreenVideoSink, CopyLatestFrameFindsTheShareByTokenAndScreen) {
  // Two shares of "tok" end in "-screen-2", but only the one called second gets a frame. The
  // lookup must pass over noFrame, whose share id sorts first and which was initialized first,
  // instead of stopping there.
  auto second = rtc::make_ref_counted<ScreenVideoSink>();
  auto noFrame = rtc::make_ref_counted<ScreenVideoSink>();
  auto plain = rtc::make_ref_counted<ScreenVideoSink>();
  auto other = rtc::make_ref_counted<ScreenVideoSink>();
  ASSERT_TRUE(noFrame->Init("tok", "a-screen-2", "d"));
  ASSERT_TRUE(second->Init("tok", "b-screen-2", "d"));
  ASSERT_TRUE(plain->Init("tok", "window-7", "d"));
  ASSERT_TRUE(other->Init("other", "c-screen-1", "d"));
  second->OnFrame(Frame(videotest::PatternFrame(4, 2, 1)));
  plain->OnFrame(Frame(videotest::PatternFrame(2, 2, 9)));
  other->OnFrame(Frame(videotest::PatternFrame(6, 2, 3)));
  struct Case {
    std::string token, screen;
    bool found;
    uint32_t width;
  };
  // For "tok" and "2" the width 4 proves that the frame of b-screen-2 was found. "tok" with "1"
  // fails although c-screen-1 has a frame, because that share belongs to the token "other": token
  // and screen must both match.
  const Case cases[] = {{"tok", "2", true, 4},    {"tok", "", true, 2},  {"other", "1", true, 6},
                        {"tok", "1", false, 0},   {"nobody", "2", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token + "/" + c.screen);
    std::vector<uint8_t> bytes;
    uint32_t width = 0, height = 0;
    EXPECT_EQ(ScreenVideoSink::CopyLatestFrame(c.token, c.screen, &bytes, &width, &height),
              c.found);
    if (c.found) {
      EXPECT_EQ(width, c.width);
      // The copy is tightly packed at four bytes per pixel; 4 x 2 pixels give 32 bytes.
      EXPECT_EQ(bytes.size(), size_t(width) * height * 4);
    }
  }
  for (auto* sink : {second.get(), noFrame.get(), plain.get(), other.get()}) sink->Close();
  std::vector<uint8_t> bytes;
  uint32_t width, height;
  // The sink objects still exist, as the test holds references to them. Closing alone must remove
  // them from the lookup.
  EXPECT_FALSE(ScreenVideoSink::CopyLatestFrame("tok", "2", &bytes, &width, &height));
}

// scoped_refptr calls AddRef and Release on the class itself, so WebcamVideoSink brings its own
// reference count and is not wrapped by make_ref_counted like the screen sink.
rtc::scoped_refptr<WebcamVideoSink> NewWebcamSink() {
  return rtc::scoped_refptr<WebcamVideoSink>(new WebcamVideoSink());
}

TEST(WebcamVideoSink, CameraPicturesReachTheRendererCutToFourByThree) {
  ChildProcess renderer;
  ASSERT_TRUE(videotest::StartRendererFake(&renderer, FakeDir()));
  LogCapture log;
  auto sink = NewWebcamSink();
  ASSERT_TRUE(sink->Init("Alice", "token-a", 0, false));
  const std::string pipe = kWebcamPipePrefix + std::to_string(sink->Id());
  // Unlike the screen sink, this one makes its segment in Init, at the fixed size of one 640 x 480
  // picture: 640 x 480 x 4 = 1228800 bytes.
  EXPECT_EQ(SegmentFileSize(sink->SegmentName()), 1228800);
  sink->Register();
  EXPECT_TRUE(log.Has("WebcamVideoSink: camera " + std::to_string(sink->Id()) +
                          " of token-a offered to Velnor_Webcam_renderer_CP",
                      kLogInfo));
  EXPECT_EQ(RequestFrame(pipe)["status"].asString(), "error");
  auto messages = videotest::RecordedMessages(FakeDir());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["type"].asString(), "register_webcam");
  EXPECT_EQ(messages[0]["id"].asInt(), sink->Id());
  EXPECT_EQ(messages[0]["username"].asString(), "Alice");
  EXPECT_EQ(messages[0]["session_token"].asString(), "token-a");

  // 640 x 480 is copied unchanged.
  auto image = videotest::PatternFrame(640, 480, 7);
  sink->OnFrame(Frame(image));
  const auto expected = videotest::ToArgb(*image);
  uint32_t firstPixel;
  std::memcpy(&firstPixel, expected.data(), 4);
  // The fake saves pictures in its own time, so the test waits for one that starts with the
  // expected pixel and only then compares the rest.
  auto saved = videotest::WaitForSavedFrame(FakeDir(), "webcam", sink->Id(), FirstPixelIs,
                                            firstPixel);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->pixels, expected);
  // 640 x 480 is the size the sink starts from, so a first frame of that size is not reported as a
  // change.
  EXPECT_FALSE(log.HasContaining("WebcamVideoSink frame size changed"));

  // Other shapes keep only their centred 4:3 area: the green band.
  const auto green = videotest::ToArgb(*videotest::BandFrame(2, 2, true, 0, 2));
  uint32_t greenPixel;
  std::memcpy(&greenPixel, green.data(), 4);
  struct Case {
    int width, height;
    bool alongX;
    int first, last;
  };
  // The band covers exactly the area to be kept. A height of 720 allows a 4:3 width of 960, and
  // (1280 - 960) / 2 = 160 leaves columns 160 to 1120. A width of 640 allows a height of 480, and
  // (640 - 480) / 2 = 80 leaves rows 80 to 560.
  const Case cases[] = {{1280, 720, true, 160, 1120}, {640, 640, false, 80, 560}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    sink->OnFrame(Frame(videotest::BandFrame(c.width, c.height, c.alongX, c.first, c.last)));
    auto cut = videotest::WaitForSavedFrame(FakeDir(), "webcam", sink->Id(), FirstPixelNear,
                                            greenPixel);
    ASSERT_TRUE(cut);
    // Every pixel is checked because a cut shifted or too wide by a little would show other
    // colours only along one edge.
    for (size_t at = 0; at < cut->pixels.size(); at += 4) {
      ASSERT_TRUE(Near(cut->pixels.data() + at, greenPixel)) << "pixel " << at / 4;
    }
    // Mark the segment so the next case is seen as new.
    sink->OnFrame(Frame(videotest::PatternFrame(640, 480, 1)));
    // The renderer must have saved this picture before the loop goes on. Otherwise the green
    // picture of the 1280 x 720 case could satisfy the wait of the 640 x 640 case at once.
    ASSERT_TRUE(videotest::WaitForSavedFrame(FakeDir(), "webcam", sink->Id(),
                                             [](const SavedFrame& f, uint32_t green) {
                                               return !FirstPixelNear(f, green);
                                             },
                                             greenPixel));
  }
  EXPECT_TRUE(log.Has("WebcamVideoSink frame size changed from 640x480 to 1280x720", kLogInfo));

  sink->SendVoiceScore(0.75);
  // The static form names a session and no sink, so its messages carry no "id", as checked below.
  WebcamVideoSink::SendVoiceScore("token-b", 1, 0.5);
  WebcamVideoSink::SendVoiceScore("token-c", 0, 0.25);
  sink->Unregister();
  // Five messages are one registration, three scores and one unregistration. They arrive from
  // another process, so the count is waited for before the list is read again.
  ASSERT_TRUE(testsupport::WaitFor([&] { return videotest::RecordedMessages(FakeDir()).size() == 5; }));
  messages = videotest::RecordedMessages(FakeDir());
  // Scores without a reply may overtake each other: look them up by token.
  std::map<std::string, Json::Value> scores;
  for (const auto& m : messages) {
    if (m["type"].asString() == "voice_score") scores[m["session_token"].asString()] = m;
  }
  ASSERT_EQ(scores.size(), 3u);
  EXPECT_FALSE(scores["token-b"].isMember("id"));
  EXPECT_DOUBLE_EQ(scores["token-b"]["score"].asDouble(), 0.5);
  EXPECT_EQ(scores["token-a"]["id"].asInt(), sink->Id());
  EXPECT_DOUBLE_EQ(scores["token-a"]["score"].asDouble(), 0.75);
  EXPECT_FALSE(scores["token-c"].isMember("id"));
  EXPECT_DOUBLE_EQ(scores["token-c"]["score"].asDouble(), 0.25);
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [&](const Json::Value& m) {
                            return m["type"].asString() == "unregister_webcam" &&
                                   m["id"].asInt() == sink->Id();
                          }),
            1);
  sink->Close();
  // Close removes the segment file, while the closed sink still answers for its name.
  EXPECT_EQ(SegmentFileSize(sink->SegmentName()), -1);
}

TEST(WebcamVideoSink, NamesFollowPreviewAndClientKind) {
  struct Case {
    int clientKind;
    bool preview;
    std::string segment, pipe, renderer;
  };
  // Preview decides first: with it set, kinds 0 and 1 get the same names. Without it, kind 1 has
  // its own segment prefix and renderer pipe but shares the sink's pipe prefix, and kind 2 gets
  // the same names as kind 0.
  const Case cases[] = {
      {0, true, kPreviewCameraSegmentPrefix, kPreviewWebcamPipePrefix, kPreviewWebcamRendererPipe},
      {1, true, kPreviewCameraSegmentPrefix, kPreviewWebcamPipePrefix, kPreviewWebcamRendererPipe},
      {1, false, kCameraNcSegmentPrefix, kWebcamPipePrefix, kWebcamRendererNcPipe},
      {0, false, kCameraSegmentPrefix, kWebcamPipePrefix, kWebcamRendererPipe},
      {2, false, kCameraSegmentPrefix, kWebcamPipePrefix, kWebcamRendererPipe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clientKind << " " << c.preview);
    auto sink = NewWebcamSink();
    ASSERT_TRUE(sink->Init("u", "t", c.clientKind, c.preview));
    const std::string id = std::to_string(sink->Id());
    EXPECT_EQ(sink->SegmentName(), c.segment + id);
    EXPECT_EQ(sink->RendererPipe(), c.renderer);
    EXPECT_EQ(SegmentFileSize(c.segment + id), 1228800);
    // An error is the right answer before the first frame. Getting one at all shows that the sink
    // listens under this pipe name.
    EXPECT_EQ(RequestFrame(c.pipe + id)["status"].asString(), "error");
    sink->Close();
  }
}

TEST(WebcamVideoSink, FortyOneSinksHeldSegmentsAndIdReuse) {
  LogCapture log;
  // The next id the pool hands out.
  uint32_t next;
  // Taking an id and giving it straight back reveals which one the next Init will use, so that the
  // child can occupy the matching segment name beforehand.
  ASSERT_TRUE(SinkIdPool::Cameras().Take(&next));
  SinkIdPool::Cameras().GiveBack(next);
  ChildProcess holder;
  ASSERT_TRUE(HoldSegment(&holder, kCameraSegmentPrefix + std::to_string(next)));
  auto refused = NewWebcamSink();
  EXPECT_FALSE(refused->Init("u", "t", 0, false));
  EXPECT_TRUE(log.Has("WebcamVideoSink, open webcam shared memory failed with sink id " +
                          std::to_string(next),
                      kLogError));
  // The id went back: the pool still has all 40.
  std::vector<rtc::scoped_refptr<WebcamVideoSink>> sinks;
  for (int i = 0; i < 40; ++i) {
    sinks.push_back(NewWebcamSink());
    // Client kind 1 uses kCameraNcSegmentPrefix, so the name that the child still holds, made with
    // kCameraSegmentPrefix, does not stand in the way.
    ASSERT_TRUE(sinks.back()->Init("u", "t", 1, false)) << i;
  }
  // The refused Init had taken this id. Seeing it again on the first sink shows that the failure
  // returned it to the pool.
  EXPECT_EQ(sinks[0]->Id(), int(next));
  auto extra = NewWebcamSink();
  EXPECT_FALSE(extra->Init("u", "t", 1, false));
  const int freed = sinks[3]->Id();
  sinks[3]->Close();
  ASSERT_TRUE(extra->Init("u", "t", 1, false));
  EXPECT_EQ(extra->Id(), freed);
  auto never = NewWebcamSink();
  never->Close();
  EXPECT_TRUE(log.Has("WebcamVideoSink: can't close, not initialized", kLogError));
  extra->Close();
  for (auto& sink : sinks) {
    if (sink->Id() != freed) sink->Close();
  }
}

}  // namespace

// The renderer side cuts the sink's segment short and gives it back, over and over, while the
// sink copies frames into it (whole and scaled): every request is answered "ok" or "error", the
// sink lives, and once the cutting stops frames arrive again.
TEST(FrameSinks, SegmentsCutByTheReaderMeanErrorsNotCrashes) {
  LogCapture log;
  auto screen = rtc::make_ref_counted<ScreenVideoSink>();
  ASSERT_TRUE(screen->Init("token-a", "share-1-screen-2", "Left screen"));
  auto camera = NewWebcamSink();
  ASSERT_TRUE(camera->Init("Alice", "token-a", 0, false));
  const std::string screenPipe = kScreenPipePrefix + std::to_string(screen->Id());
  const std::string cameraPipe = kWebcamPipePrefix + std::to_string(camera->Id());
  const webrtc::VideoFrame screenFrame = Frame(videotest::PatternFrame(1280, 720, 1));
  // Copied whole, and scaled in place.
  const webrtc::VideoFrame cameraFrames[] = {Frame(videotest::PatternFrame(640, 480, 2)),
                                             Frame(videotest::PatternFrame(1280, 720, 3))};
  screen->OnFrame(screenFrame);
  // A segment exists only after the first answered request. Until then Generation would be 0 and
  // the name built below would match no file.
  ASSERT_EQ(RequestFrame(screenPipe)["status"].asString(), "ok");
  const std::string screenSegment = kScreenSegmentPrefix + std::to_string(screen->Id()) + "_" +
                                    std::to_string(screen->Generation());

  struct Target {
    std::string pipe, segment;
    std::function<void(int)> feed;
  };
  const Target targets[] = {
      {screenPipe, screenSegment, [&](int) { screen->OnFrame(screenFrame); }},
      {cameraPipe, camera->SegmentName(), [&](int i) { camera->OnFrame(cameraFrames[i % 2]); }}};
  for (const Target& target : targets) {
    SCOPED_TRACE(target.segment);
    // The full size must be read before the cutter starts, since it is the length the cutter
    // restores.
    const int64_t whole = SegmentFileSize(target.segment);
    ASSERT_GT(whole, 4096);
    testsupport::SegmentCutter cutter(Dirs().runtime + "/shm/" + target.segment, whole);
    int answered = 0;
    for (int i = 0; i < 100; ++i) {
      target.feed(i);
      const std::string status = RequestFrame(target.pipe)["status"].asString();
      // Both answers count, as either may be right while the file changes length. If the sink had
      // died, RequestFrame would return no status and the sum would fall short of 100.
      answered += status == "ok" || status == "error";
    }
    EXPECT_EQ(answered, 100);
    ASSERT_TRUE(cutter.Stop());
    // A frame is fed again on every try, because one written during the cutting may have failed.
    // For the camera, index 1 is the 1280 x 720 frame, so recovery is shown on the scaling path.
    EXPECT_TRUE(testsupport::WaitFor([&] {
      target.feed(1);
      return RequestFrame(target.pipe)["status"].asString() == "ok";
    }));
  }
  screen->Close();
  camera->Close();
}
