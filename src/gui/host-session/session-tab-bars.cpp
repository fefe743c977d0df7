// The session tab's bars: the floating bar in its always-on-top window, the bar of the tab, the
// bar of the session hub and one per participant's screen window, all fed alike; their requests
// and saves leave by the tab's signals.

#include <QAbstractButton>
#include <QAction>
#include <QScrollArea>
#include <QStackedWidget>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/host-session/host-session-control-bar.h"
#include "gui/host-session/interaction-mode-widget.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/host-session/user-list-widget.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/session/share-buttons.h"
#include "gui/toolkit/push-button.h"

void SessionTabWidget::EnsureBars() {
  if (floatingBar_ != nullptr) return;
  // The pages come before the bars, as when they were made with the tab: the list page takes the
  // focus before the bars' buttons when the tab replaces a page that had it.
  EnsurePages();
  VLOG(kLogVerbose) << "SessionTabWidget: make the session bars";
  // The hub takes its chat panel before its bar, as it did when both were made with the tab.
  ChatWidget();
  CreateFloatingBar();
  // The tab bar is made inside its strip rather than moved into it, which would restyle it; it
  // comes first in the strip, before the viewer's bar.
  tabBar_ = new SessionBarWidget(false, barStrip_);
  ConnectBar(tabBar_);
  CatchUpBar(tabBar_);
  hubBar_ = new SessionBarWidget(false);
  hubBar_->SetInSession();
  ConnectBar(hubBar_);
  CatchUpBar(hubBar_);
  if (hubViewToggleHeard_) {
    hubBar_->ControlBar()->SetViewToggleState(hubViewAvailable_, hubSpeakerView_);
  }
  connect(hubBar_->ControlBar()->ViewToggleButton(), &QAbstractButton::clicked, this,
          &SessionTabWidget::OutToggleHubViewSignal);
  barStrip_->insertWidget(0, tabBar_);
  if (!viewerBarChosen_) barStrip_->setCurrentWidget(tabBar_);
  connect(tabBar_, &SessionBarWidget::HeightChangedSignal, this,
          &SessionTabWidget::SyncBarStripHeight);
  SyncBarStripHeight();
  RefreshToolbarEntries();
  RestoreFocusOrder();
  emit HubSessionBarMadeSignal(hubBar_);
}

// Wired first, a bar made late says back what a bar made early said on hearing the same news
// (the interaction mode it falls back to while nothing is shared, say), only later.
void SessionTabWidget::CatchUpBar(SessionBarWidget* bar) {
  bar->SetMicMuted(audioInputMuted_);
  bar->SetWebcamMuted(webcamMuted_);
  bar->SetRecordState(recordingState_, participantPresent_);
  heard_.TellAudioDevices(bar);
  heard_.TellFadeAway(bar);
  if (bar == floatingBar_) {
    heard_.ReplayInteraction(bar);
  } else {
    // Every later bar shows what the first shows: it heard the same.
    HostSessionControlBar* first = floatingBar_->ControlBar();
    if (!heard_.SharingState().isNull()) {
      bar->ControlBar()->ShareButton()->SetCurrentSharingState(heard_.SharingState());
    }
    bar->ControlBar()->InteractionMode()->TakeStateOf(*first->InteractionMode());
  }
  if (sessionStarted_) bar->InSessionStarted();
  if (inHostCall_) {
    bar->EnterHostCall();
    PresenceState* profile = PresenceState::Instance();
    TellBarCounts(bar, profile->UsersCount(), profile->InvitationsCount(),
                  profile->SlackCallActive(), profile->MSTeamsCallActive());
  }
  if (statusTextSet_) bar->SetStatusText(statusText_);
  bar->SetSessionHubShown(hubShown_);
  if (chatOpenHeard_) bar->SetChatOpen(chatDockOpen_);
  for (int i = 0; i < unreadChat_; ++i) bar->AddChatNotification();
  bar->SetPresenterScreens(presenterList_);
  if (bar != floatingBar_) {
    bar->SetToolBarShown(presentersWithWindowBars_
                             ? !toolBarHidden_
                             : floatingBar_ != nullptr && floatingBar_->isVisible());
  }
}

void SessionTabWidget::CreateFloatingBar() {
  floatingBar_ = new SessionBarWidget(true);
  floatingWindow_ = new SessionControlBarWindow;
  floatingWindow_->SetBar(floatingBar_);
  floatingBar_->SetControlBarWindow(floatingWindow_);
  floatingBar_->installEventFilter(this);
  ConnectBar(floatingBar_);
  CatchUpBar(floatingBar_);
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
          [this] { AskChatDockOpen(!chatDockOpen_); });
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
  EnsureBars();
  auto* bar = new SessionBarWidget(true);
  const Json::Value description = UserDescription(session_token);
  const JsonMembers participant(description);
  bar->SetupAsWindowBar(participant.QStringOf("username"), participant.QStringOf("email"));
  bar->SetWindowOwner(session_token);
  // A window bar opens on a running session: it is in the call whatever the tab heard.
  ConnectBar(bar);
  windowBars_.insert(bar, session_token);
  connect(bar, &QObject::destroyed, this, [this](QObject* gone) { windowBars_.remove(gone); });
  bar->EnterHostCall();
  bar->InSessionStarted();
  CatchUpBar(bar);
  bar->SetToolBarShown(!toolBarHidden_);
  return bar;
}

// With a participant or a pending invitation the list shows; otherwise a running Slack call's
// panel, then a Teams call's, then the list again.
void SessionTabWidget::ApplyPageRule() {
  EnsurePages();
  PresenceState* profile = PresenceState::Instance();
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

void SessionTabWidget::SetHubViewToggleState(bool available, bool speaker_view) {
  hubViewToggleHeard_ = true;
  hubViewAvailable_ = available;
  hubSpeakerView_ = speaker_view;
  if (hubBar_ != nullptr) hubBar_->ControlBar()->SetViewToggleState(available, speaker_view);
}

SessionControlBar* SessionTabWidget::HubControlBar() const {
  return hubBar_ != nullptr ? hubBar_->ControlBar() : nullptr;
}

QWidget* SessionTabWidget::FloatingSessionBarWindow() const {
  return floatingWindow_;
}

bool SessionTabWidget::IsSessionBarVisible() const {
  return tabBar_ != nullptr && tabBar_->isVisible();
}
