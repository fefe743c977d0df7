/*
 * Turns device and module failures into notifications, holding the wording in one place. The audio
 * functions pick a text and pass it through ShowAudioError, which adds the shared title and
 * translates both just before showing them. The webcam notice and Show go straight to the
 * notification manager; Show takes texts as they are, so its caller translates them.
 */
#include "gui/main-window/window-notices.h"

#include <QCoreApplication>

#include "gui/toolkit/notification-manager.h"

namespace window_notices {

namespace {

// Looks the text up at run time. QT_TRANSLATE_NOOP merely marks a literal for extraction and
// yields it unchanged, so the context there and here must both be "Application" or the lookup
// falls back to the source text.
QString Tr(const char* text) {
  return QCoreApplication::translate("Application", text);
}

// Expects an untranslated literal marked with QT_TRANSLATE_NOOP; text translated beforehand would
// be looked up a second time.
void ShowAudioError(const char* text) {
  NotificationManager::Instance()->ShowNotification(
      Tr(QT_TRANSLATE_NOOP("Application", "Audio error")), Tr(text));
}

}  // namespace

void AudioInputDeviceError() {
  ShowAudioError(QT_TRANSLATE_NOOP("Application",
                                   "Velnor failed to initialize the current audio input device. "
                                   "Audio input will be disabled."));
}

void AudioOutputDeviceError() {
  ShowAudioError(QT_TRANSLATE_NOOP("Application",
                                   "Velnor failed to initialize the current audio output device. "
                                   "Audio output will be disabled."));
}

void AudioInputDeviceFallbackedToSameAsSystem() {
  ShowAudioError(QT_TRANSLATE_NOOP("Application",
                                   "The current audio input device is unavailable. Audio input "
                                   "fell back to the system default."));
}

void AudioOutputDeviceFallbackedToSameAsSystem() {
  ShowAudioError(QT_TRANSLATE_NOOP("Application",
                                   "The current audio output device is unavailable. Audio output "
                                   "fell back to the system default."));
}

void AudioResamplerInitError(const QString& role) {
  // The comparison is exact and case-sensitive: "render" reports lost output audio, while "Render"
  // matches no branch and shows nothing.
  if (role == QLatin1String("both")) {
    ShowAudioError(QT_TRANSLATE_NOOP("Application",
                                     "Velnor failed to initialize an internal audio module. Audio "
                                     "will be discarded from the session record."));
  } else if (role == QLatin1String("render")) {
    ShowAudioError(QT_TRANSLATE_NOOP("Application",
                                     "Velnor failed to initialize an internal audio module. Output "
                                     "audio will be discarded from the session record."));
  } else if (role == QLatin1String("record")) {
    ShowAudioError(QT_TRANSLATE_NOOP("Application",
                                     "Velnor failed to initialize an internal audio module. Input "
                                     "audio will be discarded from the session record."));
  }
}

void WebcamDeviceFallbackedToNone() {
  NotificationManager::Instance()->ShowNotification(
      QCoreApplication::translate("Application", "Video device error"),
      QCoreApplication::translate("Application", "The current video device is unavailable."));
}

void Show(const QString& subtitle, const QString& message, bool always_show) {
  if (always_show) {
    NotificationManager::Instance()->ShowNotification(subtitle, message);
  } else {
    NotificationManager::Instance()->NotifyIfHidden(subtitle, message);
  }
}

}  // namespace window_notices
