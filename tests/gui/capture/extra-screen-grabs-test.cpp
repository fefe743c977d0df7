/*
 * Plays both neighbours of ExtraScreenGrabs: the test calls its toggles as the interface would,
 * while a recording Service pipe and one CoreStandIn per share take the core's part. A share
 * starts with a "prepare_extra_screen" request, during which the share's frame segment is made,
 * and a "share_extra_screen" message with shared true follows once the core has agreed. Frames are
 * then asked for on a pipe named after the share's id, and the end of the share is told by the
 * same message with shared false. Reports and stops that come from other threads take effect only
 * when the test runs the event loop, hence the waits before such checks.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/foundation/pipe-names.h"
#include "support/frame-check.h"
#include "support/grab-fixture.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/capture/private-apps.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/test-windows.h"

namespace capturetest {
namespace {

using testsupport::PipeReply;
using testsupport::RecordingPipe;
using testsupport::StatusReply;

TEST(ExtraShareNamesTest, KindLabelAndSuffixTables) {
  EXPECT_EQ(ExtraShareKindName(ResourceKind::kScreen), "screen");
  EXPECT_EQ(ExtraShareKindName(ResourceKind::kWindow), "window");
  EXPECT_EQ(ExtraShareKindName(ResourceKind::kScreenArea), "area");
  EXPECT_EQ(ExtraShareKindName(static_cast<ResourceKind>(7)), "screen");
  // The index counts from 0 and the label from 1, so 11 gives "12"; a negative index has no label.
  EXPECT_EQ(ExtraShareLabel(ResourceKind::kScreen, 0), "1");
  EXPECT_EQ(ExtraShareLabel(ResourceKind::kScreenArea, 11), "12");
  EXPECT_EQ(ExtraShareLabel(ResourceKind::kScreen, -1), "");
  // The suffix runs from the first "-screen-" to the end, so "a-screen-b-screen-c" gives
  // "b-screen-c" and not "c". A text without the marker gives an empty suffix, just as one that
  // ends with it does.
  const std::vector<std::pair<std::string, std::string>> suffixes = {
      {"x-screen-s2", "s2"}, {"abc-screen-", ""}, {"no marker", ""},
      {"a-screen-b-screen-c", "b-screen-c"}, {"", ""}};
  for (const auto& [text, suffix] : suffixes) EXPECT_EQ(ScreenSuffixOfShareId(text), suffix) << text;
}

// The core's part: the Service pipe answers "prepare_extra_screen" after making the share's
// frame segment, as velnor-core does, and the test reads frames like the core.
class ExtraScreenGrabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    // The screens lie side by side, so desktop x 1600 is column 0 of screen 1.
    ASSERT_TRUE(display_.Start({.monitors = {QRect(0, 0, 1600, 1080), QRect(1600, 0, 1600, 1080)},
                                .exportDisplay = true}));
    service_.OnMessage([this](const Json::Value& message) {
      if (testsupport::TypeOf(message) != "prepare_extra_screen") return;
      const std::string id = message["data"]["share_id"].asString();
      auto core = std::make_unique<CoreStandIn>(kGrabSegmentPrefix + id);
      // A failure here leaves only this handler: the id then never gets into cores_, and Core()
      // throws for it.
      ASSERT_TRUE(core->CreateSegment());
      std::lock_guard<std::mutex> lock(mutex_);
      cores_[id] = std::move(core);
    });
    service_.SetReply("prepare_extra_screen", StatusReply("ok"));
    service_.Serve();
    grabs_ = ExtraScreenGrabs::Instance();
    grabs_->SetShowMice(false);
  }
  // The instance outlives the fixture, so shares left running would carry over into the next test.
  void TearDown() override { grabs_->StopAll(); }

  CoreStandIn& Core(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return *cores_.at(id);
  }
  // One frame of the share, read on its own pipe.
  GrabReply Grab(const std::string& id) {
    CoreStandIn& core = Core(id);
    if (!core.Connect(kGrabberPipePrefix + id)) return {};
    return core.Grab();
  }
  std::vector<std::string> SentTypes() const { return service_.Types(); }

  testsupport::LogCapture log_;
  PrivateDisplay display_;
  RecordingPipe service_{kServicePipe};
  ExtraScreenGrabs* grabs_ = nullptr;
  // Guards cores_, which the pipe's message handler fills while the test reads it.
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<CoreStandIn>> cores_;
};

// Follows one screen share through its whole life: a refusal by the core, the start, a frame, the
// lookup by point and the second toggle that ends it.
TEST_F(ExtraScreenGrabsTest, RefusedThenSharedThenToggledOff) {
  TestWindow pattern;
  TestWindow::Options options;
  options.x = 1700;
  options.y = 100;
  options.width = 300;
  options.height = 200;
  options.seed = 5;
  ASSERT_TRUE(pattern.Create(options));

  // A refused share must send nothing after the prepare request, yet it uses up the id s1.
  service_.SetReply("prepare_extra_screen", StatusReply("busy"));
  EXPECT_FALSE(grabs_->ToggleScreen(1));
  EXPECT_TRUE(log_.Has("ExtraScreenGrabs: the core could not prepare s1"));
  EXPECT_EQ(SentTypes(), std::vector<std::string>{"prepare_extra_screen"});

  service_.SetReply("prepare_extra_screen", StatusReply("ok"));
  int counts = 0;
  QObject::connect(grabs_, &ExtraScreenGrabs::CountChangedSignal, [&] { ++counts; });
  ASSERT_TRUE(grabs_->ToggleScreen(1));
  EXPECT_EQ(counts, 1);
  EXPECT_TRUE(grabs_->IsScreenShared(1));
  EXPECT_EQ(grabs_->FindShareId(ResourceKind::kScreen, 1), "s2");  // the number was spent
  // Three messages by now: the refused prepare, the accepted one and the start, which is therefore
  // at index 2.
  ASSERT_TRUE(service_.WaitForCount(3));
  const Json::Value started = service_.Received()[2];
  EXPECT_EQ(started["type"], "share_extra_screen");
  EXPECT_EQ(started["data"]["share_id"], "s2");
  EXPECT_EQ(started["data"]["shared"], true);
  EXPECT_EQ(started["data"]["description"]["kind"], "screen");
  // The label comes from the screen's index, 1 + 1, and not from the number in "s2".
  EXPECT_EQ(started["data"]["description"]["label"], "2");

  const GrabReply reply = Grab("s2");
  ASSERT_TRUE(reply.received);
  EXPECT_EQ(reply.ok, 1);
  EXPECT_EQ(reply.width, 1600);
  EXPECT_EQ(reply.height, 1080);
  // The frame has the screen's own coordinates: the window at desktop x 1700 appears at 1700 -
  // 1600 = 100, while y stays 100.
  EXPECT_TRUE(FrameMatches(FrameOf(Core("s2"), reply), QRect(100, 100, 300, 200),
                           [](int x, int y) { return PatternColour(5, x - 100, y - 100); }));
  // The grab reported where the share is: the input side finds it by point.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !grabs_->ShareIdAt(1700, 50).empty(); }));
  EXPECT_EQ(grabs_->ShareIdAt(1700, 50), "s2");
  EXPECT_EQ(grabs_->ShareIdAt(100, 50), "");
  SharableResourceDescription description;
  EXPECT_TRUE(grabs_->GetDescription("s2", &description));

  QString removed;
  QObject::connect(grabs_, &ExtraScreenGrabs::ExtraRemovedSignal,
                   [&](const QString& id) { removed = id; });
  // Toggling a shared screen stops it, and that too returns true.
  EXPECT_TRUE(grabs_->ToggleScreen(1));
  EXPECT_EQ(removed, "s2");
  EXPECT_EQ(counts, 2);
  EXPECT_FALSE(grabs_->IsScreenShared(1));
  EXPECT_FALSE(grabs_->GetDescription("s2", &description));
  ASSERT_TRUE(service_.WaitForCount(4));  // written before the share went, maybe not read yet
  const Json::Value stopped = service_.Received()[3];
  EXPECT_EQ(stopped["data"]["share_id"], "s2");
  EXPECT_EQ(stopped["data"]["shared"], false);
  EXPECT_FALSE(stopped["data"].isMember("description"));
  // Its pipe is gone; stopping an unknown id does nothing.
  EXPECT_FALSE(Core("s2").Connect(kGrabberPipePrefix + std::string("s2")));
  grabs_->StopShare("s2");
  EXPECT_EQ(counts, 2);
}

TEST_F(ExtraScreenGrabsTest, OrdinalsAreasAndTheOldestShare) {
  ExtraScreenGrabs::ShareRecord oldest;
  EXPECT_FALSE(grabs_->OldestShare(&oldest));
  ASSERT_TRUE(grabs_->ShareArea(0, QRect(10, 10, 200, 100)));   // a1
  ASSERT_TRUE(grabs_->ToggleScreen(1));                          // s2
  ASSERT_TRUE(grabs_->ShareArea(0, QRect(300, 300, 200, 100)));  // a3
  // Ordinals of extra shares begin at 2 and follow the order of starting: a1 is 2 and s2 is 3,
  // although a3 would come before s2 by name. 0 means not shared.
  EXPECT_EQ(grabs_->AreaShareOrdinal(0), 2);  // a1 sorts first and started first
  EXPECT_EQ(grabs_->ScreenShareOrdinal(1), 3);
  EXPECT_EQ(grabs_->ScreenShareOrdinal(0), 0);
  ASSERT_TRUE(grabs_->OldestShare(&oldest));
  EXPECT_EQ(oldest.share_id, "a1");
  EXPECT_EQ(oldest.kind, "area");
  EXPECT_EQ(oldest.rect, QRect(10, 10, 200, 100));

  // Ends both a1 and a3, as they lie on the same screen; only s2 is left.
  grabs_->StopAreaShares(0);
  EXPECT_EQ(grabs_->Count(), 1);
  EXPECT_EQ(grabs_->ScreenShareOrdinal(1), 2);  // the next one becomes 2
  // An area frame has the area's even-rounded size (edges handed on as the sharing model does).
  ASSERT_TRUE(grabs_->ShareArea(1, QRect(0, 0, 302, 202)));  // a4
  const GrabReply reply = Grab("a4");
  EXPECT_EQ(reply.ok, 1);
  EXPECT_EQ(reply.width, 302);
  EXPECT_EQ(reply.height, 202);

  grabs_->StopAll();
  EXPECT_EQ(grabs_->Count(), 0);
  // From another thread the stop is posted to the object's thread.
  ASSERT_TRUE(grabs_->ToggleScreen(0));  // s5
  // After join() the call has returned, but the share is still there: the posted stop waits until
  // this thread runs its event loop.
  std::thread([&] { grabs_->StopScreenShare(0); }).join();
  EXPECT_TRUE(grabs_->IsScreenShared(0));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !grabs_->IsScreenShared(0); }));
}

TEST_F(ExtraScreenGrabsTest, WindowsThatMayNotBeSharedNeverReachTheCore) {
  sharingtest::TestWindows app, secret;
  ASSERT_TRUE(app.Start({sharingtest::WindowSpec("normal", "Shared")}, display_.Name(),
                        sharingtest::CopyOfTestProgram("Editor.EXE")));
  ASSERT_TRUE(secret.Start({sharingtest::WindowSpec("normal", "Secret")}, display_.Name(),
                           sharingtest::CopyOfTestProgram("Vault.EXE")));
  // This window carries the test process's own pid, which makes it one of the sharing
  // application's own windows.
  TestWindow own;
  TestWindow::Options options;
  options.overrideRedirect = false;
  options.pid = static_cast<uint32_t>(getpid());
  ASSERT_TRUE(own.Create(options));
  // The listed id is in lower case while the program is "Vault.EXE", so the refusal below also
  // shows that case does not matter.
  PrivateAppsRegistry::Instance().SetPrivateAppIds({"vault.exe"});

  EXPECT_FALSE(grabs_->ToggleWindow(own.Id()));
  EXPECT_FALSE(grabs_->ToggleWindow(secret.Handle(0)));
  EXPECT_FALSE(grabs_->ToggleWindow(0x7fffff));  // no such window
  EXPECT_TRUE(SentTypes().empty());
  EXPECT_EQ(log_.CountPrefix("ExtraScreenGrabs: refused to share window "), 3);

  ASSERT_TRUE(grabs_->ToggleWindow(app.Handle(0)));
  const std::string id = grabs_->FindShareId(ResourceKind::kWindow, app.Handle(0));
  // The three refusals used up the numbers 1 to 3, although none of them sent a message.
  EXPECT_EQ(id, "w4");
  ASSERT_TRUE(service_.WaitForType("share_extra_screen"));
  const Json::Value started = service_.OfType("share_extra_screen")[0];
  EXPECT_EQ(started["data"]["description"]["kind"], "window");
  // The label is the program's file name without its extension, not the window's title.
  EXPECT_EQ(started["data"]["description"]["label"].asString(), "Editor");
  EXPECT_EQ(Grab(id).ok, 1);

  // The window goes: the share falls to nothing and ends by itself.
  QString removed;
  QObject::connect(grabs_, &ExtraScreenGrabs::ExtraRemovedSignal,
                   [&](const QString& gone) { removed = gone; });
  app.Stop();
  // The share learns that its window is gone when a frame is asked for, so this request is needed
  // although its reply is not looked at. The removal then arrives through the event loop.
  Grab(id);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return removed == QString::fromStdString(id); }));
  EXPECT_FALSE(grabs_->IsWindowShared(app.Handle(0)));
  EXPECT_TRUE(service_.WaitUntil([](const std::vector<Json::Value>& messages) {
    return messages.back()["data"]["shared"] == false;
  }));
  // The registry is one for the process, so the list is emptied for the tests that follow.
  PrivateAppsRegistry::Instance().SetPrivateAppIds({});
}

}  // namespace
}  // namespace capturetest

namespace capturetest {
namespace {

// The main share falls to nothing (its window closes): every extra share ends with it; the main
// share's grabber manager (the one with an owner) stops them itself.
TEST_F(ExtraScreenGrabsTest, TheMainShareFallingToNothingEndsTheExtraShares) {
  service_.SetDefaultReply(PipeReply::Json(StatusReply("ok")));  // the main share's restart info
  TestWindow shared;
  TestWindow::Options options;
  options.x = 100;
  options.y = 100;
  ASSERT_TRUE(shared.Create(options));
  CoreStandIn mainCore(kGrabSegment);
  ASSERT_TRUE(mainCore.CreateSegment());
  // Declared before the manager, so that it is destroyed after it.
  FakeOwner owner;
  GrabManager main;
  ASSERT_TRUE(main.Init(&owner, GrabMode::kWindow, shared.Id(), kGrabSegment));
  main.Start(kGrabberPipe, {.unlocked = true});
  ASSERT_TRUE(mainCore.Connect(kGrabberPipe));
  // A good frame first, so that the failure further down can be put down to the closed window.
  ASSERT_EQ(mainCore.Grab().ok, 1);

  ASSERT_TRUE(grabs_->ToggleScreen(1));
  ASSERT_EQ(grabs_->Count(), 1);
  shared.Destroy();
  EXPECT_EQ(mainCore.Grab().ok, 0);  // the grab that finds the window gone
  EXPECT_EQ(main.GetGrabMode(), GrabMode::kNone);
  // The stop comes from the pipe's thread and is posted to the main thread.
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return grabs_->Count() == 0; }));
  EXPECT_TRUE(service_.WaitUntil([](const std::vector<Json::Value>& messages) {
    // Searches all the messages instead of the last one, because the main share writes to the same
    // Service pipe and its message may come after the stop.
    return std::any_of(messages.begin(), messages.end(), [](const Json::Value& message) {
      return message["type"] == "share_extra_screen" && message["data"]["shared"] == false;
    });
  }));
  main.Stop();
  main.ReleaseGrabber();
}

}  // namespace
}  // namespace capturetest
