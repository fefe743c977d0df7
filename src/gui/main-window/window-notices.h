#pragma once

#include <QString>

// The main window's in-app notices of device and module failures: no click action, no taskbar
// attention. Worded in the main window's translation context.
namespace window_notices {

void AudioInputDeviceError();
void AudioOutputDeviceError();
void AudioInputDeviceFallbackedToSameAsSystem();
void AudioOutputDeviceFallbackedToSameAsSystem();
// Roles "both", "render" and "record"; any other gives no notice.
void AudioResamplerInitError(const QString& role);
void WebcamDeviceFallbackedToNone();
// Without `always_show`, shown only while the main window is hidden.
void Show(const QString& subtitle, const QString& message, bool always_show);

}  // namespace window_notices
