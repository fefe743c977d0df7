// The host's bar docked in a participant's screen window: everything a host bar has, plus what
// concerns the shown participant: name and avatar, the window's size, the viewer's interaction
// mode and video quality of that screen, the link's statistics and quality, the modifier keys.
// The viewer side connects the Window... signals to the screen window.

#include <QAction>

#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/link-metrics-store.h"
#include "gui/host-session/host-session-control-bar.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/session/session-control-bar.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/session-badges.h"
#include "gui/viewer/interaction-mode-widget.h"
#include "gui/viewer/session-quality-widget.h"
#include "gui/viewer/share-window-size-entries.h"

namespace {

// The side of the links of participants who watch this user's session.
const QString kHostSide = QStringLiteral("host");

// "native_client"/"enable_modifier_keys" read as the configuration announces it: absent is off.
bool ModifierKeysEnabled() {
  return ConfigManager::Instance()->BoolSetting("native_client", "enable_modifier_keys");
}

}  // namespace

void SessionBarWidget::SetupAsWindowBar(const QString& username, const QString& email) {
  if (windowBar_) {
    VLOG(kLogError) << "SessionBarWidget: already a window bar";
    return;
  }
  VLOG(kLogVerbose) << "SessionBarWidget: window bar of " << username.toStdString();
  // From here on the participant display leaves this bar's layout and title alone, no callout
  // shows and the viewer-mode shortcuts reach it.
  windowBar_ = true;

  waitingWidget_->hide();
  avatar_->show();
  controlBar_->SetTitleVisible(true);
  controlBar_->ShowGroupIcon(false);

  windowOwnerEmail_ = email;
  SetOwnerName(username);

  const QList<QAction*> existing = moreMenu_->actions();
  sizeEntries_ = new ShareWindowSizeEntries(moreMenu_, existing.isEmpty() ? nullptr : existing.first());

  controlBar_->ViewerInteractionMode()->ResetToSharedControl();
  controlBar_->ShowViewerControls();
  controlBar_->ModifierKeysAction()->setChecked(ModifierKeysEnabled());
  controlBar_->VideoQuality()->ResetQualityMenu();
  ConnectWindowControls();
}

void SessionBarWidget::ConnectWindowControls() {
  connect(sizeEntries_, &ShareWindowSizeEntries::FullscreenSignal, this,
          &SessionBarWidget::WindowFullscreenSignal);
  connect(sizeEntries_, &ShareWindowSizeEntries::ScaleToFitSignal, this,
          &SessionBarWidget::WindowScaleToFitSignal);
  connect(sizeEntries_, &ShareWindowSizeEntries::OriginalSizeSignal, this,
          &SessionBarWidget::WindowOriginalSizeSignal);

  QAction* modifierKeys = controlBar_->ModifierKeysAction();
  connect(ConfigManager::Instance(), &ConfigManager::NativeClientEnableModifierKeysSignal,
          modifierKeys, &QAction::setChecked);
  connect(modifierKeys, &QAction::triggered, this, &SessionBarWidget::WindowModifierKeysSignal);

  NCInteractionModeWidget* mode = controlBar_->ViewerInteractionMode();
  connect(mode, &NCInteractionModeWidget::OutInteractionModeChangedSignal, this,
          [this, mode](const Json::Value& record) {
            mode->ApplyInteractionMode(record);
            emit WindowInteractionModeSignal(record);
          });

  connect(controlBar_->VideoQuality(), &NCSessionQualityWidget::OutSessionQualitySignal, this,
          &SessionBarWidget::WindowQualitySignal);

  // The name as shown now: a rename since the setup counts.
  connect(controlBar_->StatisticsAction(), &QAction::triggered, this,
          [this] { emit WindowStatisticsSignal(OwnerName()); });

  // Bound to the indicator: no update reaches a bar whose indicator is gone.
  connect(LinkMetricsStore::Instance(), &LinkMetricsStore::UpdatedSignal,
          controlBar_->ConnectionQuality(),
          [this](const QString& side, const QString& session_token) {
            ShowLinkQuality(side, session_token);
          });
}

void SessionBarWidget::ShowLinkQuality(const QString& side, const QString& session_token) {
  if (side != kHostSide || session_token != windowOwnerToken_) return;
  const LinkRecord* record = LinkMetricsStore::Instance()->Find(side, session_token);
  if (!record) return;
  // No sample yet says nothing about the link: the indicator keeps what it shows.
  const int verdict = record->Verdict();
  if (verdict > 0) controlBar_->ConnectionQuality()->SetQuality(verdict);
}

void SessionBarWidget::SetWindowOwner(const QString& session_token) {
  windowOwnerToken_ = session_token;
  RebuildPresenterEntries();
}

void SessionBarWidget::SetOwnerName(const QString& name) {
  nameLabel_->SetText(name);
  avatar_->SetUser(windowOwnerEmail_, name, Qt::transparent, false);
  if (windowBar_) {
    // The badge and the tooltip name the participant too; a rename reaches them as well.
    controlBar_->ViewerInteractionMode()->SetUserAvatar(windowOwnerEmail_, name);
    controlBar_->VideoQuality()->SetPresenterName(name);
  }
  UpdatePositionAndSize();
}

QString SessionBarWidget::OwnerName() const {
  return nameLabel_->text();
}

void SessionBarWidget::SetWindowQuality(const QString& quality) {
  // Shown only: the choice was made already, by this bar or by the presenter's window.
  controlBar_->VideoQuality()->SelectQuality(quality);
}

void SessionBarWidget::SetPresenterRestriction(const Json::Value& restriction) {
  controlBar_->ViewerInteractionMode()->ApplyPresenterRestriction(restriction);
}
