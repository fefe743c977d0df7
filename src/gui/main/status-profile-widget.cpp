#include "gui/main/status-profile-widget.h"

#include <QBuffer>
#include <QByteArray>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>

#include "common/foundation/json-checked.h"
#include "common/foundation/log-message.h"
#include "gui/main/profile-menu.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"

namespace {

StatusProfileWidget* g_instance = nullptr;

}  // namespace

StatusProfileWidget* StatusProfileWidget::Instance() {
  if (!g_instance) g_instance = new StatusProfileWidget();
  return g_instance;
}

void StatusProfileWidget::DeleteInstance() {
  delete g_instance;
  g_instance = nullptr;
}

StatusProfileWidget::StatusProfileWidget() : inCallState_(Json::objectValue) {
  VLOG(kLogVerbose) << "StatusProfileWidget: create";
  RegisterJsonMetaType();
  inCallState_["in_call_state"] = "in_call_state_none";
  inCallState_["old_in_call_state"] = "in_call_state_none";
  inCallState_["is_swaping_session"] = false;
  inCallState_["is_swaping_session_from_host"] = false;
  inCallState_["display_rating_dialog_from_native_client"] = false;
  installEventFilter(this);

  avatar_ = new AvatarWidget(QSize(40, 40), true, this);
  avatar_->SetStatus(kUserStatusNone);
  avatar_->setCursor(Qt::PointingHandCursor);
  ColorManager::Subscribe(avatar_, [this] { ApplyRingColour(); }, true);
  avatar_->SetName(QStringLiteral("VELNOR"), Qt::transparent, false);

  profileMenu_ = new ProfileMenu(this);
  profileMenu_->SetStatus(kUserStatusNone);
  profileMenu_->installEventFilter(this);
  connect(profileMenu_, &ProfileMenu::StatusSelectedSignal, this,
          &StatusProfileWidget::UserStatusChangedFromProfileMenu);
  connect(profileMenu_, &ProfileMenu::ManageAccountSignal, this,
          &StatusProfileWidget::OpenAccountDetailsDialogSignal);
  connect(profileMenu_, &ProfileMenu::SignOutSignal, this, &StatusProfileWidget::OutSignOutSignal);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(avatar_);

  grabModeIcons_.insert("None", RenderGrabModeIcon(":/share/headphone", QSize(16, 17)));
  grabModeIcons_.insert("Desktop", RenderGrabModeIcon(":/share/screen", QSize(16, 17)));
  grabModeIcons_.insert("ScreenArea", RenderGrabModeIcon(":/share/selector", QSize(15, 14)));
}

StatusProfileWidget::~StatusProfileWidget() {
  VLOG(kLogVerbose) << "StatusProfileWidget: destroy";
}

QString StatusProfileWidget::RenderGrabModeIcon(const QString& resource, const QSize& size) {
  const QPixmap picture = QIcon(resource).pixmap(size, QIcon::Normal, QIcon::Off);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  return QString::fromLatin1(bytes.toBase64());
}

void StatusProfileWidget::ApplyRingColour() {
  avatar_->SetStatusRingColor(QColor(ColorManager::Instance()->Color(Panel)));
}

bool StatusProfileWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide && (watched == this || watched == profileMenu_) &&
      profileMenu_->isVisible()) {
    profileMenu_->hide();
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Sharing (the sharing model's worker thread too) ------------------------------------

std::string StatusProfileWidget::RunningSessionId() {
  return SessionId().toStdString();
}

QString StatusProfileWidget::SessionId() const {
  std::lock_guard<std::mutex> lock(sharingMutex_);
  return sessionId_;
}

QString StatusProfileWidget::GrabMode() const {
  std::lock_guard<std::mutex> lock(sharingMutex_);
  return grabMode_;
}

Json::Value StatusProfileWidget::SharingTitle() const {
  std::lock_guard<std::mutex> lock(sharingMutex_);
  return sharingTitle_;
}

QString StatusProfileWidget::SharingIcon() const {
  std::lock_guard<std::mutex> lock(sharingMutex_);
  return sharingIcon_;
}

void StatusProfileWidget::UpdateSharingState(const Json::Value& sharing_state) {
  JsonFields state(sharing_state);
  JsonFields grabInfo(state.Object("grab_info", JsonPresence::kOptional));
  const std::string mode = grabInfo.Text("grab_mode", JsonPresence::kOptional);
  Json::Value title;
  QString icon;
  if (mode == "None") {
    title = Json::Value(Json::objectValue);
    title["type"] = "audio_only";
    title["short_title"] = tr("Voice only").toStdString();
  } else if (mode == "Desktop") {
    title = state.Value("shared_screen_title", JsonPresence::kOptional);
  } else if (mode == "ScreenArea") {
    title = state.Value("shared_screen_area_title", JsonPresence::kOptional);
  } else if (mode == "Window") {
    title = state.Value("shared_window_title", JsonPresence::kOptional);
    icon = QString::fromStdString(state.Text("shared_window_icon", JsonPresence::kOptional));
  }
  SetSharingTitle(QString::fromStdString(mode), title, icon);
}

void StatusProfileWidget::SetSharingTitle(const QString& grab_mode, const Json::Value& title,
                                          const QString& icon) {
  if (grab_mode == "Unknown") {
    VLOG(kLogError) << "StatusProfileWidget: grab mode Unknown";
    return;
  }
  std::lock_guard<std::mutex> lock(sharingMutex_);
  grabMode_ = grab_mode;
  sharingTitle_ = title;
  sharingIcon_ = grab_mode == "Window" ? icon : grabModeIcons_.value(grab_mode);
}

// ---- Counts and flags of the running session ---------------------------------------------

void StatusProfileWidget::SetUsersCount(int count) {
  const int old = usersCount_;
  usersCount_ = count;
  emit UsersListCountChangedSignal();
  if (old == 0 && count != 0) emit FirstUserHasJoinedSignal();
  if (inCallState_["is_swaping_session_from_host"].asBool() && count == 0) {
    UpdateSwapSessionForHost(false);
  }
}

void StatusProfileWidget::SetInvitationsCount(int count) {
  invitationsCount_ = count;
  emit InvitationListCountChangedSignal();
}

void StatusProfileWidget::SetSlackCallState(bool active) {
  if (active == slackCallActive_) return;
  slackCallActive_ = active;
  emit SlackCallStateChangedSignal();
}

void StatusProfileWidget::SetMSTeamsCallState(bool active) {
  if (active == msteamsCallActive_) return;
  msteamsCallActive_ = active;
  emit MSTeamsCallStateChangedSignal();
}

void StatusProfileWidget::UpdateSwapSessionForHost(bool host_is_swap_session) {
  VLOG(kLogInfo) << "StatusProfileWidget: host is swapping session " << (host_is_swap_session ? 1 : 0);
  inCallState_["is_swaping_session_from_host"] = host_is_swap_session;
  emit OutSwapSessionFromHostSignal(host_is_swap_session);
}

void StatusProfileWidget::RatingIsSent(const QString& rating_is_sent) {
  ratingIsSent_ = rating_is_sent;
}

void StatusProfileWidget::SetAccountDashboardEnabled(bool enabled) {
  profileMenu_->SetAccountDashboardEnabled(enabled);
}

void StatusProfileWidget::UpdateSaasTeamDetails(bool has_team, const QString& team_name,
                                                const QString& team_role) {
  if (has_team) {
    profileMenu_->SetTeamDetails(true, team_name, team_role);
  } else {
    profileMenu_->SetTeamDetails(false, QStringLiteral("Velnor"), QString());
  }
}
