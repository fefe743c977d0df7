#pragma once

#include <string>

#include "common/media/video/native-frame-buffer.h"

class NativeClientWidget;

// The session's way to the remote screen view: each operation goes to the view's operation of
// the same name, all of which may run on any thread. Not owning the view.
class NativeClientRenderer {
 public:
  explicit NativeClientRenderer(NativeClientWidget* widget) : widget_(widget) {}
  virtual ~NativeClientRenderer() = default;

  virtual void Clear();
  virtual void EnableModifierKeys(bool enabled);
  virtual void SetHostOs(const std::string& hostOs);
  virtual void ShowShareAudioOnlyTexture(bool audioOnly);
  virtual void PushFrame(unsigned int width, unsigned int height,
                         rtc::scoped_refptr<NativeFrameBuffer> buffer);
  virtual void SetFrameUpdateEnabled(bool enabled);

 private:
  NativeClientWidget* widget_;
};
