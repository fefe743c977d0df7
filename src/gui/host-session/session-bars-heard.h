#pragma once

#include <functional>

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <json/value.h>

class SessionBarWidget;
class SessionTabWidget;

// What the session tab's bars have heard from the main window, for a bar made later: the
// sharing state, the fade-away setting and the audio devices, and until the first bar is made
// the sharing states, modes, escapes and resets in the order they came (the mode an interaction
// widget shows follows from them in turn). Main thread only.
class SessionBarsHeard {
 public:
  // Listens to the tab's signals from now on; `bars_made` tells whether the first bar exists.
  void Listen(SessionTabWidget* tab, std::function<bool()> bars_made);

  const Json::Value& SharingState() const { return sharingState_; }
  // The first bar hears the kept events again; the log ends with it.
  void ReplayInteraction(SessionBarWidget* bar);
  void TellAudioDevices(SessionBarWidget* bar) const;
  void TellFadeAway(SessionBarWidget* bar) const;

 private:
  enum InteractionEvent { kSharingEvent, kModeEvent, kEscapeEvent, kResetEvent };
  void HearSharingState(const Json::Value& state);
  void HearMode(const Json::Value& mode);

  std::function<bool()> barsMade_;
  Json::Value sharingState_;
  // Until the first bar is made: the sharing states, modes, escapes and resets, in order.
  QList<QPair<int, Json::Value>> interactionEvents_;
  bool fadeAwayHeard_ = false;
  bool fadeAway_ = false;
  bool audioDevicesHeard_ = false;
  QMap<QString, QString> inputAudioDevices_;
  QMap<QString, QString> outputAudioDevices_;
  bool alsaAdm_ = false;
};
