#include "gui/toolkit/floating-surface.h"

#include <random>

#include <gtest/gtest.h>
#include <QPolygon>
#include <QRegion>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/window-divisor.h"
#include "toolkit-test-support.h"

namespace {

QImage RandomAlpha(int width, int height, unsigned seed) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = qRgba(0, 0, 0, static_cast<int>(random() % 256));
  }
  return image;
}

TEST(FloatingSurfaceTest, TheRunningSumBlurGivesTheWindowedSumsBytes) {
  const struct {
    int width, height, radius;
  } kCases[] = {
      // The card at ratios 1, 1.5 and 2, both layers.
      {356, 171, 7}, {356, 171, 2}, {534, 257, 11}, {534, 257, 3}, {712, 342, 14}, {712, 342, 4},
      // Lines shorter than the window, as long as it, one longer, and single rows and columns.
      {5, 3, 7}, {15, 10, 7}, {16, 17, 7}, {12, 30, 7}, {1, 200, 3}, {200, 1, 3}, {1, 1, 1},
      // The widest window the multiply-and-shift divides, and the first it leaves to division.
      {300, 40, 127}, {300, 40, 128},
      // Nothing to do.
      {40, 9, 0}, {40, 9, -3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " r" +
                 std::to_string(c.radius));
    QImage fast = RandomAlpha(c.width, c.height, 7);
    QImage reference = fast;
    const QImage original = fast;
    FloatingSurface::BlurAlpha(fast, c.radius);
    FloatingSurface::BlurAlphaReference(reference, c.radius);
    EXPECT_EQ(fast, reference);
    if (c.radius <= 0) {
      EXPECT_EQ(fast, original);
    }
  }
}

// Every sum a blur window can hold, for every window the multiply-and-shift is used for.
TEST(FloatingSurfaceTest, TheWindowDivisorDividesEverySumExactly) {
  for (uint32_t d = 1; WindowDivisor::Exact(static_cast<int>(d)); ++d) {
    const WindowDivisor divide(d);
    for (uint32_t n = 0; n <= 255 * d; ++n) {
      if (divide(n) != n / d) {
        FAIL() << n << " / " << d << " gave " << divide(n);
      }
    }
  }
  EXPECT_TRUE(WindowDivisor::Exact(2 * 127 + 1));
  EXPECT_FALSE(WindowDivisor::Exact(2 * 128 + 1));
}

TEST(FloatingSurfaceTest, TheBlurFadesTowardsTheEdges) {
  QImage image(21, 21, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0, 0, 0, 255));
  FloatingSurface::BlurAlpha(image, 3);
  EXPECT_EQ(qAlpha(image.pixel(10, 10)), 255);
  EXPECT_LT(qAlpha(image.pixel(0, 10)), qAlpha(image.pixel(3, 10)));
  EXPECT_LT(qAlpha(image.pixel(0, 0)), qAlpha(image.pixel(0, 10)));
  EXPECT_EQ(qRed(image.pixel(0, 0)), 0);
}

TEST(FloatingSurfaceTest, OneShadowPerSizeSchemeAndRatioAndAtMost32Kept) {
  toolkittest::App();
  const int rendered = FloatingSurface::RenderedShadowCount();
  const QPixmap light = FloatingSurface::ShadowPixmap(QSize(300, 200), false, 1.0);
  FloatingSurface::ShadowPixmap(QSize(300, 200), false, 1.0);
  EXPECT_EQ(FloatingSurface::RenderedShadowCount(), rendered + 1);
  const QPixmap dark = FloatingSurface::ShadowPixmap(QSize(300, 200), true, 1.0);
  const QPixmap sharp = FloatingSurface::ShadowPixmap(QSize(300, 200), false, 2.0);
  EXPECT_EQ(FloatingSurface::RenderedShadowCount(), rendered + 3);
  EXPECT_EQ(sharp.size(), QSize(600, 400));
  // Below the card, where the shadow falls, the dark scheme's is darker.
  const int lightAlpha = qAlpha(light.toImage().pixel(150, 175));
  const int darkAlpha = qAlpha(dark.toImage().pixel(150, 175));
  EXPECT_GT(lightAlpha, 0);
  EXPECT_GT(darkAlpha, lightAlpha);
  // The card's own corner area of the margin, far from the shape, stays clear.
  EXPECT_EQ(qAlpha(light.toImage().pixel(0, 0)), 0);

  for (int width = 100; width < 140; ++width) FloatingSurface::ShadowPixmap(QSize(width, 80), false, 1.0);
  EXPECT_EQ(FloatingSurface::CachedShadowCount(), FloatingSurface::kCachedShadows);
  // The least recently used went first: the first sizes render again, the last do not.
  const int before = FloatingSurface::RenderedShadowCount();
  FloatingSurface::ShadowPixmap(QSize(139, 80), false, 1.0);
  EXPECT_EQ(FloatingSurface::RenderedShadowCount(), before);
  FloatingSurface::ShadowPixmap(QSize(300, 200), false, 1.0);
  EXPECT_EQ(FloatingSurface::RenderedShadowCount(), before + 1);
}

// Paints a window as the floating windows do, by FloatingSurface::Paint.
struct SurfacePainter : QObject {
  explicit SurfacePainter(QWidget* window) : window_(window) { window_->installEventFilter(this); }
  ~SurfacePainter() override { window_->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) FloatingSurface::Paint(static_cast<QWidget*>(watched));
    return event->type() == QEvent::Paint;
  }
  QWidget* window_;
};

TEST(FloatingSurfaceTest, ASurfacePaintsItsCardInTheSchemesSurfaceColour) {
  toolkittest::App();
  toolkittest::ResetScheme(ColorManager::kDark);
  QWidget window(nullptr, Qt::FramelessWindowHint);
  FloatingSurface::PrepareWindow(&window);
  EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
  window.resize(200, 120);
  const SurfacePainter painter(&window);
  const QImage picture = toolkittest::Render(&window);
  EXPECT_EQ(picture.pixelColor(100, 60), QColor("#1e1f22"));
  EXPECT_EQ(picture.pixelColor(2, 2).alpha(), 0);
  EXPECT_EQ(FloatingSurface::SurfacePath(QSize(200, 120)).boundingRect(), QRectF(28, 28, 144, 64));

  toolkittest::LogLines log;
  window.winId();
  FloatingSurface::PrepareWindow(&window);  // too late now
  EXPECT_EQ(log.Count("FloatingSurface: PrepareWindow called after the native window exists, "
                      "the surface will not be translucent"),
            1);
}

// Cut to its card, as it is without a compositor: every pixel of the cut is the surface, whole
// (an edge pixel blended with nothing came out as a dark speck on the screen).
TEST(FloatingSurfaceTest, ACutSurfaceFillsEveryPixelOfItsCut) {
  toolkittest::App();
  for (const auto scheme : {ColorManager::kLight, ColorManager::kDark}) {
    toolkittest::ResetScheme(scheme);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    FloatingSurface::PrepareWindow(&window);
    window.resize(356, 456);
    const QRegion cut(FloatingSurface::SurfacePath(window.size()).toFillPolygon().toPolygon());
    window.setMask(cut);
    const SurfacePainter painter(&window);
    const QImage picture = toolkittest::Render(&window);
    const QColor surface(ColorManager::Instance()->Color(Surface));
    int pixels = 0, other = 0;
    QPoint first(-1, -1);
    for (const QRect& rect : cut) {
      for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
          ++pixels;
          if (picture.pixelColor(x, y) == surface) continue;
          if (other++ == 0) first = QPoint(x, y);
        }
      }
    }
    EXPECT_GT(pixels, 290 * 390);
    EXPECT_EQ(other, 0) << "first at " << first.x() << "," << first.y() << ": "
                        << picture.pixelColor(first).name(QColor::HexArgb).toStdString();
  }
}

}  // namespace
