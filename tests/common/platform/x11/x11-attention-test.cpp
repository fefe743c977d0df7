/*
 * Checks that SetWindowDemandsAttention changes the urgency bit in a window's WM_HINTS property
 * and nothing else there. The fixture makes a window, the tests set or leave out the property, and
 * Hints() reads it back over the same connection. The server handles the requests of one
 * connection in order, so no flush or wait is needed between a change and the read.
 */
#include <cstdlib>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include "common/platform/x11/x11-attention.h"
#include "common/platform/x11/x11-connection.h"

namespace {

constexpr uint32_t kInputHint = 1u;
// Bit 8 of the flags, the first of the nine words, with the value 256.
constexpr uint32_t kUrgencyHint = 1u << 8;

// An unmapped window of our own: no window manager takes part, the hint is ours alone.
class AttentionHintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    x_ = X11Connection::Open();
    ASSERT_TRUE(x_);
    window_ = xcb_generate_id(x_->Get());
    xcb_create_window(x_->Get(), XCB_COPY_FROM_PARENT, window_, x_->Root(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    hints_ = x_->Atom("WM_HINTS");
  }
  void TearDown() override {
    // Also runs after a skip or a failed Open, when there is no connection and no window.
    if (x_) xcb_destroy_window(x_->Get(), window_);
  }
  // Empty when the window has no such property, which the second test relies on.
  std::optional<std::vector<uint32_t>> Hints() {
    return ReadProperty32(*x_, window_, hints_, hints_, 9);
  }

  std::shared_ptr<X11Connection> x_;
  xcb_window_t window_ = XCB_NONE;
  xcb_atom_t hints_ = XCB_NONE;
};

// The flags start as 1 | 2 = 3 and become 3 | 256 = 259. Comparing the whole vector shows that the
// other eight words survive both calls.
TEST_F(AttentionHintTest, TheUrgencyBitComesAndGoesAndTheOtherHintsStay) {
  // Input hint set, input true, initial state normal (1).
  const std::vector<uint32_t> initial = {kInputHint | 2u, 1, 1, 0, 0, 0, 0, 0, 0};
  xcb_change_property(x_->Get(), XCB_PROP_MODE_REPLACE, window_, hints_, hints_, 32, 9,
                      initial.data());
  SetWindowDemandsAttention(*x_, window_, true);
  auto hints = Hints();
  ASSERT_TRUE(hints);
  std::vector<uint32_t> urgent = initial;
  urgent[0] |= kUrgencyHint;
  EXPECT_EQ(*hints, urgent);
  SetWindowDemandsAttention(*x_, window_, false);
  hints = Hints();
  ASSERT_TRUE(hints);
  EXPECT_EQ(*hints, initial);
}

TEST_F(AttentionHintTest, AWindowWithoutHintsGetsOnlyTheUrgencyBit) {
  // Clearing must not create the property where there was none.
  SetWindowDemandsAttention(*x_, window_, false);
  EXPECT_FALSE(Hints().has_value());
  SetWindowDemandsAttention(*x_, window_, true);
  const auto hints = Hints();
  ASSERT_TRUE(hints);
  EXPECT_EQ(*hints, (std::vector<uint32_t>{kUrgencyHint, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
