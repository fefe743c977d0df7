#pragma once

// Lets rtc::scoped_refptr<NativeFrameBuffer> travel in queued signals (the viewer's frames);
// the application calls it once at start. Kept apart so that callers need no WebRTC header.
void RegisterNativeFrameBufferMetaType();
