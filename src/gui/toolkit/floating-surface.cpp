#include "gui/toolkit/floating-surface.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <unordered_map>
#include <vector>

#include <QPainter>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"

namespace {

struct ShadowLayer {
  int blur;
  int offset;
  double opacity;  // light scheme; dark is 1.7 times as much, at most 1
};
constexpr ShadowLayer kLayers[] = {{7, 4, 0.30}, {2, 2, 0.24}};

// Least recently used first.
struct ShadowCache {
  std::list<quint64> order;
  std::unordered_map<quint64, std::pair<QPixmap, std::list<quint64>::iterator>> pictures;
  int rendered = 0;
};

ShadowCache& Cache() {
  static ShadowCache cache;
  return cache;
}

quint64 ShadowKey(const QSize& size, bool dark, qreal ratio) {
  return (static_cast<quint64>(size.width()) << 40) | (static_cast<quint64>(size.height()) << 17) |
         (static_cast<quint64>(std::lround(ratio * 100)) << 1) | (dark ? 1u : 0u);
}

constexpr int kAlphaByte = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 3 : 0;

// The reference: runs `pass` over every row, then every column, of the alpha bytes.
template <typename Pass>
void BlurWith(QImage& image, int radius, Pass pass) {
  if (radius <= 0 || image.isNull()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  const int w = image.width(), h = image.height();
  // One detach, then plain pointers: scanLine() checks for sharing on every call.
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  std::vector<int> line(static_cast<size_t>(std::max(w, h)));
  std::vector<int> out(line.size());
  for (int repeat = 0; repeat < 3; ++repeat) {
    for (int y = 0; y < h; ++y) {
      uchar* alpha = bits + y * stride + kAlphaByte;
      for (int x = 0; x < w; ++x) line[x] = alpha[x * 4];
      pass(line.data(), out.data(), w, radius);
      for (int x = 0; x < w; ++x) alpha[x * 4] = static_cast<uchar>(out[x]);
    }
    for (int x = 0; x < w; ++x) {
      uchar* alpha = bits + x * 4 + kAlphaByte;
      for (int y = 0; y < h; ++y) line[y] = alpha[y * stride];
      pass(line.data(), out.data(), h, radius);
      for (int y = 0; y < h; ++y) alpha[y * stride] = static_cast<uchar>(out[y]);
    }
  }
}

// The window slides one sample at a time: add what enters, drop what leaves.
void RunningSumPass(const int* in, int* out, int n, int radius) {
  const int divisor = 2 * radius + 1;
  int sum = 0;
  for (int i = 0; i < std::min(radius, n); ++i) sum += in[i];
  for (int i = 0; i < n; ++i) {
    if (i + radius < n) sum += in[i + radius];
    if (i - radius - 1 >= 0) sum -= in[i - radius - 1];
    out[i] = sum / divisor;
  }
}

void WindowedSumPass(const int* in, int* out, int n, int radius) {
  const int divisor = 2 * radius + 1;
  for (int i = 0; i < n; ++i) {
    int sum = 0;
    for (int k = i - radius; k <= i + radius; ++k) {
      if (k >= 0 && k < n) sum += in[k];
    }
    out[i] = sum / divisor;
  }
}

}  // namespace

void FloatingSurface::PrepareWindow(QWidget* window) {
  if (window->testAttribute(Qt::WA_WState_Created)) {
    VLOG(kLogError) << "FloatingSurface: PrepareWindow called after the native window exists, "
                       "the surface will not be translucent";
  }
  window->setAttribute(Qt::WA_TranslucentBackground, true);
  window->setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void FloatingSurface::Paint(QWidget* window) {
  ColorManager* colors = ColorManager::Instance();
  QPainter painter(window);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.drawPixmap(0, 0, ShadowPixmap(window->size(), colors->IsDark(),
                                        window->devicePixelRatioF()));
  painter.fillPath(SurfacePath(window->size()), QColor(colors->Color(Surface)));
}

QPixmap FloatingSurface::ShadowPixmap(const QSize& size, bool dark, qreal ratio) {
  ShadowCache& cache = Cache();
  const quint64 key = ShadowKey(size, dark, ratio);
  auto found = cache.pictures.find(key);
  if (found != cache.pictures.end()) {
    cache.order.splice(cache.order.end(), cache.order, found->second.second);
    return found->second.first;
  }
  QPixmap shadow = RenderShadow(size, dark, SurfacePath(size), ratio);
  ++cache.rendered;
  cache.order.push_back(key);
  cache.pictures.emplace(key, std::make_pair(shadow, std::prev(cache.order.end())));
  // Every size a resizable window passes through would stay otherwise.
  while (static_cast<int>(cache.order.size()) > kCachedShadows) {
    cache.pictures.erase(cache.order.front());
    cache.order.pop_front();
  }
  return shadow;
}

QPixmap FloatingSurface::RenderShadow(const QSize& size, bool dark, const QPainterPath& shape,
                                      qreal ratio) {
  const QSize pixels(qRound(size.width() * ratio), qRound(size.height() * ratio));
  QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
  result.setDevicePixelRatio(ratio);
  result.fill(Qt::transparent);
  for (const ShadowLayer& layer : kLayers) {
    QImage blurred(pixels, QImage::Format_ARGB32_Premultiplied);
    blurred.setDevicePixelRatio(ratio);
    blurred.fill(Qt::transparent);
    {
      QPainter painter(&blurred);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      const double opacity = dark ? std::min(1.0, layer.opacity * 1.7) : layer.opacity;
      painter.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(opacity * 255))));
      painter.drawPath(shape.translated(0, layer.offset));
    }
    BlurAlpha(blurred, static_cast<int>(std::lround(layer.blur * ratio)));
    QPainter painter(&result);
    painter.drawImage(0, 0, blurred);
  }
  return QPixmap::fromImage(result);
}

QPainterPath FloatingSurface::SurfacePath(const QSize& size) {
  QPainterPath path;
  path.addRoundedRect(QRectF(kMargin, kMargin, size.width() - 2 * kMargin,
                             size.height() - 2 * kMargin),
                      kRadius, kRadius);
  return path;
}

// Rows by running sums along each row; columns by running sums of whole rows at once, which
// reads memory in order instead of striding down each column.
void FloatingSurface::BlurAlpha(QImage& image, int radius) {
  if (radius <= 0 || image.isNull()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  const int w = image.width(), h = image.height();
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  std::vector<int> plane(static_cast<size_t>(w) * h), blurred(plane.size());
  for (int y = 0; y < h; ++y) {
    const uchar* alpha = bits + y * stride + kAlphaByte;
    for (int x = 0; x < w; ++x) plane[static_cast<size_t>(y) * w + x] = alpha[x * 4];
  }
  const int divisor = 2 * radius + 1;
  std::vector<int> sums(static_cast<size_t>(w));
  for (int repeat = 0; repeat < 3; ++repeat) {
    for (int y = 0; y < h; ++y) {
      RunningSumPass(&plane[static_cast<size_t>(y) * w], &blurred[static_cast<size_t>(y) * w], w,
                     radius);
    }
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = 0; y < std::min(radius, h); ++y) {
      const int* row = &blurred[static_cast<size_t>(y) * w];
      for (int x = 0; x < w; ++x) sums[x] += row[x];
    }
    for (int y = 0; y < h; ++y) {
      if (y + radius < h) {
        const int* entering = &blurred[static_cast<size_t>(y + radius) * w];
        for (int x = 0; x < w; ++x) sums[x] += entering[x];
      }
      if (y - radius - 1 >= 0) {
        const int* leaving = &blurred[static_cast<size_t>(y - radius - 1) * w];
        for (int x = 0; x < w; ++x) sums[x] -= leaving[x];
      }
      int* out = &plane[static_cast<size_t>(y) * w];
      for (int x = 0; x < w; ++x) out[x] = sums[x] / divisor;
    }
  }
  for (int y = 0; y < h; ++y) {
    uchar* alpha = bits + y * stride + kAlphaByte;
    for (int x = 0; x < w; ++x) alpha[x * 4] = static_cast<uchar>(plane[static_cast<size_t>(y) * w + x]);
  }
}

void FloatingSurface::BlurAlphaReference(QImage& image, int radius) {
  BlurWith(image, radius, WindowedSumPass);
}

int FloatingSurface::CachedShadowCount() { return static_cast<int>(Cache().pictures.size()); }

int FloatingSurface::RenderedShadowCount() { return Cache().rendered; }
