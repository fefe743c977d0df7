// The presenters' screens in the viewer window: the host's frames in the main view, the screens
// to show, the notices of new presenters and further screens; the remote cursors over them and
// the local pointer's tracking.

#include <cmath>
#include <optional>

#include <QDateTime>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/join-flow.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/utils.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer-app/viewer-window.h"
#include "gui/viewer/cursor-overlay.h"
#include "gui/viewer/main-screen-buffer.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/viewer/remote-marks.h"
#include "gui/viewer/screen-share-renderer.h"
#include "gui/viewer/screen-share-windows.h"

namespace {

// An absent member and one sent as an empty string both come back empty, so a caller that must
// tell them apart has to look at the member's type itself, as InteractionRecord does.
std::string Text(const Json::Value& object, const char* key) {
  return JsonMembers(object).String(key, std::string());
}

bool Flag(const Json::Value& object, const char* key) {
  return JsonMembers(object).Bool(key, false);
}

// The host's interaction mode as the main screen's share information.
Json::Value InteractionRecord(const Json::Value& msg) {
  // Indexing a Json::Value that is neither an object nor null is an error in jsoncpp, so both
  // levels are checked first. Anything else becomes a null value, from which the reads below take
  // their defaults.
  const Json::Value data = msg.isObject() && msg["data"].isObject() ? msg["data"] : Json::Value();
  Json::Value record(Json::objectValue);
  // Spectator-only outranks the type that was sent: the mode is then "none" whatever "type" says.
  if (Flag(data, "spectator_only_enabled")) {
    record["mode"] = "none";
  } else {
    const std::string mode = Text(data, "type");
    // Only an absent or non-string type means "control". {} gives "control", {"type": ""} keeps
    // the empty mode and {"type": "x"} gives "x".
    record["mode"] =
        mode.empty() && !(data.isObject() && data["type"].isString()) ? "control" : mode;
  }
  record["forced"] = Flag(data, "spectator_only_forced");
  record["include_presenter"] = Flag(data, "include_host");
  return record;
}

}  // namespace

// The result tells only whether the type is known. A known type with unusable content still
// returns true, so the caller does not offer the message elsewhere.
bool ViewerWindow::ShowSessionMessage(const QString& type, const Json::Value& msg) {
  if (type == "presenters") {
    screenWindows_->SetPresenters(msg.isObject() ? msg["presenters"] : Json::Value());
  } else if (type == "host_interaction_mode") {
    // The host's main screen goes by the token "0" throughout this class.
    screenWindows_->SetShareInfo("0", InteractionRecord(msg));
  } else if (type == "disconnection") {
    const std::string token = Text(msg, "session_token");
    // The cached shapes of the participant who left go before the signal, so its receivers no
    // longer find them in the cache.
    cursorShapes_.Remove(token);
    emit owner_.OutParticipantLeftSignal(QString::fromStdString(token));
  } else if (type == "cursor_shape") {
    ApplyCursorShape(msg);
  } else if (type == "cursors") {
    ApplyCursors(msg);
  } else if (type == "screen_restriction") {
    const QString token = QString::fromStdString(Text(msg, "session_token"));
    screenWindows_->SetShareInfo(token, msg);
    // The bar exists only after BuildBars; the screen windows take the restriction without it.
    if (sessionBar_) sessionBar_->SetPresenterGrabType(token, Text(msg, "grab_type"));
  } else if (type == "screen_shares") {
    screenWindows_->SetScreenShares(QString::fromStdString(Text(msg, "session_token")),
                                    msg.isObject() ? msg["shares"] : Json::Value());
  } else {
    return false;
  }
  return true;
}

void ViewerWindow::OnScreenShareFrame(ScreenShareSource& source) {
  // Only the host's share whose id lacks "-screen-" belongs in the main view. Token "0" with an id
  // such as "a-screen-2" is a further screen and goes to the screen windows, like every share of
  // another token.
  const bool hostMain = source.SessionToken() == "0" &&
                        source.ShareId().find("-screen-") == std::string::npos;
  if (!hostMain) {
    screenWindows_->OnFrame(source);
    return;
  }
  if (!view_ || !source.Pixels()) return;
  // Take keeps the picture in mainScreen_'s buffer and returns the size and the changed part.
  // Without an update the view is not touched.
  const std::optional<MainScreenBuffer::Update> update = mainScreen_.Take(source);
  if (!update) return;
  view_->PushFrame(update->width, update->height, mainScreen_.Buffer(), update->changed);
}

// Rebuilds the whole picture from the share keys at each call. `presenters` holds every key and
// whether its window is open, `extraTitles` only the further shares, and `names` only the main
// screens. The split decides which of the two announcements a screen can get.
void ViewerWindow::RefreshScreensToShow() {
  const bool hostMode = InCallAsHost();
  QMap<QString, bool> presenters;
  QMap<QString, QString> extraTitles;
  QMap<QString, QString> names;
  bool anyWindowOpen = false;
  for (const ShareKeyRecord& record : screenWindows_->ShareKeys()) {
    presenters[record.key] = record.windowOpen;
    anyWindowOpen = anyWindowOpen || record.windowOpen;
    // Skipping the rest keeps a further share out of `names`, so AnnounceNewPresenters does not
    // take it for a new presenter.
    if (record.extraShare) {
      extraTitles[record.key] = record.title;
      continue;
    }
    QString name = record.title;
    if (name.isEmpty()) name = ParticipantName(record.key, hostMode);
    names[record.key] = name;
  }
  // The host's main picture is shown in this window and not in a screen window, so it is added by
  // hand. It does not count for `anyWindowOpen`, which speaks of the screen windows only.
  if (hostVideoShown_) {
    presenters["0"] = !hostWindowClosed_;
    names["0"] = JoinText("sender_username");
  }
  // Before Initialize there is no bar to tell and no session to announce.
  if (sessionBar_) {
    sessionBar_->SetScreenWindowsOpen(anyWindowOpen);
    sessionBar_->SetScreens(presenters, extraTitles);
  }
  emit owner_.OutPresentersSignal(presenters, extraTitles);
  if (!sessionBar_) return;
  // `names` serves both calls: here as the list of candidates, below to name the presenter of a
  // further screen.
  AnnounceNewPresenters(names);
  AnnounceExtraScreens(extraTitles, names);
}

QString ViewerWindow::JoinText(const char* member) const {
  const Json::Value& join = join_.Data();
  if (!join.isObject() || !join[member].isString()) return QString();
  return QString::fromStdString(join[member].asString());
}

// The host looks names up through the hook in Utils, a viewer through the session bar. Without the
// hook or the bar the name is empty.
QString ViewerWindow::ParticipantName(const QString& session_token, bool host_mode) const {
  if (!host_mode) return sessionBar_ ? sessionBar_->UserNameOf(session_token) : QString();
  const auto& hook = Utils::Instance()->ParticipantNameHook;
  return hook ? hook(session_token) : QString();
}

// The host's address comes from the join data in either role. For other tokens a viewer's lookup
// uses the session bar unchecked, so this may be called only after BuildBars; RefreshScreensToShow
// returns before its announcements until then.
QString ViewerWindow::ParticipantEmail(const QString& session_token, bool host_mode) const {
  if (session_token == "0") return JoinText("sender_email");
  if (!host_mode) return sessionBar_->ContactEmailOf(session_token);
  const auto& hook = Utils::Instance()->ParticipantEmailHook;
  return hook ? hook(session_token) : QString();
}

// Wall-clock time moved by the offset from AdvanceClock. SessionOldEnough adds the same offset, so
// both clocks advance together.
qint64 ViewerWindow::NowMs() const { return QDateTime::currentMSecsSinceEpoch() + clockOffsetMs_; }

// False while the session clock is not running. With 2000 ms elapsed and an offset of 5000, the
// session counts as 7000 ms old.
bool ViewerWindow::SessionOldEnough() const {
  return sessionClock_.isValid() &&
         sessionClock_.elapsed() + clockOffsetMs_ >= SharingNotices::kGateMs;
}

// Repeated calls change nothing, so the age counts from the first one until StopSessionClock
// clears the flag.
void ViewerWindow::StartSessionClock() {
  if (sessionClockStarted_) return;
  sessionClockStarted_ = true;
  sessionClock_.start();
}

void ViewerWindow::StopSessionClock() {
  sessionClock_.invalidate();
  sessionClockStarted_ = false;
}

void ViewerWindow::AnnounceNewPresenters(const QMap<QString, QString>& names) {
  const qint64 now = NowMs();
  // SharingNotices picks which of the names are news, from the time and from whether the session
  // has passed its gate. It is asked at every refresh, even when no notice results.
  const QStringList tokens = notices_.NewPresenters(names, now, SessionOldEnough());
  const bool hostMode = InCallAsHost();
  for (const QString& token : tokens) {
    const QString name = names.value(token);
    VLOG(kLogInfo) << "ClientApplication: " << token.toStdString() << " started sharing";
    const QString email = ParticipantEmail(token, hostMode);
    // The click can come long after this call, when the controller may be gone. The callback
    // therefore holds a QPointer and its own copy of the token.
    NotificationManager::Instance()->ShowNotificationWithIcon(
        tr("%1's screen").arg(name), tr("%1 is sharing their screen").arg(name),
        NotificationManager::AvatarIcon(email, name),
        [self = QPointer<ClientApplication>(&owner_), token] {
          if (self) self->InShowScreen(token);
        });
  }
}

void ViewerWindow::AnnounceExtraScreens(const QMap<QString, QString>& extra_titles,
                                        const QMap<QString, QString>& names) {
  const QStringList keys = notices_.NewExtraScreens(extra_titles, SessionOldEnough());
  const bool hostMode = InCallAsHost();
  for (const QString& key : keys) {
    const QString title = extra_titles.value(key);
    // A further screen's key starts with its presenter's token before the first slash: "7/abc"
    // gives "7". A key without a slash is taken whole.
    const QString token = key.section('/', 0, 0);
    QString name = names.value(token);
    // `names` has "0" only while the host's main picture is shown, yet the host can share a
    // further screen without it. The join data then supplies the name.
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
        [self = QPointer<ClientApplication>(&owner_), key] {
          if (self) self->InShowScreen(key);
        });
  }
}

// Picks the target from token and share id: a given share id leads to that share's window, the
// bare token "0" to the main view, another bare token to that presenter's main screen.
void ViewerWindow::ApplyCursors(const Json::Value& msg) {
  const RemoteMarks marks = ReadRemoteMarks(msg, cursorShapes_);
  if (marks.token.empty()) return;
  const QString token = QString::fromStdString(marks.token);
  QString key;
  if (!marks.shareId.isEmpty()) {
    key = screenWindows_->FindShareKey(token, marks.shareId);
    // Marks for a share that is not known here are dropped whole, as drawing them on the
    // presenter's main screen would put them over the wrong picture.
    if (key.isEmpty()) return;
  } else if (marks.token == "0") {
    if (!view_) return;
    view_->SetCursors(marks.cursors, marks.names, marks.remoteWidth);
    view_->SetSpotlights(marks.spotlights);
    view_->SetDrawing(marks.drawing, marks.drawingFades);
    return;
  } else {
    key = token;
  }
  screenWindows_->SetCursors(key, marks.cursors, marks.names, marks.remoteWidth);
  screenWindows_->SetSpotlights(key, marks.spotlights);
  screenWindows_->SetDrawing(key, marks.drawing, marks.drawingFades);
}

void ViewerWindow::ApplyCursorShape(const Json::Value& msg) {
  const std::optional<PointerLook> look = ReadPointerLook(msg, cursorShapes_);
  // Both branches are references, so the token is read from `msg` without a copy.
  const Json::Value& token = msg.isObject() ? msg["session_token"] : Json::Value::nullSingleton();
  const std::string session = token.isString() ? token.asString() : std::string();
  // The host's shape goes to the main view and, below, to the screen windows as well, since
  // further screens of the host are shown there. Without a look the view gets null.
  if (session == "0" && view_) view_->SetCursorShape(look ? &*look : nullptr);
  if (!session.empty()) screenWindows_->SetCursorShape(QString::fromStdString(session), look);
}

void ViewerWindow::ClearCursors() {
  if (view_) {
    view_->SetCursorShape(nullptr);
    view_->SetCursors({}, QString(), 0);
  }
  // The cache is emptied too, so that no shape from before the clearing is found by a later
  // message.
  cursorShapes_.Clear();
}

void ViewerWindow::SetSteeredRemotely(bool steered) {
  if (steered == steeredRemotely_) return;
  VLOG(kLogInfo) << "ClientApplication: steered remotely " << (steered ? 1 : 0);
  steeredRemotely_ = steered;
  // The main view forwards nothing either while someone else steers this desktop.
  if (view_) view_->SetSteeredRemotely(steered);
  screenWindows_->SetSteeredRemotely(steered);
}

// The QPointer turns null when the window is destroyed, and a hidden window does not count either,
// so a lost Leave event cannot keep the pointer over a window that is gone.
bool ViewerWindow::UnderPointer() const { return pointerWindow_ && pointerWindow_->isVisible(); }

void ViewerWindow::LocalPointerMoved(QPointF position) {
  pointerPosition_ = position;
  if (UnderPointer()) {
    // A running timer is left alone. Restarting it at each move would put the check off for as
    // long as the pointer keeps moving.
    if (pointerTimer_ && !pointerTimer_->isActive()) pointerTimer_->start();
  } else {
    SetPointerWindow(nullptr);
  }
}

// Finds out that the pointer has left a window although no Leave event came. Recent window events
// prove it is still there; without them, the distance travelled since the last one decides.
void ViewerWindow::CheckPointer() {
  if (windowEventClock_.isValid() && windowEventClock_.elapsed() < 100) {
    if (UnderPointer() && pointerTimer_) pointerTimer_->start();
    return;
  }
  const QPointF d = pointerPosition_ - positionAtWindowEvent_;
  // A move by (12, 16) is a distance of 20 and clears the window; one by (10, 10) is about 14 and
  // leaves it.
  if (std::hypot(d.x(), d.y()) >= 20) SetPointerWindow(nullptr);
}

void ViewerWindow::SetPointerWindow(QWindow* window) {
  pointerWindow_ = window;
  const bool over = UnderPointer();
  // Going straight from one shown window to another changes pointerWindow_ but not the answer, so
  // no signal goes out.
  if (over == pointerOver_) return;
  pointerOver_ = over;
  VLOG(kLogVerbose) << "ClientApplication: pointer " << (over ? "over" : "away from")
                    << " a screen we show";
  emit owner_.OutPointerOverScreensChangedSignal();
}

void ViewerWindow::FilterPointerEvent(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Enter && type != QEvent::Leave && type != QEvent::MouseMove) return;
  auto* window = qobject_cast<QWindow*>(watched);
  if (!window || (window != owner_.windowHandle() &&
                  !(screenWindows_ && screenWindows_->OwnsWindowHandle(window)))) {
    return;
  }
  if (type == QEvent::Leave) {
    // The Enter of the next window can come before the Leave of the last one. A late Leave must
    // not clear the newer window.
    if (window == pointerWindow_) SetPointerWindow(nullptr);
  } else {
    windowEventClock_.restart();
    // Taken from LocalPointerMoved and not from the event, so that CheckPointer compares two
    // positions from the same source.
    positionAtWindowEvent_ = pointerPosition_;
    SetPointerWindow(window);
  }
}
