// The presenters' screens: frames pulled every 40 ms into the main view and the screen windows,
// the screens to show and the notices of new presenters and further screens.

#include <QDateTime>
#include <QPointer>

#include "common/foundation/log-message.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/utils.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/main-screen-buffer.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer/screen-share-renderer.h"
#include "gui/viewer/screen-share-windows.h"

void ClientApplication::PullScreenShares() {
  if (!screenRenderer_) return;
  screenRenderer_->ForEachReadySource(
      [this](ScreenShareSource& source) { OnScreenShareFrame(source); });
  const std::vector<std::string> sources = screenRenderer_->Sources();
  screenWindows_->SyncWithSources(sources);
  if (sources.empty()) pullTimer_->stop();
}

void ClientApplication::OnScreenShareFrame(ScreenShareSource& source) {
  const bool hostMain = source.SessionToken() == "0" &&
                        source.ShareId().find("-screen-") == std::string::npos;
  if (!hostMain) {
    screenWindows_->OnFrame(source);
    return;
  }
  if (!view_ || !source.Pixels()) return;
  const std::optional<MainScreenBuffer::Update> update = mainScreen_.Take(source);
  if (!update) return;
  view_->PushFrame(update->width, update->height, mainScreen_.Buffer(), update->changed);
}

void ClientApplication::RefreshScreensToShow() {
  const bool hostMode = InCallAsHost();
  QMap<QString, bool> presenters;
  QMap<QString, QString> extraTitles;
  QMap<QString, QString> names;
  bool anyWindowOpen = false;
  for (const ShareKeyRecord& record : screenWindows_->ShareKeys()) {
    presenters[record.key] = record.windowOpen;
    anyWindowOpen = anyWindowOpen || record.windowOpen;
    if (record.extraShare) {
      extraTitles[record.key] = record.title;
      continue;
    }
    QString name = record.title;
    if (name.isEmpty()) name = ParticipantName(record.key, hostMode);
    names[record.key] = name;
  }
  if (hostVideoShown_) {
    presenters["0"] = !hostWindowClosed_;
    names["0"] = JoinText("sender_username");
  }
  // Before Initialize there is no bar to tell and no session to announce.
  if (sessionBar_) {
    sessionBar_->SetScreenWindowsOpen(anyWindowOpen);
    sessionBar_->SetScreens(presenters, extraTitles);
  }
  emit OutPresentersSignal(presenters, extraTitles);
  if (!sessionBar_) return;
  AnnounceNewPresenters(names);
  AnnounceExtraScreens(extraTitles, names);
}

QString ClientApplication::JoinText(const char* member) const {
  const Json::Value& join = join_.Data();
  if (!join.isObject() || !join[member].isString()) return QString();
  return QString::fromStdString(join[member].asString());
}

QString ClientApplication::ParticipantName(const QString& session_token, bool host_mode) const {
  if (!host_mode) return sessionBar_ ? sessionBar_->UserNameOf(session_token) : QString();
  const auto& hook = Utils::Instance()->ParticipantNameHook;
  return hook ? hook(session_token) : QString();
}

QString ClientApplication::ParticipantEmail(const QString& session_token, bool host_mode) const {
  if (session_token == "0") return JoinText("sender_email");
  if (!host_mode) return sessionBar_->ContactEmailOf(session_token);
  const auto& hook = Utils::Instance()->ParticipantEmailHook;
  return hook ? hook(session_token) : QString();
}

qint64 ClientApplication::NowMs() const {
  return QDateTime::currentMSecsSinceEpoch() + clockOffsetMs_;
}

bool ClientApplication::SessionOldEnough() const {
  return sessionClock_.isValid() &&
         sessionClock_.elapsed() + clockOffsetMs_ >= SharingNotices::kGateMs;
}

void ClientApplication::AnnounceNewPresenters(const QMap<QString, QString>& names) {
  const qint64 now = NowMs();
  const QStringList tokens = notices_.NewPresenters(names, now, SessionOldEnough());
  const bool hostMode = InCallAsHost();
  for (const QString& token : tokens) {
    const QString name = names.value(token);
    VLOG(kLogInfo) << "ClientApplication: " << token.toStdString() << " started sharing";
    const QString email = ParticipantEmail(token, hostMode);
    NotificationManager::Instance()->ShowNotificationWithIcon(
        tr("%1's screen").arg(name), tr("%1 is sharing their screen").arg(name),
        NotificationManager::AvatarIcon(email, name),
        [self = QPointer<ClientApplication>(this), token] {
          if (self) self->InShowScreen(token);
        });
  }
}

void ClientApplication::AnnounceExtraScreens(const QMap<QString, QString>& extra_titles,
                                             const QMap<QString, QString>& names) {
  const QStringList keys = notices_.NewExtraScreens(extra_titles, SessionOldEnough());
  const bool hostMode = InCallAsHost();
  for (const QString& key : keys) {
    const QString title = extra_titles.value(key);
    const QString token = key.section('/', 0, 0);
    QString name = names.value(token);
    if (token == "0") {
      if (name.isEmpty()) name = JoinText("sender_username");
    } else if (name.isEmpty()) {
      name = ParticipantName(token, hostMode);
    }
    const QString email = ParticipantEmail(token, hostMode);
    VLOG(kLogInfo) << "ClientApplication: " << token.toStdString() << " also shares "
                   << key.toStdString();
    NotificationManager::Instance()->ShowNotificationWithIcon(
        title, tr("%1 is sharing this as well").arg(name),
        NotificationManager::AvatarIcon(email, name),
        [self = QPointer<ClientApplication>(this), key] {
          if (self) self->InShowScreen(key);
        });
  }
}
