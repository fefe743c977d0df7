#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QSize>
#include <QWidget>

// A frameless translucent window drawn as a floating card: a rounded Surface rectangle 28 px
// inside the window's edges with a soft two-layer shadow in that margin. Shadows are rendered
// once per size, scheme and pixel ratio; the cache keeps the 32 used last.
class FloatingSurface {
 public:
  static constexpr int kMargin = 28;
  static constexpr int kRadius = 12;
  static constexpr int kCachedShadows = 32;

  // In the window's constructor, before its native window exists.
  static void PrepareWindow(QWidget* window);
  // First thing in the window's paintEvent.
  static void Paint(QWidget* window);
  static QPixmap ShadowPixmap(const QSize& size, bool dark, qreal ratio);
  static QPixmap RenderShadow(const QSize& size, bool dark, const QPainterPath& shape,
                              qreal ratio);
  static QPainterPath SurfacePath(const QSize& size);
  // Without a compositing manager the translucent margin shows black: the window is then cut to
  // its card (call it once the window has its size, and again at each new size). With one the
  // whole window shows, shadow included.
  static void CutToSurfaceUnlessComposited(QWidget* window);
  // Three box-blur passes each way over the alpha bytes; beyond the edges counts as 0.
  static void BlurAlpha(QImage& image, int radius);
  // The same blur summed window by window: the reference BlurAlpha must match byte for byte.
  static void BlurAlphaReference(QImage& image, int radius);

  // How many shadows the cache holds and how many it has rendered (for tests and logs).
  static int CachedShadowCount();
  static int RenderedShadowCount();
};
