#include "gui/session/camera-frame-view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QPainter>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/foundation/log-message.h"

namespace {

// The OpenGL frame view's corner: 1 inside the rectangle whose corners are rounded with
// `radius`, falling to 0 over 2 device pixels beyond it (the signed distance its shader uses).
float Coverage(float px, float py, float width, float height, float radius) {
  const float qx = std::max(std::fabs(px - width / 2) - width / 2 + radius, 0.0f);
  const float qy = std::max(std::fabs(py - height / 2) - height / 2 + radius, 0.0f);
  const float d = std::sqrt(qx * qx + qy * qy) - radius;
  const float t = std::clamp(d / 2.0f, 0.0f, 1.0f);
  return 1.0f - t * t * (3.0f - 2.0f * t);
}

// a + (b - a) * weight / 256 on the four bytes at once, two at a time.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t rest = 256 - weight;
  const uint32_t rb = (((a & 0x00ff00ffu) * rest + (b & 0x00ff00ffu) * weight) >> 8) & 0x00ff00ffu;
  const uint32_t ag =
      (((a >> 8) & 0x00ff00ffu) * rest + ((b >> 8) & 0x00ff00ffu) * weight) & 0xff00ff00u;
  return rb | ag;
}

// For each of `count` output places, the two source places and the second's weight (0 to 255)
// that a bilinear sample at the place's centre reads, clamped to the edge, as a texture with
// linear filtering and edge clamping samples it.
void SampleTable(int count, int source, bool mirrored, std::vector<int>& first,
                 std::vector<int>& second, std::vector<uint32_t>& weight) {
  first.resize(count);
  second.resize(count);
  weight.resize(count);
  for (int out = 0; out < count; ++out) {
    const int at = mirrored ? count - 1 - out : out;
    // (at + 0.5) * source / count - 0.5, in 1/256ths.
    int64_t position = (int64_t{2 * at + 1} * source * 256) / (2 * int64_t{count}) - 128;
    position = std::max<int64_t>(position, 0);
    int index = static_cast<int>(position >> 8);
    uint32_t fraction = static_cast<uint32_t>(position & 255);
    if (index >= source - 1) {
      index = source - 1;
      fraction = 0;
    }
    first[out] = index;
    second[out] = std::min(index + 1, source - 1);
    weight[out] = fraction;
  }
}

// Stretches the `width` x `height` frame over `to` (opaque: the frames' fourth byte is not
// shown, whatever the camera wrote there).
void ScaleBilinear(const uint32_t* source, int width, int height, bool mirrored, QImage& to) {
  std::vector<int> x0, x1, y0, y1;
  std::vector<uint32_t> wx, wy;
  SampleTable(to.width(), width, mirrored, x0, x1, wx);
  SampleTable(to.height(), height, false, y0, y1, wy);
  const int out_width = to.width();
#if defined(__SSE2__)
  // Each channel in a 16-bit lane: both rows' two samples at once, then the two columns.
  struct alignas(16) Weights {
    int16_t lanes[8];  // the first sample's weight 4 times, the second's 4 times
  };
  std::vector<Weights> across(static_cast<std::size_t>(out_width));
  for (int x = 0; x < out_width; ++x) {
    for (int lane = 0; lane < 4; ++lane) {
      across[x].lanes[lane] = static_cast<int16_t>(256 - wx[x]);
      across[x].lanes[4 + lane] = static_cast<int16_t>(wx[x]);
    }
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = _mm_cvtsi32_si128(static_cast<int>(0xff000000u));
  for (int y = 0; y < to.height(); ++y) {
    auto* line = reinterpret_cast<uint32_t*>(to.scanLine(y));
    const uint32_t* top = source + size_t(y0[y]) * width;
    const uint32_t* bottom = source + size_t(y1[y]) * width;
    const __m128i down = _mm_set1_epi16(static_cast<int16_t>(wy[y]));
    const __m128i up = _mm_set1_epi16(static_cast<int16_t>(256 - wy[y]));
    for (int x = 0; x < out_width; ++x) {
      const __m128i t = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(top[x0[x]])),
                                           _mm_cvtsi32_si128(static_cast<int>(top[x1[x]])));
      const __m128i b = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(bottom[x0[x]])),
                                           _mm_cvtsi32_si128(static_cast<int>(bottom[x1[x]])));
      // At most 255 x 256 in a lane: no overflow.
      const __m128i rows =
          _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), up),
                                       _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), down)),
                         8);
      const __m128i weighted =
          _mm_mullo_epi16(rows, _mm_load_si128(reinterpret_cast<const __m128i*>(across[x].lanes)));
      const __m128i sum = _mm_srli_epi16(_mm_add_epi16(weighted, _mm_srli_si128(weighted, 8)), 8);
      line[x] = static_cast<uint32_t>(
          _mm_cvtsi128_si32(_mm_or_si128(_mm_packus_epi16(sum, sum), opaque)));
    }
  }
#else
  for (int y = 0; y < to.height(); ++y) {
    auto* line = reinterpret_cast<uint32_t*>(to.scanLine(y));
    const uint32_t* top = source + size_t(y0[y]) * width;
    const uint32_t* bottom = source + size_t(y1[y]) * width;
    for (int x = 0; x < out_width; ++x) {
      line[x] =
          Mix(Mix(top[x0[x]], top[x1[x]], wx[x]), Mix(bottom[x0[x]], bottom[x1[x]], wx[x]), wy[y]) |
          0xff000000u;
    }
  }
#endif
}

}  // namespace

CameraFrameView::CameraFrameView(QWidget* parent) : QWidget(parent) {
  VLOG(kLogVerbose) << "CameraFrameView: create";
  // The picture covers the whole view: nothing beneath it is painted first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

CameraFrameView::~CameraFrameView() {
  VLOG(kLogVerbose) << "CameraFrameView: destroy";
}

void CameraFrameView::UpdateFrame(unsigned width, unsigned height, const unsigned char* pixels) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refusal_.Refuses(width, height, pixels)) return;
    const size_t count = size_t{width} * height;
    if (latest_ >= 0 && latest_shown_) {
      const Buffer& latest = buffers_[latest_];
      if (latest.width == width && latest.height == height && latest.sequence > stored_at_clear_ &&
          std::memcmp(latest.pixels.get(), pixels, count * 4) == 0) {
        return;
      }
    }
    // Never the buffer being scaled, and not the newest either while nothing is: the other one.
    const int target = scaling_ >= 0 ? 1 - scaling_ : (latest_ >= 0 ? 1 - latest_ : 0);
    Buffer& buffer = buffers_[target];
    if (buffer.width != width || buffer.height != height || !buffer.pixels) {
      buffer.pixels.reset(new uint32_t[count]);
      buffer.width = width;
      buffer.height = height;
    }
    std::memcpy(buffer.pixels.get(), pixels, count * 4);
    buffer.sequence = ++stored_;
    latest_ = target;
    latest_shown_ = false;
  }
  // One queued repaint however many frames come before it runs.
  if (!repaint_asked_.exchange(true)) {
    QMetaObject::invokeMethod(this, &CameraFrameView::OnFrameUpdate, Qt::QueuedConnection);
  }
}

void CameraFrameView::OnFrameUpdate() {
  repaint_asked_ = false;
  update();
}

void CameraFrameView::Clear() {
  VLOG(kLogVerbose) << "CameraFrameView: clear";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stored_at_clear_ = stored_;
    latest_shown_ = false;
  }
  update();
}

void CameraFrameView::SetBackgroundColor(const QColor& color) {
  background_ = color;
  update();
}

void CameraFrameView::SetRadius(float radius) {
  radius_ = radius;
  update();
}

void CameraFrameView::SetMirrored(bool mirrored) {
  if (mirrored == mirrored_) return;
  mirrored_ = mirrored;
  update();
}

void CameraFrameView::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  QPainter painter(this);
  // At the window's own pixel ratio: a plain copy of the picture's rows.
  painter.drawImage(QPoint(0, 0), Picture(size() * ratio, ratio));
}

QImage CameraFrameView::grabFramebuffer() {
  const qreal ratio = devicePixelRatioF();
  return Picture(size() * ratio, ratio).copy();
}

void CameraFrameView::UpdateCorners(const QSize& device_size, qreal ratio) {
  const float radius = radius_ * static_cast<float>(ratio);
  if (device_size == corners_size_ && radius == corners_radius_ &&
      background_ == corners_background_) {
    return;
  }
  corners_size_ = device_size;
  corners_radius_ = radius;
  corners_background_ = background_;
  picture_rounded_ = false;
  corners_.clear();
  // Only within the radius of a corner, both ways, is anything else than the picture shown.
  const int w = device_size.width(), h = device_size.height();
  const int reach = static_cast<int>(std::ceil(std::max(radius, 0.0f))) + 1;
  const auto add = [&](int x, int y) {
    const float c = Coverage(x + 0.5f, y + 0.5f, float(w), float(h), radius);
    if (c < 1.0f) corners_.push_back({x, y, static_cast<uint32_t>(std::lround(c * 256))});
  };
  const int across = std::min(reach, (w + 1) / 2), down = std::min(reach, (h + 1) / 2);
  for (int y = 0; y < down; ++y) {
    for (int x = 0; x < across; ++x) {
      add(x, y);
      if (w - 1 - x >= across) add(w - 1 - x, y);
      if (h - 1 - y >= down) {
        add(x, h - 1 - y);
        if (w - 1 - x >= across) add(w - 1 - x, h - 1 - y);
      }
    }
  }
}

void CameraFrameView::RoundCorners(QImage& picture) const {
  const uint32_t background = background_.rgb() | 0xff000000u;
  for (const CornerPixel& corner : corners_) {
    auto* pixel = reinterpret_cast<uint32_t*>(picture.scanLine(corner.y)) + corner.x;
    *pixel = Mix(background, *pixel, corner.weight);
  }
}

const QImage& CameraFrameView::Picture(const QSize& device_size, qreal ratio) {
  int index = -1;
  uint64_t sequence = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (latest_ >= 0 && buffers_[latest_].sequence > stored_at_clear_) {
      index = latest_;
      sequence = buffers_[latest_].sequence;
      scaling_ = index;
      latest_shown_ = true;
    }
  }
  UpdateCorners(device_size, ratio);
  const bool current = picture_.size() == device_size && picture_sequence_ == sequence &&
                       (index < 0 || picture_mirrored_ == mirrored_) && picture_rounded_;
  if (!current && !device_size.isEmpty()) {
    if (picture_.size() != device_size) picture_ = QImage(device_size, QImage::Format_RGB32);
    if (index >= 0) {
      // The other thread writes only the other buffer until scaling_ is let go.
      const Buffer& buffer = buffers_[index];
      ScaleBilinear(buffer.pixels.get(), int(buffer.width), int(buffer.height), mirrored_,
                    picture_);
    } else {
      picture_.fill(Qt::black);
    }
    RoundCorners(picture_);
    picture_sequence_ = sequence;
    picture_mirrored_ = mirrored_;
    picture_rounded_ = true;
  }
  if (index >= 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    scaling_ = -1;
  }
  picture_.setDevicePixelRatio(ratio);
  return picture_;
}
