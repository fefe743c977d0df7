#pragma once

// The remote screen view's tests: the application on a private X server, frames of one colour,
// and a shown view waiting for its GL objects.

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>

#include "api/make_ref_counted.h"
#include "common/media/video/native-frame-buffer.h"
#include "gui/viewer/native-client-widget.h"
#include "support/private-display.h"
#include "support/process-events.h"

namespace viewtest {

inline QApplication* App() {
  static int argc = 1;
  static char name[] = "viewer_tests";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
  return new QApplication(argc, argv);
}

// Bytes of one pixel as frames carry them: blue, green, red, alpha.
struct Bgra {
  uint8_t b, g, r, a;
};
inline constexpr Bgra kRed{0, 0, 255, 255};
inline constexpr Bgra kGreen{0, 255, 0, 255};

// An "ARGB" frame of one colour.
inline rtc::scoped_refptr<NativeFrameBuffer> SolidFrame(int width, int height, Bgra colour) {
  auto frame = rtc::make_ref_counted<NativeFrameBuffer>(kFourCcArgb, 0, width, height);
  frame->SetSize(width, height);
  uint8_t* p = frame->Format().pixels;
  for (int64_t i = 0; i < int64_t{width} * height; ++i, p += 4) {
    p[0] = colour.b, p[1] = colour.g, p[2] = colour.r, p[3] = colour.a;
  }
  return frame;
}

inline bool IsColour(const QColor& c, Bgra expected) {
  return c.red() == expected.r && c.green() == expected.g && c.blue() == expected.b;
}
inline bool IsBlack(const QColor& c) { return c.red() == 0 && c.green() == 0 && c.blue() == 0; }

// A private X server without a window manager (windows get exactly the geometry asked for),
// large enough for a 1000 x 1000 view, and the application on it.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({.monitors = {QRect(0, 0, 1920, 1200)},
                                .windowManager = false,
                                .exportDisplay = true}));
    App();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the view draws with GLX";
  }
  void TearDown() override { view_.reset(); }

  // A shown view of that size with frame update enabled, its GL objects made.
  NativeClientWidget* ShowView(int width, int height) {
    view_ = std::make_unique<NativeClientWidget>(nullptr, nullptr);
    view_->setGeometry(0, 0, width, height);
    view_->show();
    EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return view_->IsInitialized(); }));
    view_->SetFrameUpdateEnabled(true);
    return view_.get();
  }

  // Pushes the frame and waits until it was copied into the texture.
  bool Show(int width, int height, Bgra colour) {
    const uint64_t before = view_->FramesUploaded();
    view_->PushFrame(width, height, SolidFrame(width, height, colour));
    return testsupport::ProcessEventsUntil([&] { return view_->FramesUploaded() > before; });
  }

  QColor At(int x, int y) { return view_->grabFramebuffer().pixelColor(x, y); }

  testsupport::PrivateDisplay display_;
  std::unique_ptr<NativeClientWidget> view_;
};

}  // namespace viewtest
