/*
 * Remembers what a SessionTabWidget announces before its bars exist, so that a bar made later can
 * catch up. Listen connects the recorders; sharing and mode events are queued in order until
 * barsMade_ returns true. ReplayInteraction empties that queue into one bar, while the Tell...
 * methods keep their values and can serve several.
 */
#include "gui/host-session/session-bars-heard.h"

#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-tab-widget.h"

// A run of sharing states acts as its first and last; a run of modes as its last.
void SessionBarsHeard::Listen(SessionTabWidget* tab, std::function<bool()> bars_made) {
  using T = SessionTabWidget;
  barsMade_ = std::move(bars_made);
  // The tab is also the context object, so these connections end with the tab, not with this
  // recorder, which must therefore outlive the tab's signals.
  QObject::connect(tab, &T::InCurrentSharingStateSignal, tab,
                   [this](const Json::Value& state) { HearSharingState(state); });
  QObject::connect(tab, &T::InHostInteractionChangedSignal, tab,
                   [this](const Json::Value& mode) { HearMode(mode); });
  QObject::connect(tab, &T::InHostInteractionEscapedSignal, tab, [this] {
    // Never merged: an escape or reset between two modes keeps both.
    if (!barsMade_()) interactionEvents_.append({kEscapeEvent, Json::Value()});
  });
  QObject::connect(tab, &T::InResetDefaultInteractionModeSignal, tab, [this] {
    if (!barsMade_()) interactionEvents_.append({kResetEvent, Json::Value()});
  });
  QObject::connect(tab, &T::InFadeAwayDrawingsSignal, tab, [this](bool fade) {
    // Tells an announced false from no announcement at all.
    fadeAwayHeard_ = true;
    fadeAway_ = fade;
  });
  QObject::connect(tab, &T::InAudioDevicesSignal, tab,
                   [this](const QMap<QString, QString>& inputs,
                          const QMap<QString, QString>& outputs, bool alsa_adm) {
                     audioDevicesHeard_ = true;
                     inputAudioDevices_ = inputs;
                     outputAudioDevices_ = outputs;
                     alsaAdm_ = alsa_adm;
                   });
}

void SessionBarsHeard::HearSharingState(const Json::Value& state) {
  // Kept even once the bars exist, unlike the queue.
  sharingState_ = state;
  if (barsMade_()) return;
  const qsizetype count = interactionEvents_.size();
  // States A, B, C are queued as A, then A B, then A C.
  if (count >= 2 && interactionEvents_[count - 1].first == kSharingEvent &&
      interactionEvents_[count - 2].first == kSharingEvent) {
    interactionEvents_.last().second = state;
  } else {
    interactionEvents_.append({kSharingEvent, state});
  }
}

void SessionBarsHeard::HearMode(const Json::Value& mode) {
  if (barsMade_()) return;
  if (!interactionEvents_.isEmpty() && interactionEvents_.last().first == kModeEvent) {
    interactionEvents_.last().second = mode;
  } else {
    interactionEvents_.append({kModeEvent, mode});
  }
}

void SessionBarsHeard::ReplayInteraction(SessionBarWidget* bar) {
  // The bar's constructor has already connected these signals to its widgets.
  for (const auto& event : std::as_const(interactionEvents_)) {
    switch (event.first) {
      case kSharingEvent:
        emit bar->InCurrentSharingStateSignal(event.second);
        break;
      case kModeEvent:
        emit bar->InHostInteractionChangedSignal(event.second);
        break;
      case kEscapeEvent:
        emit bar->InHostInteractionEscapedSignal();
        break;
      case kResetEvent:
        emit bar->InResetDefaultInteractionModeSignal();
        break;
    }
  }
  // A second call replays nothing old.
  interactionEvents_.clear();
}

void SessionBarsHeard::TellAudioDevices(SessionBarWidget* bar) const {
  // Without an announcement the bar's device lists stay untouched.
  if (audioDevicesHeard_) bar->AudioDevices(inputAudioDevices_, outputAudioDevices_, alsaAdm_);
}

void SessionBarsHeard::TellFadeAway(SessionBarWidget* bar) const {
  if (fadeAwayHeard_) emit bar->InFadeAwayDrawingsSignal(fadeAway_);
}
