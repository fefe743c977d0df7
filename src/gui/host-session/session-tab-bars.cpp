// The session tab's bars: the floating bar in its always-on-top window, the bar of the tab, the
// bar of the session hub and one per participant's screen window, all fed alike; their requests
// and saves leave by the tab's signals.

#include <QAction>
#include <QScrollArea>
#include <QStackedWidget>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/host-session/host-session-control-bar.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/host-session/user-list-widget.h"
#include "gui/main/status-profile-widget.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/session/share-buttons.h"

void SessionTabWidget::CreateFloatingBar() {
  floatingBar_ = new SessionBarWidget(true);
  floatingWindow_ = new SessionControlBarWindow;
  floatingWindow_->SetBar(floatingBar_);
  floatingBar_->SetControlBarWindow(floatingWindow_);
  floatingBar_->installEventFilter(this);
  ConnectBar(floatingBar_);
  connect(this, &SessionTabWidget::InScreenParametersChangedSignal, floatingBar_,
          &SessionBarWidget::ScreenParametersChanged);
  connect(floatingBar_, &SessionBarWidget::OutStatusSessionBarSignal, this,
          &SessionTabWidget::OutStatusSessionBarSignal);
}

// Qt calls the receivers of one signal in connection order, so a broadcast reaches the bars in
// wiring order: floating, tab, hub, then the window bars as they came.
void SessionTabWidget::ConnectBar(SessionBarWidget* bar) {
  using B = SessionBarWidget;
  using T = SessionTabWidget;
  bars_.append(bar);
  // The tab updates the presence state once per sharing state, before the bars hear of it.
  bar->SetSharingPresenceUpdatedByOwner();
  bar->addAction(floatingBar_->MuteAction());
  connect(bar, &QObject::destroyed, this,
          [this](QObject* gone) { bars_.removeAll(static_cast<SessionBarWidget*>(gone)); });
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
  connect(bar, &B::ShowOrHideUserListSignal, this, &T::ShowOrHideUserList);
  connect(bar, &B::OutHideOrShowToolBarSignal, this, &T::HideOrShowToolBar);
  connect(bar, &B::OutShowApplicationSignal, this, &T::OutShowApplicationSignal);
  connect(bar, &B::OutFadeAwayDrawingsSignal, this, &T::OutFadeAwayDrawingsSignal);
  connect(bar, &B::OutEraseDrawingSignal, this, &T::OutEraseDrawingSignal);
  connect(bar, &B::OutEraseAllDrawingsSignal, this, &T::OutEraseAllDrawingsSignal);
  connect(bar, &B::ShowVideoWindowSignal, this, &T::ShowVideoWindowSignal);
  connect(bar, &B::InstantMeeting, this, &T::InstantMeeting);
  connect(bar, &B::OutAudioInputMutedSignal, this, &T::OutAudioInputMuted);
  connect(bar, &B::OutWebcamMutedSignal, this, &T::OutWebcamMuted);
  connect(bar, &B::OutHideOrShowSessionWindowSignal, this, &T::HideOrShowSessionWindow);
  connect(bar, &B::OutHideOrShowChatSessionWidgetSignal, this, &T::ShowChatSessionWidget);
  connect(bar, &B::OutToggleSessionHubSignal, this, &T::ToggleSessionHub);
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

QObject* SessionTabWidget::CreateWindowBar(const QString& session_token) {
  auto* bar = new SessionBarWidget(true);
  const Json::Value description = userList_->UserDescription(session_token);
  const JsonMembers participant(description);
  bar->SetupAsWindowBar(participant.QStringOf("username"), participant.QStringOf("email"));
  bar->SetWindowOwner(session_token);
  ConnectBar(bar);
  windowBars_.insert(bar, session_token);
  connect(bar, &QObject::destroyed, this, [this](QObject* gone) { windowBars_.remove(gone); });

  bar->EnterHostCall();
  bar->InSessionStarted();
  bar->SetMicMuted(audioInputMuted_);
  bar->SetWebcamMuted(webcamMuted_);
  bar->SetRecordState(recordingState_, participantPresent_);
  bar->SetStatusText(JsonMembers(cachedInCallStatus_).QStringOf("duration"));
  bar->SetSessionHubShown(hubShown_);
  const Json::Value& sharing = floatingBar_->ControlBar()->ShareButton()->CurrentSharingState();
  if (!sharing.isNull()) emit bar->InCurrentSharingStateSignal(sharing);
  if (!cachedInteractionMode_.isNull()) {
    emit bar->InHostInteractionChangedSignal(cachedInteractionMode_);
  }
  if (floatingBar_->HasChatNotification()) bar->AddChatNotification();
  bar->SetPresenterScreens(presenterList_);
  bar->SetToolBarShown(!toolBarHidden_);
  return bar;
}

// With a participant or a pending invitation the list shows; otherwise a running Slack call's
// panel, then a Teams call's, then the list again.
void SessionTabWidget::ApplyPageRule() {
  StatusProfileWidget* profile = StatusProfileWidget::Instance();
  QWidget* page = listPage_;
  if (profile->UsersCount() == 0 && profile->InvitationsCount() == 0) {
    if (profile->SlackCallActive()) {
      page = SlackPanel();
    } else if (profile->MSTeamsCallActive()) {
      page = TeamsPanel();
    }
  }
  pageStack_->setCurrentWidget(page);
}

SessionControlBar* SessionTabWidget::HubControlBar() const {
  return hubBar_->ControlBar();
}

QWidget* SessionTabWidget::FloatingSessionBarWindow() const {
  return floatingWindow_;
}

bool SessionTabWidget::IsSessionBarVisible() const {
  return tabBar_->isVisible();
}
