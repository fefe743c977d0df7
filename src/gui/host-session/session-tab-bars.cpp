// The session tab's floating bar: one SessionBarWidget in its always-on-top window, fed what
// the main window hands the tab, its requests and saves leaving by the tab's signals.

#include <QAction>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main/status-profile-widget.h"
#include "gui/session/session-control-bar-window.h"

void SessionTabWidget::CreateFloatingBar() {
  floatingBar_ = new SessionBarWidget(true);
  floatingWindow_ = new SessionControlBarWindow;
  floatingWindow_->SetBar(floatingBar_);
  floatingBar_->SetControlBarWindow(floatingWindow_);
  ConnectBar(floatingBar_);
  connect(this, &SessionTabWidget::InScreenParametersChangedSignal, floatingBar_,
          &SessionBarWidget::ScreenParametersChanged);
  connect(floatingBar_, &SessionBarWidget::OutStatusSessionBarSignal, this,
          &SessionTabWidget::OutStatusSessionBarSignal);
  connect(StatusProfileWidget::Instance(), &StatusProfileWidget::OutInCallStatusChangedSignal,
          this, &SessionTabWidget::OutInCallStatusChanged);
}

void SessionTabWidget::ConnectBar(SessionBarWidget* bar) {
  using B = SessionBarWidget;
  using T = SessionTabWidget;
  bar->addAction(floatingBar_->MuteAction());
  connect(bar, &B::ShowScreenSignal, this, &T::OutShowScreenSignal);
  connect(this, &T::InCurrentSharingStateSignal, bar, &B::InCurrentSharingStateSignal);
  connect(this, &T::InAllSharingInformationSignal, bar, &B::InAllSharingInformationSignal);
  connect(this, &T::InHostInteractionChangedSignal, bar, &B::InHostInteractionChangedSignal);
  connect(this, &T::InHostInteractionEscapedSignal, bar, &B::InHostInteractionEscapedSignal);
  connect(this, &T::InFadeAwayDrawingsSignal, bar, &B::InFadeAwayDrawingsSignal);
  connect(bar, &B::OutHostInteractionModeChangedSignal, this,
          &T::OutHostInteractionModeChangedSignal);
  connect(this, &T::InResetDefaultInteractionModeSignal, bar,
          &B::InResetDefaultInteractionModeSignal);
  connect(bar, &B::OutGetCurrentSharingStateSignal, this, &T::OutGetCurrentSharingStateSignal);
  connect(bar, &B::OutGetAllSharingInformationSignal, this, &T::OutGetAllSharingInformationSignal);
  connect(bar, &B::OutSwitchToShareNothingModeSignal, this, &T::OutSwitchToShareNothingModeSignal);
  connect(bar, &B::OutChangeSharedScreenIndexSignal, this, &T::OutChangeSharedScreenIndexSignal);
  connect(bar, &B::OutSaveScreenAreaRectsSignal, this, &T::OutSaveScreenAreaRectsSignal);
  connect(bar, &B::OutChangeSharedScreenAreaSignal, this, &T::OutChangeSharedScreenAreaSignal);
  connect(bar, &B::OutChangeSharedWindowIndexSignal, this, &T::OutChangeSharedWindowIndexSignal);
  connect(bar, &B::OutShowPreferencesSignal, this, &T::OutShowPreferencesSignal);
  connect(bar, &B::OutShowVideoPreferencesSignal, this, &T::OutShowVideoPreferencesSignal);
  connect(bar, &B::OutShowApplicationSignal, this, &T::OutShowApplicationSignal);
  connect(bar, &B::OutFadeAwayDrawingsSignal, this, &T::OutFadeAwayDrawingsSignal);
  connect(bar, &B::OutEraseDrawingSignal, this, &T::OutEraseDrawingSignal);
  connect(bar, &B::OutEraseAllDrawingsSignal, this, &T::OutEraseAllDrawingsSignal);
  connect(bar, &B::ShowVideoWindowSignal, this, &T::ShowVideoWindowSignal);
  connect(bar, &B::InstantMeeting, this, &T::InstantMeeting);
  connect(bar, &B::OutAudioInputMutedSignal, this, &T::OutAudioInputMuted);
  connect(bar, &B::OutWebcamMutedSignal, this, &T::OutWebcamMuted);
  connect(bar, &B::OutToggleChatDockSignal, this,
          [this] { emit OutSetChatDockOpenSignal(!chatDockOpen_); });
  connect(bar, &B::OutEndSessionSignal, this, &T::EndSession);
  connect(bar, &B::OutSessionRecordSignal, this, &T::OutSessionRecordSignal);
  connect(bar, &B::OutSaveConfigurationSignal, this, &T::OutSaveConfigurationSignal);
  connect(bar, &B::OutSaveWebcamConfigurationSignal, this, &T::OutSaveWebcamConfigurationSignal);
  connect(bar, &B::OutSaveWebcamBackgroundConfigurationSignal, this,
          &T::OutSaveWebcamBackgroundConfigurationSignal);
  connect(bar, &B::OutSaveInputAudioConfigurationSignal, this,
          &T::OutSaveInputAudioConfigurationSignal);
  connect(bar, &B::OutSaveOutputAudioConfigurationSignal, this,
          &T::OutSaveOutputAudioConfigurationSignal);
  connect(this, &T::InAudioDevicesSignal, bar, &B::AudioDevices);
}

QWidget* SessionTabWidget::FloatingSessionBarWindow() const {
  return floatingWindow_;
}

bool SessionTabWidget::IsSessionBarVisible() const {
  return floatingWindow_->isVisible();
}

void SessionTabWidget::UpdateBarParticipants() {
  if (remoteUsers_.size() == 1) {
    floatingBar_->SetSingleUserJoined(userDescriptions_[*remoteUsers_.begin()]);
  } else if (remoteUsers_.size() > 1) {
    floatingBar_->SetUsersJoined(RemoteUsersCount());
  }
}

void SessionTabWidget::OutAudioInputMuted() {
  emit OutSetAudioInputMutedSignal(!audioInputMuted_, true);
}

void SessionTabWidget::OutWebcamMuted() {
  emit OutSetWebcamMutedSignal(!webcamMuted_);
}

void SessionTabWidget::EndSession() {
  emit OutEndSessionSignal(false);
}

// Hosting starts and ends the floating bar's host call; the bar decides whether it shows.
void SessionTabWidget::OutInCallStatusChanged(const Json::Value& data) {
  const bool hosting = JsonMembers(data).String("in_call_state", "") == "in_call_state_host";
  if (hosting == floatingBar_->SessionActive()) return;
  VLOG(kLogVerbose) << "SessionTabWidget: the host call " << (hosting ? "starts" : "ends");
  if (hosting) {
    floatingBar_->EnterHostCall();
    floatingBar_->SetMicMuted(audioInputMuted_);
    floatingBar_->SetWebcamMuted(webcamMuted_);
    floatingBar_->SetStatusText(QStringLiteral("00:00"));
  } else {
    floatingBar_->LeaveHostCall();
  }
}
