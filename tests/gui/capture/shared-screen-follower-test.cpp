#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/capture/shared-screen-follower.h"
#include "gui/capture/sharing-info.h"
#include "gui/capture/sharing-model.h"
#include "support/grab-fixture.h"
#include "support/log-capture.h"
#include "support/process-events.h"

namespace {

const std::string kFollowPrefix = "SharedScreenFollower: the cursor stays on screen ";

// The main share as the follower reads it; a follow moves the share as the model would.
class FakeShare : public MainShareGrabber {
 public:
  int32_t GetGrabType() override { return 1; }
  GrabMode GetGrabMode() override { return mode; }
  bool GetDesktopGeometry(DesktopGeometry*) override { return false; }
  int64_t GetSharedScreenIndex() override { return mode == GrabMode::kDesktop ? screen : -1; }
  int64_t GetSharedWindowIndex() override { return -1; }
  int64_t GetSharedAreaIndex() override { return -1; }
  bool IsFollowMouse() override { return follow; }
  void SetFollowMouse(bool value) override { follow = value; }
  void SetGrabMode(GrabMode value) override { mode = value; }
  void ShareScreen(int64_t index) override { screen = index; }
  void ShareWindow(int64_t) override {}
  void ShareScreenArea(int64_t, int32_t, int32_t, int32_t, int32_t) override {}

  GrabMode mode = GrabMode::kDesktop;
  int64_t screen = 0;
  bool follow = true;
};

class ExtraScreens : public ExtraSharesControl {
 public:
  void StopScreenShare(int64_t) override {}
  void StopWindowShare(int64_t) override {}
  bool IsScreenShared(int64_t index) override { return index == shared; }
  int64_t shared = -1;
};

DesktopGeometry Screens(int count) {
  DesktopGeometry geometry;
  for (int i = 0; i < count; ++i) {
    SharableResourceDescription screen;
    screen.left = i * 1920;
    screen.top = 0;
    screen.width = 1920;
    screen.height = 1080;
    geometry.screens.push_back(screen);
  }
  return geometry;
}

class SharedScreenFollowerTest : public ::testing::Test {
 public:
  SharedScreenFollowerTest() : follower_(&share_, &model_) {
    capturetest::EnsureApplication();
    model_.SetExtraShares(&extra_);
    follower_.SetScreens(Screens(3));
  }
  ~SharedScreenFollowerTest() override { model_.SetExtraShares(nullptr); }

  // The screens followed so far, read from the follower's log lines.
  std::vector<std::string> Follows() const {
    std::vector<std::string> follows;
    for (const std::string& text : log_.Texts()) {
      if (text.rfind(kFollowPrefix, 0) == 0) follows.push_back(text.substr(kFollowPrefix.size()));
    }
    return follows;
  }
  // Runs the event loop for longer than the dwell: a timer that was to fire has fired.
  void PastTheDwell() {
    testsupport::ProcessEventsUntil([] { return false; },
                                    std::chrono::milliseconds(SharedScreenFollower::kDwellMs * 2));
  }
  bool WaitForFollows(size_t count) {
    return testsupport::ProcessEventsUntil([&] { return Follows().size() >= count; });
  }

  testsupport::LogCapture log_;
  FakeShare share_;
  ExtraScreens extra_;
  SharedResourceManager model_;
  SharedScreenFollower follower_;
};

TEST_F(SharedScreenFollowerTest, PassingOverAScreenFollowsOnlyWhereTheCursorRests) {
  // From screen 0 across 1 to 2 without the loop running between: under the dwell.
  follower_.OnCursorMoved(100, 100);
  follower_.OnCursorMoved(2000, 100);
  follower_.OnCursorMoved(4000, 100);
  ASSERT_TRUE(WaitForFollows(1));
  share_.screen = 2;  // the model moved the share
  PastTheDwell();
  EXPECT_EQ(Follows(), std::vector<std::string>{"2, the share follows it"});
}

TEST_F(SharedScreenFollowerTest, MovingWithinTheScreenKeepsTheDwellFromTheArrival) {
  follower_.OnCursorMoved(2000, 100);
  // Moves inside screen 1 do not restart the timer; the follow comes once.
  for (int x = 2001; x < 2100; ++x) follower_.OnCursorMoved(x, 200);
  ASSERT_TRUE(WaitForFollows(1));
  share_.screen = 1;
  follower_.OnCursorMoved(2200, 300);
  PastTheDwell();
  EXPECT_EQ(Follows().size(), 1u);
}

// Each row: what happens after the cursor went onto screen 1; no follow in any of them.
TEST_F(SharedScreenFollowerTest, NoFollowTable) {
  struct Row {
    const char* name;
    std::function<void(SharedScreenFollowerTest&)> after;
  };
  const std::vector<Row> rows = {
      {"back to the shared screen", [](auto& t) { t.follower_.OnCursorMoved(10, 10); }},
      {"off every screen", [](auto& t) { t.follower_.OnCursorMoved(-5, 10); }},
      {"screens replaced", [](auto& t) { t.follower_.SetScreens(Screens(3)); }},
      {"suspended", [](auto& t) { t.follower_.SetSuspended(true); }},
      {"follow-mouse off", [](auto& t) { t.share_.follow = false; }},
      {"a window shared", [](auto& t) { t.share_.mode = GrabMode::kWindow; }},
      {"an area shared", [](auto& t) { t.share_.mode = GrabMode::kScreenArea; }},
      {"screen 1 is an extra share", [](auto& t) { t.extra_.shared = 1; }},
  };
  for (const Row& row : rows) {
    share_ = FakeShare();
    extra_.shared = -1;
    follower_.SetSuspended(false);
    follower_.SetScreens(Screens(3));
    follower_.OnCursorMoved(2500, 500);
    row.after(*this);
    PastTheDwell();
    EXPECT_TRUE(Follows().empty()) << row.name;
  }
}

// Right and bottom edges belong to the next screen; moves while not following do nothing.
TEST_F(SharedScreenFollowerTest, EdgesSingleScreenAndPositionsWhileNotFollowing) {
  follower_.OnCursorMoved(1920, 0);  // screen 1's left column
  ASSERT_TRUE(WaitForFollows(1));
  EXPECT_EQ(Follows().back(), "1, the share follows it");

  follower_.SetScreens(Screens(1));
  follower_.OnCursorMoved(1919.5, 10);
  follower_.OnCursorMoved(3000, 10);
  PastTheDwell();
  EXPECT_EQ(Follows().size(), 1u);

  follower_.SetScreens(Screens(2));
  follower_.SetSuspended(true);
  follower_.OnCursorMoved(3000, 10);  // a participant holds the input
  follower_.SetSuspended(false);
  PastTheDwell();
  EXPECT_EQ(Follows().size(), 1u);
  follower_.OnCursorMoved(3000, 1080);  // below screen 1: on no screen
  PastTheDwell();
  EXPECT_EQ(Follows().size(), 1u);
}

}  // namespace
