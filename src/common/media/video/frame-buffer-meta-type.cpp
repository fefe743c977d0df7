/*
 * Registers the frame pointer under its full spelling, the name by which Qt finds it.
 */
#include "common/media/video/frame-buffer-meta-type.h"

#include <QMetaType>

#include "common/media/video/native-frame-buffer.h"

void RegisterNativeFrameBufferMetaType() {
  qRegisterMetaType<rtc::scoped_refptr<NativeFrameBuffer>>("rtc::scoped_refptr<NativeFrameBuffer>");
}
