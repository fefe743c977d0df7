/*
 * Shows one participant as a row of a list and turns clicks on it into signals. The JSON object
 * `description` holds the participant's data: the field setters only write into it, and Refresh
 * brings the widgets in line, so a setter shows nothing until Refresh runs. Menu actions leave
 * `description` alone and emit command messages instead. For a remote participant a timer asks for
 * the network quality, and SetNetworkQuality shows the statistics it is handed. Initialize comes
 * before Refresh and polling, because the session token in `description` decides whether the row
 * is local.
 */
#include "gui/viewer/users-list-item-widget.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/session-badges.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/app/nc-global-data.h"

namespace {

// Property of the "more" button holding whether the local user may act on this participant.
// Refresh writes it, CanActOn reads it, and the mouse position is checked separately.
constexpr char kShowOnHover[] = "show_on_hover";

}  // namespace

// A lower rank means more rights. An unknown privilege gives -1, below every known rank, so the
// "mine < theirs" tests in Refresh fail and no actions are offered against it.
int PrivilegeRowRank(const std::string& privileges) {
  if (privileges == "administrator") return 0;
  if (privileges == "super_user") return 1;
  if (privileges == "user") return 2;
  if (privileges == "spectator") return 3;
  VLOG(kLogError) << " Native client, get order by privilege: failed";
  return -1;
}

NCUsersListItemWidget::NCUsersListItemWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "NCUsersListItemWidget: create";
  setFixedHeight(55);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setContentsMargins(0, 0, 0, 0);

  avatar = new AvatarWidget(QSize(36, 36), false, this);
  avatar->setStyleSheet(QStringLiteral(".AvatarWidget {background-color: transparent; }"));
  // A placeholder until Refresh sets the participant's own name and address.
  avatar->SetName(QStringLiteral("VELNOR"), Qt::transparent, false);

  name_label = new ElidedLabel(this);
  // Otherwise a label guesses the format from its text, and a name containing markup would be
  // rendered instead of shown as typed.
  name_label->setTextFormat(Qt::PlainText);  // a peer's name
  name_label->setFont(FontManager::RegularFont(15));
  name_label->setMinimumWidth(50);
  name_label->setMaximumWidth(300);
  name_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  you_badge = new QLabel(tr("you"), this);
  you_badge->setObjectName(QStringLiteral("you_badge"));
  you_badge->setAlignment(Qt::AlignCenter);
  you_badge->setFont(FontManager::RegularFont(11));
  you_badge->setFixedHeight(16);
  you_badge->hide();

  privilege_label = new QLabel(this);
  privilege_label->setObjectName(QStringLiteral("privilege"));
  privilege_label->setFont(FontManager::RegularFont(13));

  camera_icon = IndicatorLabel(this);
  camera_icon->hide();
  screen_icon = IndicatorLabel(this);
  screen_icon->setCursor(Qt::PointingHandCursor);
  screen_icon->setToolTip(tr("Sharing their screen, click to see it"));
  screen_icon->hide();
  microphone_icon = IndicatorLabel(this);

  quality_bars = new NetworkQualityWidget(this);
  quality_bars->SetQuality(5);
  KeepSpaceWhenHidden(quality_bars);

  more_button = new PushButton(PushButton::Neutral, this);
  more_button->setFixedSize(32, 32);
  more_button->setIconSize(QSize(16, 16));
  more_button->setToolTip(tr("More"));
  more_button->setCursor(Qt::PointingHandCursor);
  // No actions until Refresh has compared the privileges.
  more_button->setProperty(kShowOnHover, false);
  // The button comes and goes with the mouse; keeping its space stops the icons beside it from
  // moving.
  KeepSpaceWhenHidden(more_button);
  more_button->hide();

  menus = new ParticipantMenus(this);
  connect(menus->PrivilegeAction("administrator"), &QAction::triggered, this,
          &NCUsersListItemWidget::OutAdministrator);
  connect(menus->PrivilegeAction("super_user"), &QAction::triggered, this,
          &NCUsersListItemWidget::OutSuperUser);
  connect(menus->PrivilegeAction("user"), &QAction::triggered, this, &NCUsersListItemWidget::OutUser);
  connect(menus->PrivilegeAction("spectator"), &QAction::triggered, this,
          &NCUsersListItemWidget::OutSpectator);
  connect(menus->Kick(), &QAction::triggered, this, &NCUsersListItemWidget::OutKick);
  connect(more_button, &QPushButton::clicked, this, &NCUsersListItemWidget::OpenMenu);
  // The check mark is set each time the submenu opens, so it follows the current `description`
  // even if a click asked for a change that was not granted.
  connect(menus->Privileges(), &QMenu::aboutToShow, this,
          [this] { menus->CheckPrivilege(Privileges()); });

  // Only the interval is set here; Initialize starts the timer, and only for a remote participant.
  quality_timer.setInterval(kQualityPollMs);
  connect(&quality_timer, &QTimer::timeout, this,
          &NCUsersListItemWidget::ConferenceNetworkQualityRequest);

  auto* nameLine = new QHBoxLayout();
  nameLine->setContentsMargins(0, 0, 0, 0);
  nameLine->setSpacing(6);
  nameLine->addWidget(name_label);
  nameLine->addWidget(you_badge);
  nameLine->addStretch();
  auto* column = new QVBoxLayout();
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(nameLine);
  column->addWidget(privilege_label);
  auto* icons = new QHBoxLayout();
  icons->setContentsMargins(0, 0, 0, 0);
  icons->setSpacing(10);
  icons->addWidget(camera_icon);
  icons->addWidget(screen_icon);
  icons->addWidget(microphone_icon);
  icons->addWidget(quality_bars);
  auto* line = new QHBoxLayout();
  line->setContentsMargins(20, 0, 20, 0);
  line->setSpacing(5);
  line->addWidget(avatar);
  // The stretch gives spare width to the name column, which keeps the icons at the right edge.
  line->addLayout(column, 1);
  line->addLayout(icons);
  line->addSpacing(8);
  line->addWidget(more_button);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // Equal stretches above and below centre the line in the fixed height.
  outer->addStretch();
  outer->addLayout(line);
  outer->addStretch();

  // The row filters its own events too, so entering, leaving, the icon click and the closing menu
  // are all handled in eventFilter.
  installEventFilter(this);
  screen_icon->installEventFilter(this);
  menus->Main()->installEventFilter(this);
  // Last, because it colours and redraws widgets that must exist by then.
  ApplyTheme();
}

NCUsersListItemWidget::~NCUsersListItemWidget() {
  VLOG(kLogVerbose) << "NCUsersListItemWidget: destroy";
}

std::string NCUsersListItemWidget::SessionToken() const {
  return JsonMembers(description).String("session_token", "");
}
std::string NCUsersListItemWidget::Username() const {
  return JsonMembers(description).String("username", "");
}
std::string NCUsersListItemWidget::Privileges() const {
  return JsonMembers(description).String("privileges", "");
}

// The token "0" and the local user's own token are not remote. Polling depends on this, so such
// rows do not start the timer.
bool NCUsersListItemWidget::IsRemote() const {
  const std::string token = SessionToken();
  return token != "0" && QString::fromStdString(token) != NCGlobalData::Instance()->SessionToken();
}

void NCUsersListItemWidget::Initialize(const Json::Value& value) {
  VLOG(kLogInfo) << "NCUsersListItemWidget: initialization of native users list item";
  // Anything but an object is replaced by an empty one, so the getters find no members and return
  // their defaults.
  description = value.isObject() ? value : Json::Value(Json::objectValue);
  // The first request comes one interval later; RestartQualityPolling is the way to ask at once.
  if (IsRemote()) quality_timer.start();
}

void NCUsersListItemWidget::SetField(const char* key, const QString& value) {
  // Covers a setter called before Initialize: writing a member by name needs an object or a null
  // value.
  if (!description.isObject()) description = Json::Value(Json::objectValue);
  description[key] = value.toStdString();
}

void NCUsersListItemWidget::SetPrivileges(const QString& value) { SetField("privileges", value); }
void NCUsersListItemWidget::SetUsername(const QString& value) { SetField("username", value); }
void NCUsersListItemWidget::SetAudioInputState(const QString& value) {
  SetField("audio_input_state", value);
}
void NCUsersListItemWidget::SetWebcamState(const QString& value) { SetField("webcam_state", value); }

void NCUsersListItemWidget::Refresh() {
  NCGlobalData* data = NCGlobalData::Instance();
  // Narrower than the opposite of IsRemote: a row with token "0" is not polled, yet it is not
  // local here unless that is also the local user's token.
  const bool local = QString::fromStdString(SessionToken()) == data->SessionToken();
  bool allowed = false;
  if (!local) {
    const std::string mine = data->Privileges().toStdString();
    const std::string theirs = Privileges();
    // Acting needs a strictly better rank: an administrator (0) may act on a super user (1), but
    // not on another administrator, as 0 < 0 fails.
    if (mine == "administrator" && PrivilegeRowRank(mine) < PrivilegeRowRank(theirs)) {
      menus->Privileges()->menuAction()->setVisible(true);
      for (QAction* action : menus->Privileges()->actions()) action->setVisible(true);
      menus->Kick()->setVisible(true);
      allowed = true;
    } else if (mine == "super_user" && PrivilegeRowRank(mine) < PrivilegeRowRank(theirs)) {
      // A super user may only kick. Both branches set every entry, because the menus are reused
      // and the local user's privileges may have differed at the last refresh.
      menus->Privileges()->menuAction()->setVisible(false);
      for (QAction* action : menus->Privileges()->actions()) action->setVisible(false);
      menus->Kick()->setVisible(true);
      allowed = true;
    }
  }
  // Stored even when false, which withdraws the button after a loss of rights. It has to precede
  // UpdateMoreVisibility, which reads it.
  more_button->setProperty(kShowOnHover, allowed);
  UpdateMoreVisibility();

  name_label->setFont(local ? FontManager::BoldFont(14) : FontManager::RegularFont(14));
  quality_bars->setVisible(!local);
  you_badge->setVisible(local);

  name_label->SetText(QString::fromStdString(Username()));
  avatar->SetUser(JsonMembers(description).QStringOf("contact_email"),
                  QString::fromStdString(Username()), Qt::transparent, false);
  const QString privileges = PrivilegeText(Privileges());
  // A privilege without a text leaves the former label standing instead of blanking it.
  if (!privileges.isEmpty()) privilege_label->setText(privileges);
  RedrawIcons();
  // The menu is sized as it opens (PopupTopRight): sizing it on every refresh of every row
  // built its whole size hint for nothing.
}

// Closes the menu, then asks for the change by signal. The row keeps the old privilege until
// SetPrivileges and Refresh are called.
void NCUsersListItemWidget::RequestPrivileges(const char* log, const char* target) {
  VLOG(kLogVerbose) << "NCUsersListItemWidget: " << log;
  if (menus->Main()->isVisible()) menus->Main()->close();
  // Choosing the privilege already held sends nothing.
  if (Privileges() == target) return;
  Json::Value message(Json::objectValue);
  message["type"] = "command";
  // Indexing a missing member creates it, so "data" becomes an object here without being declared.
  message["data"]["command"] = "change_privileges";
  message["data"]["session_token"] = SessionToken();
  message["data"]["privileges"] = target;
  emit OutMessageSignal(message);
}

void NCUsersListItemWidget::OutAdministrator() { RequestPrivileges("administrator", "administrator"); }
void NCUsersListItemWidget::OutSuperUser() { RequestPrivileges("super user", "super_user"); }
void NCUsersListItemWidget::OutUser() { RequestPrivileges("user", "user"); }
void NCUsersListItemWidget::OutSpectator() { RequestPrivileges("spectator", "spectator"); }

void NCUsersListItemWidget::OutKick() {
  VLOG(kLogVerbose) << "NCUsersListItemWidget: kick";
  if (menus->Main()->isVisible()) menus->Main()->close();
  // exec() below runs its own event loop, so this method can be entered again while the question
  // is open; the second call ends here.
  if (kick_box && kick_box->isVisible()) return;
  if (!kick_box) kick_box = NewKickBox(this);
  // The box is kept and reused, so the text is set each time in case the name has changed.
  kick_box->setText(KickQuestion(QString::fromStdString(Username())));
  if (kick_box->exec() != QMessageBox::Yes) return;

  const bool contact = JsonMembers(description).String("connection_type", "") == "contact";
  // A contact is reported by address, anyone else by user name; the same key is used to read the
  // value and to write it.
  const char* key = contact ? "contact_email" : "username";
  Json::Value statistics(Json::objectValue);
  statistics["type"] = "send_statistics";
  statistics["data"]["type"] = "peer_kicked_by_native_client";
  statistics["data"]["data"][key] = JsonMembers(description).String(key, "");
  // A failed report is only logged; the kick is sent all the same.
  if (SendPipeRequest(kServicePipe, statistics, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "NCUsersListItemWidget: peer kicked by native client statistic failed.";
  }
  Json::Value command(Json::objectValue);
  command["type"] = "command";
  command["data"]["command"] = "kick";
  command["data"]["session_token"] = SessionToken();
  emit OutMessageSignal(command);
}

void NCUsersListItemWidget::ConferenceNetworkQualityRequest() {
  emit OutConferenceNetworkQualityRequest(QString::fromStdString(SessionToken()));
}

void NCUsersListItemWidget::RestartQualityPolling() {
  ConferenceNetworkQualityRequest();
  if (!IsRemote()) return;
  // Resumes polling after SetConnectionProblem stopped it; on a running timer it begins a fresh
  // interval.
  quality_timer.start();
  ConferenceNetworkQualityRequest();
}

// Stops polling until RestartQualityPolling is called. Level 0 is kept for this case, since
// SetNetworkQuality does not go below 1.
void NCUsersListItemWidget::SetConnectionProblem() {
  quality_timer.stop();
  quality_bars->SetQuality(0);
  quality_bars->setToolTip(QStringLiteral("Connection problem, trying to reconnect..."));
}

void NCUsersListItemWidget::SetNetworkQuality(const Json::Value& statistics) {
  const std::string candidate = JsonMembers(statistics).String("cand_type", "host");
  // Despite its name this is subtracted from the level: 2 for a relay, 1 for a reflexive
  // candidate, 0 otherwise. A missing type counts as "host".
  const int bonus = candidate == "relay"                          ? 2
                    : candidate == "srflx" || candidate == "prflx" ? 1
                                                                   : 0;
  const double loss = JsonMembers(statistics).Double("lostRatio", 0.0);
  // The ratio is a fraction: 0.25 is 25% and counts as unstable.
  const bool unstable = loss * 100 >= 20;
  // A stable relay gives 5 - 2 = 3, and an unstable "srflx" 2 - 1 = 1. An unstable relay would
  // give 0, which the lower bound lifts to 1.
  const int level = std::max(1, (unstable ? 2 : 5) - bonus);
  quality_bars->SetQuality(level);
  QString tooltip;
  const auto add = [&tooltip](const QString& line) {
    if (!tooltip.isEmpty()) tooltip += QLatin1Char('\n');
    tooltip += line;
  };
  // Levels 4 and 5 occur only on a stable link without a relay, so these two lines never join the
  // two after them. An unstable relay gets both of the later lines.
  if (level == 4) add(tr("Your connection quality is good (NAT)"));
  if (level == 5) add(tr("Your connection quality is optimal"));
  if (candidate == "relay") add(tr("A relay is used, you may experience some latency"));
  if (unstable) add(tr("Your connection quality is unstable, expect high latency / freezes"));
  quality_bars->setToolTip(tooltip);
}

void NCUsersListItemWidget::SetScreenShare(bool sharing, bool isShown) {
  // Set before the early return, because sharing can start or stop while `shown` stays the same.
  screen_icon->setVisible(sharing);
  if (isShown == shown) return;
  shown = isShown;
  screen_icon->setToolTip(shown ? tr("Sharing their screen")
                                : tr("Sharing their screen, click to see it"));
  RedrawIcons();
}

// Answers as of the last Refresh; a change of privileges since then is not seen.
bool NCUsersListItemWidget::CanActOn() const { return more_button->property(kShowOnHover).toBool(); }

void NCUsersListItemWidget::OpenMenu() {
  // The anchor is the button's right edge, 8 pixels below it: (32, 40) in the coordinates of the
  // 32 by 32 button.
  ShowMenuAt(more_button->mapToGlobal(QPoint(more_button->width(), more_button->height() + 8)));
}

// Does not consult CanActOn, so that check is up to the caller.
void NCUsersListItemWidget::ShowMenuAt(const QPoint& global) { menus->PopupTopRight(global); }

// Takes the row out of use; the caller must not use it afterwards.
void NCUsersListItemWidget::Dispose() {
  // First, so that nothing done while closing still reaches the listeners of this row's signals.
  disconnect(this, nullptr, nullptr, nullptr);
  if (menus->Main()->isVisible()) menus->Main()->close();
  // Ends the wait in OutKick if the question is still open.
  if (kick_box && kick_box->isVisible()) kick_box->close();
  quality_timer.stop();
  // Deferred, so that a handler of this row still on the call stack can return before the object
  // is gone.
  deleteLater();
}

void NCUsersListItemWidget::UpdateMoreVisibility() {
  // A row not on screen cannot be under the mouse, whatever its coordinates say.
  const bool inside = isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
  more_button->setVisible(inside && CanActOn());
}

bool NCUsersListItemWidget::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The icon is a plain label without a click signal, so the release of a mouse button over it
  // serves as the click. Returning true ends the event's handling here.
  if (watched == screen_icon && type == QEvent::MouseButtonRelease) {
    emit OutShowScreenSignal(QString::fromStdString(SessionToken()));
    return true;
  }
  if (watched == this && type == QEvent::Enter) UpdateMoreVisibility();
  // Moving into the open menu also leaves the row, and the button has to stay while its menu is
  // up.
  if (watched == this && type == QEvent::Leave && !menus->Main()->isVisible()) more_button->hide();
  // Makes up for a leave ignored while the menu was open: the mouse position is read afresh.
  if (watched == menus->Main() && type == QEvent::Hide) UpdateMoreVisibility();
  return ThemedWidget::eventFilter(watched, event);
}

void NCUsersListItemWidget::RedrawIcons() {
  ShowMicrophoneState(microphone_icon, JsonMembers(description).String("audio_input_state", ""));
  const std::string webcam = JsonMembers(description).String("webcam_state", "");
  // Only these two states have a picture; any other value, a missing one included, empties the
  // label and its tooltip.
  if (webcam == "muted" || webcam == "unmuted") {
    const bool muted = webcam == "muted";
    camera_icon->setPixmap(IndicatorPixmap(muted ? QStringLiteral(":/calls/camera_off_outline")
                                        : QStringLiteral(":/calls/camera_on_outline"),
                                  Icon));
    camera_icon->setToolTip(muted ? tr("Their camera is off") : tr("Their camera is on"));
  } else {
    camera_icon->clear();
    camera_icon->setToolTip(QString());
  }
  ShowSharingIcon(screen_icon, shown);
}

void NCUsersListItemWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  // One sheet for the whole row: every sheet set is parsed and polishes its widget's subtree,
  // and a list holds hundreds of rows.
  SetThemedStyleSheet(QStringLiteral(
      "QLabel#indicator { background-color:transparent; } QLabel#privilege { "
      "color:@textSecondary; } QLabel#you_badge { background-color:@accent; border-radius:8px; "
      "color:#ffffff; padding-left:7px; padding-right:7px; }"));
  // The name and the icons take their colours in code rather than from the sheet above, so they
  // are set again on every call.
  name_label->SetColor(QColor(colors->Color(TextPrimary)));
  more_button->SetButtonIcon(TintableIcon(QStringLiteral(":/calls/more"), {16, 16}).ToThemedIcon(Icon));
  // A pixmap has its colour drawn in, so the icons must be made anew when the theme changes.
  RedrawIcons();
}
