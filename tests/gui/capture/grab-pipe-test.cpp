// The grabber pipe's records and its edge cases, against a real pipe and segment.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "gui/capture/grab-protocol.h"
#include "support/grab-fixture.h"
#include "support/segment-cutter.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace capturetest {
namespace {

std::vector<uint8_t> Le32s(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> bytes;
  for (int32_t v : values) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    bytes.insert(bytes.end(), b, b + 4);
  }
  return bytes;
}

class GrabPipeTest : public BackendGrabFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(StartDisplay(640, 480)); }
};

TEST_P(GrabPipeTest, NothingSharedAnswers) {
  ASSERT_TRUE(StartManager(GrabMode::kNone, -1));
  const GrabReply grab = core_.Grab();
  ASSERT_TRUE(grab.received);
  EXPECT_EQ(grab.code, 1);
  EXPECT_EQ(grab.ok, 1);
  EXPECT_EQ(grab.fourcc, 0u);
  EXPECT_EQ(grab.width, 0);
  EXPECT_EQ(grab.height, 0);
  EXPECT_EQ(grab.nothingShared, 1);
  EXPECT_EQ(grab.sourceUnavailable, 0);
  const SizeReply size = core_.Size();
  ASSERT_TRUE(size.received);
  EXPECT_EQ(size.code, 3);
  EXPECT_EQ(size.ok, 1);
  EXPECT_EQ(size.width, -1);
  EXPECT_EQ(size.height, -1);
}

TEST_P(GrabPipeTest, UnknownCodeGetsNoReplyAndTheConnectionStays) {
  ASSERT_TRUE(StartManager(GrabMode::kNone, -1));
  ASSERT_TRUE(core_.SendRaw(Le32s({7})));
  ASSERT_TRUE(core_.SendRaw(Le32s({2})));
  // The first reply that arrives answers the size request.
  const std::vector<uint8_t> reply = core_.ReadReply();
  ASSERT_EQ(reply.size(), 16u);
  EXPECT_EQ(reply[0], 3);
}

TEST_P(GrabPipeTest, BytesAfterTheCodeAreIgnored) {
  ASSERT_TRUE(StartManager(GrabMode::kNone, -1));
  ASSERT_TRUE(core_.SendRaw(Le32s({0})));
  const std::vector<uint8_t> shortReply = core_.ReadReply();
  ASSERT_TRUE(core_.SendRaw(Le32s({0, 99, -5})));
  const std::vector<uint8_t> longReply = core_.ReadReply();
  ASSERT_EQ(shortReply.size(), 28u);
  EXPECT_EQ(shortReply, longReply);
}

TEST_P(GrabPipeTest, RequestShorterThanACodeClosesTheConnection) {
  ASSERT_TRUE(StartManager(GrabMode::kNone, -1));
  ASSERT_TRUE(core_.SendRaw({0, 0}));
  EXPECT_TRUE(core_.ReadReply(10000).empty());
  // The server goes on serving new connections.
  CoreStandIn again;
  ASSERT_TRUE(again.Connect());
  EXPECT_TRUE(again.Grab().received);
}

TEST_P(GrabPipeTest, StopGetsNoReplyAndGrabbingGoesOn) {
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  ASSERT_EQ(core_.Grab().ok, 1);
  core_.Stop();
  const GrabReply reply = core_.Grab();
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.code, 1);
  EXPECT_EQ(reply.ok, 1);
}

TEST_P(GrabPipeTest, WithoutABackEndEveryAnswerIsEmpty) {
  // No segment: the core has not created it, so no back-end can start.
  manager_ = std::make_unique<GrabManager>();
  EXPECT_FALSE(manager_->Init(nullptr, GrabMode::kDesktop, 0, kGrabSegment));
  EXPECT_EQ(manager_->GetGrabType(), GrabManager::kGrabTypeNone);
  EXPECT_EQ(manager_->GetGrabMode(), kGrabModeUnknown);
  manager_->Start(kGrabberPipe, {.unlocked = true, .verbose = true});
  ASSERT_TRUE(core_.Connect());
  const std::vector<uint8_t> grab = (core_.SendRaw(Le32s({0})), core_.ReadReply());
  EXPECT_EQ(grab, Le32s({1, 0, 0, 0, 0, 0, 0}));
  const std::vector<uint8_t> size = (core_.SendRaw(Le32s({2})), core_.ReadReply());
  EXPECT_EQ(size, Le32s({3, 0, 0, 0}));
}

TEST_P(GrabPipeTest, UnlistedScreenHasNoSizeUntilAGrabMovesTheShareToThePrimary) {
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->ShareScreen(5);
  SizeReply size = core_.Size();
  EXPECT_EQ(size.ok, 1);
  EXPECT_EQ(size.width, 0);
  EXPECT_EQ(size.height, 0);
  const GrabReply grab = core_.Grab();
  EXPECT_EQ(grab.ok, 1);
  EXPECT_EQ(manager_->GetSharedScreenIndex(), 0);
  size = core_.Size();
  EXPECT_EQ(size.width, 640);
  EXPECT_EQ(size.height, 480);
}

TEST_P(GrabPipeTest, LeaveWindowModeKeepsAScreenShare) {
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  manager_->LeaveWindowMode();
  EXPECT_EQ(manager_->GetGrabMode(), GrabMode::kDesktop);
  EXPECT_EQ(manager_->GetSharedScreenIndex(), 0);
}

TEST_P(GrabPipeTest, ScreenLargerThanTheSegmentIsRefusedBeforeAnyWrite) {
  // A fresh display just wider than an 8K frame.
  PrivateDisplay wide;
  ASSERT_TRUE(wide.Start(
      {.monitors = {QRect(0, 0, 7690, 4320)}, .windowManager = false, .exportDisplay = true}));
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  std::memset(core_.MutableFrame(), 0x5A, 4096);
  const GrabReply reply = core_.Grab();
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.ok, 0);
  // The failed reply still names the format and the size that did not fit.
  EXPECT_EQ(reply.fourcc, kFourccArgb);
  EXPECT_EQ(reply.width, 7690);
  EXPECT_EQ(reply.height, 4320);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(core_.Frame()[i], 0x5A) << i;
}

// velnor-core is another process: it makes the segment, then asks for a frame and checks it.
VELNOR_CHILD(core_asks_for_a_frame) {
  CoreStandIn core;
  if (!core.CreateSegment()) return 2;
  testsupport::WriteFile(args.at(0), "ready");
  if (!core.Connect()) return 3;
  const GrabReply reply = core.Grab();
  if (!reply.received || reply.ok != 1 || reply.width != 640 || reply.height != 480) return 4;
  // The pattern window at (10, 20) seed 9.
  const FrameCheck check = CheckFrame(
      FrameOf(core, reply), QRect(10, 20, 100, 100),
      [](int x, int y) { return std::optional<uint32_t>(PatternColour(9, x - 10, y - 20)); });
  if (!check.Matches()) {
    std::fprintf(stderr, "%s\n", check.Describe().c_str());
    return 5;
  }
  testsupport::WriteFile(args.at(1), "done");
  return 0;
}

TEST_P(GrabPipeTest, CoreInAnotherProcessGetsTheFrame) {
  TestWindow::Options options;
  options.x = 10;
  options.y = 20;
  options.width = 100;
  options.height = 100;
  options.seed = 9;
  TestWindow window;
  ASSERT_TRUE(window.Create(options));
  const std::string ready = testsupport::Dirs().root + "/ready";
  const std::string done = testsupport::Dirs().root + "/done";
  testsupport::ChildProcess core;
  ASSERT_TRUE(core.StartChild("core_asks_for_a_frame", {ready, done}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return !testsupport::ReadFile(ready).empty(); },
                                   std::chrono::seconds(30)));
  GrabManager manager;
  ASSERT_TRUE(manager.Init(nullptr, GrabMode::kDesktop, 0, kGrabSegment));
  manager.SetDrawCursor(false);
  manager.Start(kGrabberPipe, {.unlocked = true, .verbose = true});
  EXPECT_EQ(core.Wait(std::chrono::seconds(60)), 0);
  manager.Stop();
  manager.ReleaseGrabber();
}

}  // namespace
}  // namespace capturetest

namespace capturetest {
namespace {

class GrabPipeFaultTest : public BackendGrabFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(StartDisplay(640, 480)); }
};

// Another process may cut the frame segment short: the grab fails instead of the process dying
// of SIGBUS, and grabbing resumes once the segment has its size again.
TEST_P(GrabPipeFaultTest, ShortenedSegmentFailsTheGrabAndTheProcessLives) {
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  ASSERT_EQ(core_.Grab().ok, 1);
  const std::string file = SharedMemoryPath(kGrabSegment);
  ASSERT_EQ(truncate(file.c_str(), 4096), 0);
  GrabReply reply = core_.Grab();
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.ok, 0);
  ASSERT_EQ(truncate(file.c_str(), kFrameSegmentSize), 0);
  reply = core_.Grab();
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.ok, 1);
  EXPECT_EQ(reply.width, 640);
}

// The grabber as velnor-gui runs it, in a process of its own: serves the grabber pipe with the
// back-end of type args[0] until the file args[2] appears; args[1] tells that it serves.
VELNOR_CHILD(grabber_serves_until_told) {
  EnsureApplication();
  GrabManager::LimitToGrabType(std::stoi(args.at(0)));
  GrabManager manager;
  if (!manager.Init(nullptr, GrabMode::kDesktop, 0, kGrabSegment)) return 2;
  manager.Start(kGrabberPipe, {.unlocked = true, .verbose = true});
  testsupport::WriteFile(args.at(1), "ready");
  while (testsupport::ReadFile(args.at(2)).empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  manager.Stop();
  manager.ReleaseGrabber();
  return 0;
}

// The core cuts its segment short and gives it its size back, over and over, while it asks for
// 1,000 frames: the grabbing process lives, every grab is answered (a frame or a failure), and
// frames come again once the segment stays whole.
TEST_P(GrabPipeFaultTest, SegmentCutInALoopAgainstAThousandGrabs) {
  ASSERT_TRUE(core_.CreateSegment());
  const std::string ready = testsupport::Dirs().root + "/grabber-ready";
  const std::string stop = testsupport::Dirs().root + "/grabber-stop";
  testsupport::ChildProcess grabber;
  ASSERT_TRUE(grabber.StartChild("grabber_serves_until_told",
                                 {std::to_string(GetParam()), ready, stop}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return !testsupport::ReadFile(ready).empty(); },
                                   std::chrono::seconds(30)));
  ASSERT_TRUE(core_.Connect());
  ASSERT_EQ(core_.Grab().ok, 1);
  testsupport::SegmentCutter cutter(SharedMemoryPath(kGrabSegment), kFrameSegmentSize);
  int answered = 0, frames = 0;
  for (int i = 0; i < 1000; ++i) {
    const GrabReply reply = core_.Grab();
    if (!reply.received) break;
    ++answered;
    if (reply.ok == 1) ++frames;
  }
  ASSERT_TRUE(cutter.Stop());
  EXPECT_EQ(answered, 1000) << frames << " frames";
  EXPECT_TRUE(grabber.Running());
  // The X server may have lost its mapping of the cut file: the first grab may fail, attaching
  // the segment afresh.
  GrabReply whole = core_.Grab();
  if (whole.ok != 1) whole = core_.Grab();
  EXPECT_EQ(whole.ok, 1);
  EXPECT_EQ(whole.width, 640);
  testsupport::WriteFile(stop, "stop");
  EXPECT_EQ(grabber.Wait(std::chrono::seconds(30)), 0);
}

// Grab requests are a few bytes: a length field announcing more closes the connection before
// any body is read.
TEST_P(GrabPipeFaultTest, LargeFrameIsRefusedUnread) {
  ASSERT_TRUE(StartManager(GrabMode::kNone, -1));
  for (int32_t announced : {kGrabRequestMaximumBytes + 1, 1 << 20, INT32_MAX}) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = PipePath(kGrabberPipe);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    uint8_t field[4];
    std::memcpy(field, &announced, 4);
    ASSERT_EQ(send(fd, field, 4, MSG_NOSIGNAL), 4);
    timeval wait{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << announced << ": closed unread";
    close(fd);
  }
  EXPECT_TRUE(core_.Grab().received);
}

// Areas without a size in 32 bits (inverted, or wider than 32 bits can count) are refused at the
// slot: the screen share goes on.
TEST_P(GrabPipeFaultTest, InvertedAndOversizedAreasAreRefused) {
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  const std::vector<std::array<int32_t, 4>> areas = {
      {100, 100, 50, 50}, {100, 100, 100, 200}, {INT32_MIN, 0, INT32_MAX, 100},
      {0, -2000000000, 100, 2000000000}};
  for (const auto& a : areas) {
    manager_->ShareScreenArea(0, a[0], a[1], a[2], a[3]);
    EXPECT_EQ(manager_->GetGrabMode(), GrabMode::kDesktop) << a[0] << "," << a[1];
    EXPECT_EQ(core_.Grab().ok, 1);
    const SizeReply size = core_.Size();
    EXPECT_EQ(size.width, 640);
    EXPECT_EQ(size.height, 480);
  }
}

VELNOR_FOR_EACH_BACKEND(GrabPipeTest);
VELNOR_FOR_EACH_BACKEND(GrabPipeFaultTest);

}  // namespace
}  // namespace capturetest
