// The presenters' screens: frames pulled every 40 ms into the main view and the screen windows,
// and the screens to show.

#include <cstring>

#include "api/make_ref_counted.h"
#include "common/foundation/log-message.h"
#include "common/media/video/native-frame-buffer.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer/screen-share-renderer.h"
#include "gui/viewer/screen-share-windows.h"

void ClientApplication::PullScreenShares() {
  if (!screenRenderer_) return;
  screenRenderer_->ForEachReadySource(
      [this](ScreenShareSource& source) { OnScreenShareFrame(source); });
  screenWindows_->SyncWithSources(screenRenderer_->Sources());
}

void ClientApplication::OnScreenShareFrame(ScreenShareSource& source) {
  const bool hostMain = source.SessionToken() == "0" &&
                        source.ShareId().find("-screen-") == std::string::npos;
  if (!hostMain) {
    screenWindows_->OnFrame(source);
    return;
  }
  if (!view_ || !source.Pixels()) return;
  const uint32_t width = source.Width();
  const uint32_t height = source.Height();
  if (!mainBuffer_ || static_cast<uint32_t>(mainBuffer_->MaxWidth()) < width ||
      static_cast<uint32_t>(mainBuffer_->MaxHeight()) < height) {
    mainBuffer_ = rtc::make_ref_counted<NativeFrameBuffer>(
        kFourCcArgb, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
  }
  if (!mainBuffer_->SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height))) {
    if (refusedSources_.insert(source.Id()).second) {
      VLOG(kLogWarning) << "ClientApplication: frame size " << width << "x" << height
                        << " refused for source " << source.Id();
    }
    return;
  }
  const uint64_t bytes = uint64_t{width} * height * 4;
  std::memcpy(mainBuffer_->Format().pixels, source.Pixels(), bytes);
  view_->PushFrame(width, height, mainBuffer_);
}

void ClientApplication::RefreshScreensToShow() {
  QMap<QString, bool> presenters;
  QMap<QString, QString> extraTitles;
  for (const ShareKeyRecord& record : screenWindows_->ShareKeys()) {
    presenters[record.key] = record.windowOpen;
    if (record.extraShare) extraTitles[record.key] = record.title;
  }
  if (hostVideoShown_) presenters["0"] = !hostWindowClosed_;
  emit OutPresentersSignal(presenters, extraTitles);
}
