// Private applications as the frames show them: the scan's regions under windows that do not
// hide what lies below, the application's pop-ups, and the grey the grabber paints there.
#include <sstream>

#include <gtest/gtest.h>

#include "support/grab-fixture.h"
#include "gui/capture/grabber.h"
#include "gui/capture/private-apps.h"
#include "support/wait-for.h"
#include "support/test-windows.h"

namespace capturetest {
namespace {

using sharingtest::WindowSpec;

// Plain RGB without alpha, compared for equality with a pixel of the frame, so the grabber has to
// paint exactly this colour.
constexpr uint32_t kMaskGrey = 0x2D2D2D;

class PrivateFramesTest : public BackendGrabFixture {
 protected:
  void SetUp() override {
    EnsureApplication();
    ASSERT_TRUE(StartDisplay(1280, 800, true));
    PrivateAppsRegistry::Instance().LoadConfiguration(Json::Value());
  }
  // The grabber goes down first; only then is the registry, which the whole process shares, put
  // back to an empty configuration for the next test.
  void TearDown() override {
    GrabFixture::TearDown();
    PrivateAppsRegistry::Instance().LoadConfiguration(Json::Value());
  }
  // With --sync, xdotool waits for the window to move, so a frame read afterwards is not the old
  // one.
  void Place(int64_t window, int x, int y) {
    display_.Run("xdotool windowmove --sync " + std::to_string(window) + " " +
                 std::to_string(x) + " " + std::to_string(y));
  }
  void Raise(int64_t window) {
    display_.Run("xdotool windowactivate --sync " + std::to_string(window));
  }
};

TEST_P(PrivateFramesTest, MaskedUnderWindowsThatHideNothingAndOverItsPopUps) {
  sharingtest::TestWindows secret, others;
  ASSERT_TRUE(secret.Start({WindowSpec("normal", "Secret"), WindowSpec("popup", "")},
                           display_.Name(), sharingtest::CopyOfTestProgram("Vault.EXE")));
  ASSERT_TRUE(others.Start({WindowSpec("normal", "Cover"), WindowSpec("argb", "Glass"),
                            WindowSpec("translucent", "Veil"),
                            WindowSpec("clickthrough", "Ghost")},
                           display_.Name(), sharingtest::CopyOfTestProgram("others")));
  const int64_t secretWindow = secret.Handle(0), popup = secret.Handle(1);
  const int64_t cover = others.Handle(0), glass = others.Handle(1), veil = others.Handle(2),
                ghost = others.Handle(3);
  Place(secretWindow, 100, 100);
  Place(cover, 300, 100);   // the right part of the secret
  Place(glass, 60, 260);    // its lower left corner
  Place(veil, 200, 260);    // its bottom
  Place(ghost, 60, 60);     // its top left
  Place(popup, 900, 500);   // over nothing
  Raise(secretWindow);
  // Raised from bottom to top, so the ghost ends up highest. The wait that follows is needed
  // because the window manager restacks in its own time, and what is covered depends on the
  // stacking order.
  for (int64_t w : {cover, glass, veil, ghost}) Raise(w);
  ASSERT_TRUE(testsupport::WaitFor([&] {
    return StackedAbove(ghost, veil) && StackedAbove(veil, glass) &&
           StackedAbove(glass, cover) && StackedAbove(cover, secretWindow);
  }));
  const QRect secretFrame = FrameOfWindow(display_, secretWindow);
  const QRect coverFrame = FrameOfWindow(display_, cover);
  const QRect popupFrame = FrameOfWindow(display_, popup);
  for (int64_t w : {glass, veil, ghost}) {
    ASSERT_TRUE(FrameOfWindow(display_, w).intersects(secretFrame)) << w;
  }

  PrivateAppsRegistry& registry = PrivateAppsRegistry::Instance();
  registry.SetPrivateAppIds({"vault.exe"});
  // Only the cover takes area away. The glass, veil and ghost windows also lie over the secret but
  // do not count as hiding it, so they are absent here. The pop-up belongs to the private program
  // and adds its own frame.
  QRegion expected = (QRegion(secretFrame) - QRegion(coverFrame)) + QRegion(popupFrame);
  // The scan may cut the same area into different rectangles; joined into a region, only the area
  // counts.
  QRegion found;
  for (const QRect& r : registry.PrivateRegions()) found += r;
  EXPECT_EQ(found, expected);

  // The frame: grey exactly there (grown by a pixel), with the badge text in the middle of
  // large parts; what the cover shows stays.
  ASSERT_TRUE(StartManager(GrabMode::kDesktop, 0));
  // Makes sure the backend under test is the one in use, not another chosen in its place.
  ASSERT_EQ(manager_->GetGrabType(), GetParam());
  manager_->SetDrawCursor(false);
  const GrabReply reply = core_.Grab();
  ASSERT_EQ(reply.ok, 1);
  const FrameView frame = Frame(reply);
  struct Probe {
    const char* name;
    QPoint at;
    bool grey;
  };
  const QRect glassFrame = FrameOfWindow(display_, glass);
  const QRect veilFrame = FrameOfWindow(display_, veil);
  const QRect ghostFrame = FrameOfWindow(display_, ghost);
  // The pop-up is probed near its corner and edge, since badge text could cover its middle. If its
  // frame starts at x 900, x 899 lies in the one-pixel border and is grey, while 897 is clear of
  // it. The cover's corner is taken 3 pixels in because the grey beside it reaches one pixel into
  // the cover.
  const std::vector<Probe> probes = {
      {"under the click-through window", (ghostFrame & secretFrame).center(), true},
      {"under the ARGB window", (glassFrame & secretFrame).center(), true},
      {"under the translucent window", (veilFrame & secretFrame).center(), true},
      {"the pop-up's corner", popupFrame.topLeft() + QPoint(2, 2), true},
      {"the pop-up's edge, grown by one", popupFrame.topLeft() + QPoint(-1, 10), true},
      {"beside the pop-up", popupFrame.topLeft() + QPoint(-3, 10), false},
      {"the cover over the secret", coverFrame.center(), false},
      {"the cover's corner over the secret",
       QPoint(coverFrame.left() + 3, secretFrame.top() + 3), false},
  };
  for (const Probe& probe : probes) {
    // A probe that expects no grey accepts whatever other colour is there, so the windows' own
    // contents do not matter.
    EXPECT_EQ(frame.At(probe.at.x(), probe.at.y()) == kMaskGrey, probe.grey)
        << probe.name << " at " << probe.at.x() << "," << probe.at.y();
  }
}

VELNOR_FOR_EACH_BACKEND(PrivateFramesTest);

}  // namespace
}  // namespace capturetest
