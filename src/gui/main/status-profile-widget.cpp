/*
 * Shows the presence state on an avatar and on an account menu that is made late. Signals of the
 * state arrive in slots that update the avatar, store what the menu needs and pass it on if the
 * menu exists. AccountMenu() makes the menu on first request and replays the stored values, so a
 * new menu value needs both paths. Choices travel the other way: a presence goes to the state,
 * while the account page and sign-out leave as signals.
 */
#include "gui/main/status-profile-widget.h"

#include <QBuffer>
#include <QByteArray>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QMap>
#include <QPixmap>
#include <QPoint>

#include "common/foundation/log-message.h"
#include "gui/main/profile-menu.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/tintable-icon.h"

namespace {

StatusProfileWidget* g_instance = nullptr;

}  // namespace

StatusProfileWidget* StatusProfileWidget::Instance() {
  // After DeleteInstance() the pointer is null again, so the next call makes a fresh widget on the
  // same presence state.
  if (!g_instance) g_instance = new StatusProfileWidget(PresenceState::Instance());
  return g_instance;
}

void StatusProfileWidget::DeleteInstance() {
  delete g_instance;
  g_instance = nullptr;
}

StatusProfileWidget::StatusProfileWidget(PresenceState* state) : state_(state) {
  VLOG(kLogVerbose) << "StatusProfileWidget: create";
  // The widget filters its own events too, so that eventFilter() learns when it is hidden.
  installEventFilter(this);

  avatar_ = new AvatarWidget(QSize(40, 40), true, this);
  avatar_->SetStatus(kUserStatusNone);
  avatar_->setCursor(Qt::PointingHandCursor);
  ColorManager::Subscribe(avatar_, [this] { ApplyRingColour(); }, true);
  avatar_->SetName(QStringLiteral("VELNOR"), Qt::transparent, false);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(avatar_);

  // The state takes the pictures as base64 PNG text under these names, not as icons.
  QMap<QString, QString> icons;
  icons.insert("None", RenderGrabModeIcon(":/share/headphone", QSize(16, 17)));
  icons.insert("Desktop", RenderGrabModeIcon(":/share/screen", QSize(16, 17)));
  icons.insert("ScreenArea", RenderGrabModeIcon(":/share/selector", QSize(15, 14)));
  state_->SetGrabModeIcons(icons);
  // Comes after the avatar is made, because the slots use avatar_ without a check.
  FollowState();
}

StatusProfileWidget::~StatusProfileWidget() {
  VLOG(kLogVerbose) << "StatusProfileWidget: destroy";
}

// Makes the menu once, wires it and replays what was heard so far. Presence and enabled state have
// usable initial values and are always passed on. The other values are passed only if their
// "heard" flag is set; otherwise the menu keeps what it was built with.
ProfileMenu* StatusProfileWidget::AccountMenu() {
  if (profileMenu_ != nullptr) return profileMenu_;
  VLOG(kLogVerbose) << "StatusProfileWidget: make the account menu";
  profileMenu_ = new ProfileMenu(this);
  profileMenu_->installEventFilter(this);
  connect(profileMenu_, &ProfileMenu::StatusSelectedSignal, this,
          &StatusProfileWidget::UserStatusChangedFromProfileMenu);
  connect(profileMenu_, &ProfileMenu::ManageAccountSignal, this,
          &StatusProfileWidget::OpenAccountDetailsDialogSignal);
  connect(profileMenu_, &ProfileMenu::SignOutSignal, this, &StatusProfileWidget::OutSignOutSignal);
  profileMenu_->SetStatus(menuStatus_);
  if (identityHeard_) {
    profileMenu_->SetName(menuName_);
    profileMenu_->SetEmail(menuEmail_);
  }
  profileMenu_->setEnabled(menuEnabled_);
  if (dashboardHeard_) profileMenu_->SetAccountDashboardEnabled(dashboardEnabled_);
  if (teamHeard_) profileMenu_->SetTeamDetails(hasTeam_, teamName_, teamRole_);
  return profileMenu_;
}

void StatusProfileWidget::FollowState() {
  using P = PresenceState;
  using W = StatusProfileWidget;
  connect(state_, &P::UserStatusAppliedSignal, this, &W::ShowUserStatus);
  connect(state_, &P::IdentityChangedSignal, this, &W::ShowIdentity);
  connect(state_, &P::ProfileResetSignal, this, &W::ShowResetProfile);
  connect(state_, &P::MenuAccessChangedSignal, this, &W::ApplyMenuAccess);
  connect(state_, &P::PresenceRequestRefusedSignal, this, &W::ShowRefusedRequest);
}

QString StatusProfileWidget::RenderGrabModeIcon(const QString& resource, const QSize& size) {
  // The same three pictures for every instance: encoded once.
  static QHash<QString, QString> encoded;
  // The size belongs to the key because it changes the encoded picture; the first icon gets
  // ":/share/headphone|16x17".
  const QString key = QStringLiteral("%1|%2x%3").arg(resource).arg(size.width()).arg(size.height());
  auto found = encoded.constFind(key);
  if (found != encoded.constEnd()) return *found;
  const QPixmap picture = ResourceIcon(resource).pixmap(size, QIcon::Normal, QIcon::Off);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return *encoded.insert(key, QString::fromLatin1(bytes.toBase64()));
}

void StatusProfileWidget::ApplyRingColour() {
  avatar_->SetStatusRingColor(QColor(ColorManager::Instance()->Color(Panel)));
}

// Takes an open menu down when the header is hidden, since the popup is a window of its own. The
// event is only observed and goes on to the base class in every case.
bool StatusProfileWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide && profileMenu_ != nullptr &&
      (watched == this || watched == profileMenu_) && profileMenu_->isVisible()) {
    profileMenu_->hide();
  }
  return QWidget::eventFilter(watched, event);
}

// ---- What the model holds, shown -----------------------------------------------------------

void StatusProfileWidget::ShowUserStatus(UserStatus status) {
  avatar_->SetStatus(status);
  // Read only when the menu is made; from then on the menu is told directly.
  menuStatus_ = status;
  if (profileMenu_ != nullptr) profileMenu_->SetStatus(status);
}

void StatusProfileWidget::ShowIdentity() {
  // The signal brings no values, so name and e-mail are read from the state, here and for the
  // avatar below.
  identityHeard_ = true;
  menuName_ = state_->Username();
  menuEmail_ = state_->Email();
  if (profileMenu_ != nullptr) {
    profileMenu_->SetName(menuName_);
    profileMenu_->SetEmail(menuEmail_);
  }
  avatar_->SetUser(state_->Email(), state_->Username(), Qt::transparent, false);
}

void StatusProfileWidget::ShowResetProfile() {
  // A reset counts as heard: a menu made later is given the empty name and e-mail.
  identityHeard_ = true;
  menuName_.clear();
  menuEmail_.clear();
  menuStatus_ = kUserStatusNone;
  if (profileMenu_ != nullptr) {
    profileMenu_->SetName(QString());
    profileMenu_->SetEmail(QString());
  }
  avatar_->SetStatus(kUserStatusNone);
  if (profileMenu_ != nullptr) profileMenu_->SetStatus(kUserStatusNone);
}

// Offered and closed are opposites and cover menu, avatar and click. The other two cases leave
// menuEnabled_ and the menu alone, so a menu made afterwards still gets the last offered or closed
// state.
void StatusProfileWidget::ApplyMenuAccess(PresenceState::MenuAccess access) {
  switch (access) {
    case PresenceState::MenuAccess::kOffered:
      menuEnabled_ = true;
      if (profileMenu_ != nullptr) profileMenu_->setEnabled(true);
      avatar_->setEnabled(true);
      ConnectAvatarClick();
      break;
    case PresenceState::MenuAccess::kClosed:
      menuEnabled_ = false;
      if (profileMenu_ != nullptr) profileMenu_->setEnabled(false);
      avatar_->setEnabled(false);
      DisconnectAvatarClick();
      break;
    case PresenceState::MenuAccess::kNoClick:
      // The avatar stays enabled; only its click no longer opens the menu.
      DisconnectAvatarClick();
      break;
    case PresenceState::MenuAccess::kRejected:
      avatar_->setEnabled(false);
      avatar_->setCursor(Qt::ArrowCursor);
      disconnect(avatar_, nullptr, nullptr, nullptr);
      // The disconnect above has already cut this connection along with the avatar's others; the
      // handle is cleared to match.
      avatarClick_ = {};
      break;
  }
}

void StatusProfileWidget::ShowRefusedRequest(const QString& action) {
  // Any action other than this one is reported as a failed change of status.
  if (action == "get_user_status") {
    ExcludedFromCaptureQMessageBox::critical(this, tr("Get status"), tr("Cannot retrieve status."));
  } else {
    ExcludedFromCaptureQMessageBox::critical(this, tr("Set status"), tr("Cannot set status."));
  }
}

// ---- The account menu ----------------------------------------------------------------------

void StatusProfileWidget::UserStatusChangedFromProfileMenu(UserStatus user_status) {
  // The avatar is not touched here: it follows when the state emits UserStatusAppliedSignal, which
  // leads to ShowUserStatus().
  state_->OutSetUserStatus(UserStatusToString(user_status));
  if (profileMenu_ != nullptr) profileMenu_->hide();
}

void StatusProfileWidget::OpenStatusMenu() {
  QPoint position = avatar_->mapToGlobal(QPoint(0, 0));
  // Opens 5 pixels under the avatar and 10 to its left: an avatar 40 high at (100, 20) puts the
  // menu at (90, 65).
  position += QPoint(-10, avatar_->height() + 5);
  AccountMenu()->popup(position);
}

void StatusProfileWidget::ConnectAvatarClick() {
  // Access can be offered several times in a row; a second connection would run OpenStatusMenu()
  // twice for one click.
  if (!avatarClick_) {
    avatarClick_ = connect(avatar_, &AvatarWidget::AvatarClickedSignal, this,
                           &StatusProfileWidget::OpenStatusMenu);
  }
}

void StatusProfileWidget::DisconnectAvatarClick() {
  if (avatarClick_) disconnect(avatarClick_);
  avatarClick_ = {};
}

void StatusProfileWidget::SetAccountDashboardEnabled(bool enabled) {
  dashboardHeard_ = true;
  dashboardEnabled_ = enabled;
  if (profileMenu_ != nullptr) profileMenu_->SetAccountDashboardEnabled(enabled);
}

void StatusProfileWidget::UpdateSaasTeamDetails(bool has_team, const QString& team_name,
                                                const QString& team_role) {
  teamHeard_ = true;
  hasTeam_ = has_team;
  // Without a team the passed name and role are ignored. The replacements are stored, so a menu
  // made later shows the same as one that exists now.
  teamName_ = has_team ? team_name : QStringLiteral("Velnor");
  teamRole_ = has_team ? team_role : QString();
  if (profileMenu_ != nullptr) profileMenu_->SetTeamDetails(hasTeam_, teamName_, teamRole_);
}
