/*
 * Checks StackedAbove and WindowPid against a live X server. The fixture creates three windows
 * under the root, so windows_[0] is the lowest of them and windows_[2] the highest, and the tests
 * look up their positions in the returned lists. The windows are never mapped, yet they have a
 * place in the stacking order.
 */
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include "common/platform/x11/x11-connection.h"

namespace {

// Three top-level windows of our own, created in order: each new one goes on top. Other tests'
// windows may come and go on the same display, so only the order among ours is checked.
class StackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    x_ = X11Connection::Open();
    ASSERT_TRUE(x_);
    for (xcb_window_t& window : windows_) window = MakeWindow(x_->Root());
    xcb_flush(x_->Get());
  }
  void TearDown() override {
    // After a skip or a failed Open there is nothing to destroy.
    if (!x_) return;
    for (xcb_window_t window : windows_) xcb_destroy_window(x_->Get(), window);
    xcb_flush(x_->Get());
  }
  xcb_window_t MakeWindow(xcb_window_t parent) {
    const xcb_window_t window = xcb_generate_id(x_->Get());
    xcb_create_window(x_->Get(), XCB_COPY_FROM_PARENT, window, parent, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    return window;
  }
  // Gives the index in the list, or -1 when the window is missing, so a missing window compares
  // lower than any found one.
  static long Position(const std::vector<xcb_window_t>& windows, xcb_window_t window) {
    const auto found = std::find(windows.begin(), windows.end(), window);
    return found == windows.end() ? -1 : found - windows.begin();
  }

  std::shared_ptr<X11Connection> x_;
  xcb_window_t windows_[3] = {XCB_NONE, XCB_NONE, XCB_NONE};
};

TEST_F(StackingTest, TheWindowsAboveComeBottomFirstWithoutTheWindowItself) {
  const std::optional<std::vector<xcb_window_t>> above = StackedAbove(*x_, windows_[0]);
  ASSERT_TRUE(above);
  EXPECT_EQ(Position(*above, windows_[0]), -1);
  const long middle = Position(*above, windows_[1]);
  const long top = Position(*above, windows_[2]);
  // Once middle is known to be 0 or more, top > middle also proves that the top window is in the
  // list.
  ASSERT_GE(middle, 0);
  EXPECT_GT(top, middle);

  const std::optional<std::vector<xcb_window_t>> aboveTop = StackedAbove(*x_, windows_[2]);
  ASSERT_TRUE(aboveTop);
  // The list itself need not be empty, as a window of another client may lie above ours.
  EXPECT_EQ(Position(*aboveTop, windows_[0]), -1);
  EXPECT_EQ(Position(*aboveTop, windows_[1]), -1);
}

// No value means that the window has no place among the root's children. This differs from an
// empty list, which a topmost window would give.
TEST_F(StackingTest, AWindowThatIsNoChildOfTheRootHasNoPlace) {
  const xcb_window_t child = MakeWindow(windows_[0]);
  EXPECT_FALSE(StackedAbove(*x_, child).has_value());
  EXPECT_FALSE(StackedAbove(*x_, XCB_NONE).has_value());
  xcb_destroy_window(x_->Get(), child);
}

TEST_F(StackingTest, TheProcessIdIsReadFromNetWmPidAndIsZeroWithoutIt) {
  // The property has not been set on this new window, and 0 stands for an unknown process.
  EXPECT_EQ(WindowPid(*x_, windows_[0]), 0u);
  const uint32_t pid = 4242;
  xcb_change_property(x_->Get(), XCB_PROP_MODE_REPLACE, windows_[0], x_->Atom("_NET_WM_PID"),
                      XCB_ATOM_CARDINAL, 32, 1, &pid);
  EXPECT_EQ(WindowPid(*x_, windows_[0]), pid);
}

}  // namespace
