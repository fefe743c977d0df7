#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "api/scoped_refptr.h"
#include "common/media/video/native-frame-buffer.h"
#include "gui/viewer/native-client-widget.h"

class ScreenShareSource;

// The host's main screen as the main view shows it: one buffer, grown when a frame needs more,
// into which only the rows that changed since the last frame are copied. Main thread.
class MainScreenBuffer {
 public:
  struct Update {
    uint32_t width = 0;
    uint32_t height = 0;
    NativeClientWidget::ChangedRows changed;
  };

  // Takes the source's ready frame; none when the buffer refuses its size (logged once per
  // source). The frame stamp moves only when pixels changed.
  std::optional<Update> Take(ScreenShareSource& source);
  const rtc::scoped_refptr<NativeFrameBuffer>& Buffer() const { return buffer_; }

 private:
  rtc::scoped_refptr<NativeFrameBuffer> buffer_;
  std::set<std::string> refusedSources_;
};
