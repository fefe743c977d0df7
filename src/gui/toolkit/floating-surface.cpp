#include "gui/toolkit/floating-surface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include <QPainter>
#include <QRegion>

#include "common/foundation/log-message.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/window-divisor.h"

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

// False when there is nothing to blur; else `image` is in premultiplied ARGB32.
bool ReadyForBlur(QImage& image, int radius) {
  if (radius <= 0 || image.isNull()) return false;
  if (image.format() != QImage::Format_ARGB32_Premultiplied) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  return true;
}

// The reference: runs `pass` over every row, then every column, of the alpha bytes.
template <typename Pass>
void BlurWith(QImage& image, int radius, Pass pass) {
  if (!ReadyForBlur(image, radius)) return;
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

// Plain division, for windows too wide for WindowDivisor.
struct Divide {
  uint32_t d;
  uint32_t operator()(uint32_t n) const { return n / d; }
};

// One row of the byte plane: the window slides one sample at a time, adding what enters and
// dropping what leaves. The three loops keep the edge tests out of the middle.
template <typename Div>
void BlurRow(const uint8_t* in, uint8_t* out, int n, int radius, Div divide) {
  uint32_t sum = 0;
  for (int i = 0; i < std::min(radius, n); ++i) sum += in[i];
  const int head = std::min(radius + 1, n);
  int i = 0;
  for (; i < head; ++i) {
    if (i + radius < n) sum += in[i + radius];
    out[i] = static_cast<uint8_t>(divide(sum));
  }
  for (; i < n - radius; ++i) {
    sum += in[i + radius];
    sum -= in[i - radius - 1];
    out[i] = static_cast<uint8_t>(divide(sum));
  }
  for (; i < n; ++i) {
    sum -= in[i - radius - 1];
    out[i] = static_cast<uint8_t>(divide(sum));
  }
}

// Rows by running sums along each row; columns by running sums of whole rows at once, which
// reads memory in order instead of striding down each column and lets the compiler use vectors.
template <typename Div>
void BlurPlane(uint8_t* plane, int w, int h, int radius, Div divide) {
  std::vector<uint8_t> rows(static_cast<size_t>(w) * h);
  std::vector<uint32_t> sums(static_cast<size_t>(w));
  const auto row = [w](uint8_t* base, int y) { return base + static_cast<size_t>(y) * w; };
  for (int repeat = 0; repeat < 3; ++repeat) {
    for (int y = 0; y < h; ++y) BlurRow(row(plane, y), row(rows.data(), y), w, radius, divide);
    std::fill(sums.begin(), sums.end(), 0u);
    uint32_t* s = sums.data();
    for (int y = 0; y < std::min(radius, h); ++y) {
      const uint8_t* in = row(rows.data(), y);
      for (int x = 0; x < w; ++x) s[x] += in[x];
    }
    for (int y = 0; y < h; ++y) {
      if (y + radius < h) {
        const uint8_t* entering = row(rows.data(), y + radius);
        for (int x = 0; x < w; ++x) s[x] += entering[x];
      }
      if (y - radius - 1 >= 0) {
        const uint8_t* leaving = row(rows.data(), y - radius - 1);
        for (int x = 0; x < w; ++x) s[x] -= leaving[x];
      }
      uint8_t* out = row(plane, y);
      for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(divide(s[x]));
    }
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
  const QRegion cut = window->mask();
  if (!cut.isEmpty()) {
    // Cut to its card (no compositor): nothing shows through, so a blended edge pixel would
    // come out dark. Every pixel of the cut is the surface, and the shadow is never seen.
    painter.setClipRegion(cut);
    painter.fillRect(window->rect(), QColor(colors->Color(Surface)));
    return;
  }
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

// The alpha bytes are taken out once into a plane of bytes, blurred there and put back once.
void FloatingSurface::BlurAlpha(QImage& image, int radius) {
  if (!ReadyForBlur(image, radius)) return;
  const int w = image.width(), h = image.height();
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const uchar* alpha = bits + y * stride + kAlphaByte;
    uint8_t* out = &plane[static_cast<size_t>(y) * w];
    for (int x = 0; x < w; ++x) out[x] = alpha[x * 4];
  }
  const int divisor = 2 * radius + 1;
  if (WindowDivisor::Exact(divisor)) {
    BlurPlane(plane.data(), w, h, radius, WindowDivisor(static_cast<uint32_t>(divisor)));
  } else {
    BlurPlane(plane.data(), w, h, radius, Divide{static_cast<uint32_t>(divisor)});
  }
  for (int y = 0; y < h; ++y) {
    uchar* alpha = bits + y * stride + kAlphaByte;
    const uint8_t* in = &plane[static_cast<size_t>(y) * w];
    for (int x = 0; x < w; ++x) alpha[x * 4] = in[x];
  }
}

void FloatingSurface::BlurAlphaReference(QImage& image, int radius) {
  BlurWith(image, radius, WindowedSumPass);
}

int FloatingSurface::CachedShadowCount() { return static_cast<int>(Cache().pictures.size()); }

int FloatingSurface::RenderedShadowCount() { return Cache().rendered; }

void FloatingSurface::CutToSurfaceUnlessComposited(QWidget* window) {
  if (CompositingManagerRunning()) {
    window->clearMask();
    return;
  }
  window->setMask(QRegion(SurfacePath(window->size()).toFillPolygon().toPolygon()));
}
