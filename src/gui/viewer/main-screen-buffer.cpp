// The main view's copy of the host's screen.

#include "gui/viewer/main-screen-buffer.h"

#include <cstring>

#include "api/make_ref_counted.h"
#include "common/foundation/log-message.h"
#include "gui/viewer/screen-share-renderer.h"

std::optional<MainScreenBuffer::Update> MainScreenBuffer::Take(ScreenShareSource& source) {
  const uint32_t width = source.Width();
  const uint32_t height = source.Height();
  if (!buffer_ || static_cast<uint32_t>(buffer_->MaxWidth()) < width ||
      static_cast<uint32_t>(buffer_->MaxHeight()) < height) {
    buffer_ = rtc::make_ref_counted<NativeFrameBuffer>(kFourCcArgb, 0, static_cast<int32_t>(width),
                                                       static_cast<int32_t>(height));
  }
  const bool resized =
      buffer_->width() != static_cast<int>(width) || buffer_->height() != static_cast<int>(height);
  if (!buffer_->SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height))) {
    if (refusedSources_.insert(source.Id()).second) {
      VLOG(kLogWarning) << "ClientApplication: frame size " << width << "x" << height
                        << " refused for source " << source.Id();
    }
    return std::nullopt;
  }
  // The stamp moves only when the pixels do: the view leaves a still screen as it is. Only the
  // rows from the first changed one to the last are copied, and the view paints only them.
  const size_t rowBytes = size_t{width} * 4;
  const int rows = static_cast<int>(height);
  uint8_t* pixels = buffer_->Format().pixels;
  const uint8_t* from = source.Pixels();
  NativeClientWidget::ChangedRows changed{0, rows - 1};
  if (!resized) {
    int first = 0;
    while (first < rows &&
           std::memcmp(pixels + first * rowBytes, from + first * rowBytes, rowBytes) == 0) {
      ++first;
    }
    int last = rows - 1;
    while (last > first &&
           std::memcmp(pixels + last * rowBytes, from + last * rowBytes, rowBytes) == 0) {
      --last;
    }
    changed = {first, first < rows ? last : -1};
  }
  if (changed.first <= changed.last) {
    std::memcpy(pixels + changed.first * rowBytes, from + changed.first * rowBytes,
                (changed.last - changed.first + 1) * rowBytes);
    buffer_->SetFrameStamp(buffer_->FrameStamp() + 1);
  }
  return Update{width, height, changed};
}
