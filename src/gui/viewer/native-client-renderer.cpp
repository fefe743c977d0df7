/*
 * Guards each forwarded call with a null check, so a renderer built without a view drops it.
 * Nothing is stored here: a dropped setting is not replayed later. The check covers null alone, so
 * the view must outlive the calls.
 */
#include "gui/viewer/native-client-renderer.h"

#include "gui/viewer/native-client-widget.h"

void NativeClientRenderer::Clear() {
  if (widget_) widget_->Clear();
}

void NativeClientRenderer::EnableModifierKeys(bool enabled) {
  if (widget_) widget_->EnableModifierKeys(enabled);
}

void NativeClientRenderer::SetHostOs(const std::string& hostOs) {
  if (widget_) widget_->SetHostOs(hostOs);
}

void NativeClientRenderer::ShowShareAudioOnlyTexture(bool audioOnly) {
  if (widget_) widget_->ShowShareAudioOnlyTexture(audioOnly);
}

void NativeClientRenderer::PushFrame(unsigned int width, unsigned int height,
                                     rtc::scoped_refptr<NativeFrameBuffer> buffer) {
  if (widget_) widget_->PushFrame(width, height, std::move(buffer));
}

void NativeClientRenderer::SetFrameUpdateEnabled(bool enabled) {
  if (widget_) widget_->SetFrameUpdateEnabled(enabled);
}
