#pragma once

#include <json/value.h>

class NCSessionBarWidget;

// The local user's microphone and camera as every viewer bar shows them: the states the viewer
// application reports, the toggles asked from the bars, and the session's audio mode. The
// states change only when reported; the toggles ask through the controller's signals. Main
// thread only.
class SessionBarLocalMedia {
 public:
  explicit SessionBarLocalMedia(NCSessionBarWidget* owner) : owner_(owner) {}

  void ApplyAudioInputMuted(bool muted, bool by_user);
  void ApplyWebcamMuted(bool muted);
  void ApplyAudioMode(const Json::Value& message);
  void ToggleMicrophone();
  // Asks for the other camera state and sends the statistic of the change.
  void ToggleWebcam();

  // The microphone as the user left it; a new viewer starts muted.
  bool MicMuted() const { return mic_muted; }
  void AssumeMicMuted() { mic_muted = true; }

 private:
  NCSessionBarWidget* owner_;
  bool mic_muted = true;
};
