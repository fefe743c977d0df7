#include "gui/host-session/user-list-widget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/viewer/nc-statistics-dialog.h"
#include "gui/viewer/participant-row-parts.h"

UserListWidget::UserListWidget(QWidget* parent) : QWidget(parent) {
  VLOG(kLogVerbose) << "UserListWidget: create";
  setContentsMargins(0, 0, 0, 0);
  setAttribute(Qt::WA_MouseTracking);
  setAttribute(Qt::WA_Hover);
  // The rows stack from the top: growing by a row paints only the new strip.
  setAttribute(Qt::WA_StaticContents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  rows_->setSizeConstraint(QLayout::SetMinAndMaxSize);
  // One sheet for every row: a sheet of a row's own is parsed, and kept, for each.
  ColorManager::Subscribe(
      this, [this] { setStyleSheet(UserListItemWidget::RowsStyleSheet()); }, true);
}

UserListWidget::~UserListWidget() {
  VLOG(kLogVerbose) << "UserListWidget: destroy";
  for (const QPointer<NCStatisticsDialog>& dialog : statistics_) delete dialog.data();
}

int UserListWidget::PrivilegeRank(const std::string& privilege) {
  return PrivilegeListRank(privilege);
}

UserListItemWidget* UserListWidget::RowAt(int index) const {
  QLayoutItem* item = rows_->itemAt(index);
  return item ? qobject_cast<UserListItemWidget*>(item->widget()) : nullptr;
}

UserListItemWidget* UserListWidget::FindUser(const QString& session_token) const {
  const std::string token = session_token.toStdString();
  for (int i = 0; i < rows_->count(); ++i) {
    UserListItemWidget* row = RowAt(i);
    if (row && row->SessionToken() == token) return row;
  }
  return nullptr;
}

QStringList UserListWidget::SessionTokens() const {
  QStringList tokens;
  for (int i = 0; i < rows_->count(); ++i) {
    if (UserListItemWidget* row = RowAt(i)) tokens << QString::fromStdString(row->SessionToken());
  }
  return tokens;
}

NCStatisticsDialog* UserListWidget::StatisticsDialog(const QString& session_token) const {
  return statistics_.value(session_token).data();
}

int UserListWidget::InsertionIndex(const UserListItemWidget* row) const {
  const int rank = PrivilegeRank(row->Privileges());
  const std::string name = row->Username();
  const int count = rows_->count();
  int index = 0;
  while (index < count && PrivilegeRank(RowAt(index)->Privileges()) < rank) ++index;
  // std::string compares bytes as unsigned values, so names sort by their UTF-8 bytes.
  while (index < count && PrivilegeRank(RowAt(index)->Privileges()) == rank &&
         RowAt(index)->Username() < name) {
    ++index;
  }
  return index;
}

void UserListWidget::MakeRoomAt(int index, int height) {
  if (!isVisible() || index >= rows_->count() || height <= 0) return;
  // The layout moves every row below the new one, and Qt paints each moved row again: a join
  // near the top of a long list repainted every row on screen. When more of the rows on screen
  // lie below the new one than above it, the whole list is scrolled down instead (its pixels
  // copied, its rows moved without painting) and the rows above the new one moved back up;
  // the layout then finds every row in its place. The rows above are the ones painted again.
  // The part inside every ancestor (the scroll area's viewport): what is on screen.
  QRect shown = rect();
  QPoint offset;
  for (const QWidget* w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
    offset += w->pos();
    shown &= w->parentWidget()->rect().translated(-offset);
  }
  int above = 0;
  int below = 0;
  for (int i = 0; i < rows_->count(); ++i) {
    const UserListItemWidget* row = RowAt(i);
    if (!row || !row->geometry().intersects(shown)) continue;
    ++(i < index ? above : below);
  }
  if (below <= above) return;
  scroll(0, height);
  for (int i = 0; i < index; ++i) {
    if (UserListItemWidget* row = RowAt(i)) row->move(row->x(), row->y() - height);
  }
}

void UserListWidget::paintEvent(QPaintEvent* event) {
  // Opaque, so that a join can scroll it; where no row covers it (only until the layout has
  // placed them) it shows the surface the tab's list container shows.
  QPainter painter(this);
  painter.fillRect(event->rect(), QColor(ColorManager::Instance()->Color(PaletteColor::Surface)));
}

void UserListWidget::Place(UserListItemWidget* row) {
  rows_->removeWidget(row);
  rows_->insertWidget(InsertionIndex(row), row, 0, Qt::AlignTop);
}

void UserListWidget::Notify(const QString& title, const QString& message, const Json::Value& user) {
  const JsonMembers fields(user);
  QPointer<UserListWidget> list(this);
  NotificationManager::Instance()->NotifyIfHiddenWithIcon(
      title, message, NotificationManager::AvatarIcon(fields.QStringOf("email"),
                                                      fields.QStringOf("username")),
      [list] {
        if (list) list->window()->showNormal();
      },
      false);
}

void UserListWidget::AddUser(Json::Value user) {
  const JsonMembers fields(user);
  const std::optional<std::string> token = fields.String("session_token");
  if (!token) {
    VLOG(kLogError) << "UserListWidget: add user without session token refused.";
    return;
  }
  if (*token == "0") return;  // the local user has no row

  const QString qtoken = QString::fromStdString(*token);
  if (UserListItemWidget* existing = FindUser(qtoken)) {
    // Announced again: the one row takes the new description and no second notice is raised,
    // so the count and the leave stay right.
    VLOG(kLogInfo) << "UserListWidget: user announced again, row updated.";
    existing->SetDescription(user);
    existing->SetInputToken(fields.Bool("input_token", false));
    existing->SetOldInputToken(false);
    Place(existing);
    emit OutRefreshNotificationBadgeSignal();
    return;
  }

  auto* row = new UserListItemWidget(user, this, rowTimes_);
  row->SetInputToken(fields.Bool("input_token", false));
  row->SetUsername(fields.QStringOf("username"));
  row->SetPrivileges(fields.QStringOf("privileges"));
  row->SetOldInputToken(false);
  connect(row, &UserListItemWidget::OutPrivilegesSignal, this, &UserListWidget::OutPrivilegesSignal);
  connect(row, &UserListItemWidget::OutKickSignal, this, &UserListWidget::OutKickSignal);
  connect(row, &UserListItemWidget::OutShowScreenSignal, this, &UserListWidget::OutShowScreenSignal);
  connect(row, &UserListItemWidget::OutGiveInputTokenSignal, this,
          &UserListWidget::OutGiveInputTokenSignal);
  connect(row, &UserListItemWidget::OutRemoveTokenSignal, this, &UserListWidget::OutRemoveTokenSignal);
  connect(row, &UserListItemWidget::OutNetworkQualityRequestSignal, this,
          &UserListWidget::OutNetworkQualityRequestSignal);
  connect(row, &UserListItemWidget::OutShowStatisticsSignal, this, &UserListWidget::ShowStatistics);
  row->SetSharing(presenters_.contains(qtoken), presenters_.value(qtoken, false));
  const int index = InsertionIndex(row);
  MakeRoomAt(index, row->height());
  rows_->insertWidget(index, row, 0, Qt::AlignTop);
  Notify(fields.QStringOf("username"), tr("has joined your session"), user);
  emit OutRefreshNotificationBadgeSignal();
}

void UserListWidget::RemoveUser(Json::Value user_description) {
  const QString token = JsonMembers(user_description).QStringOf("session_token");
  UserListItemWidget* row = FindUser(token);
  if (!row) return;
  const bool swapping =
      JsonMembers(PresenceState::Instance()->InCallStatus()).Bool("is_swaping_session_from_host", false);
  if (!sessionEnding_ && !swapping) {
    Notify(QString::fromStdString(row->Username()), tr("has quit your session"), user_description);
  }
  if (QPointer<NCStatisticsDialog> dialog = statistics_.take(token)) {
    dialog->close();
    dialog->deleteLater();
  }
  disconnect(row, nullptr, this, nullptr);
  rows_->removeWidget(row);
  row->hide();  // out of the layout it would stay drawn where it was until deleted
  row->Dispose();
  if (rows_->count() == 0) sessionEnding_ = false;
  emit OutRefreshNotificationBadgeSignal();
}

void UserListWidget::EnablePeerIceStatistics(QString session_token, bool enabled) {
  UserListItemWidget* row = FindUser(session_token);
  if (!row) return;
  row->SetPrivilegesEnabled(enabled);
  row->EnableNetworkQuality(enabled);
}

int UserListWidget::NumberOfUsers() { return rows_->count(); }

void UserListWidget::AudioInputState(QString session_token, QString state) {
  if (UserListItemWidget* row = FindUser(session_token)) row->SetAudioInputState(state);
}

void UserListWidget::SetOldInputToken(QString session_token) {
  const std::string token = session_token.toStdString();
  for (int i = 0; i < rows_->count(); ++i) {
    if (UserListItemWidget* row = RowAt(i)) row->SetOldInputToken(row->SessionToken() == token);
  }
}

void UserListWidget::ChangeInputTokenOwner(QString session_token, bool /*token_moving*/) {
  if (inputMode_ != QLatin1String("token")) return;
  const std::string token = session_token.toStdString();
  for (int i = 0; i < rows_->count(); ++i) {
    if (UserListItemWidget* row = RowAt(i)) row->SetInputToken(row->SessionToken() == token);
  }
}

void UserListWidget::ChangeUserName(QString session_token, QString new_username) {
  UserListItemWidget* row = FindUser(session_token);
  if (!row) return;
  row->SetUsername(new_username);
  Place(row);
}

void UserListWidget::ChangePrivileges(QString session_token, QString privilege) {
  UserListItemWidget* row = FindUser(session_token);
  if (!row) return;
  row->SetPrivileges(privilege);
  Place(row);
}

void UserListWidget::UpdateNetworkStatus(QString session_token, Json::Value data) {
  if (UserListItemWidget* row = FindUser(session_token)) row->UpdateCandidateTypes(data);
}

void UserListWidget::InInputMode(QString mode) { inputMode_ = mode; }

void UserListWidget::SetPresenters(QMap<QString, bool> presenters) {
  presenters_ = presenters;
  for (int i = 0; i < rows_->count(); ++i) {
    UserListItemWidget* row = RowAt(i);
    if (!row) continue;
    const QString token = QString::fromStdString(row->SessionToken());
    row->SetSharing(presenters_.contains(token), presenters_.value(token, false));
  }
}

Json::Value UserListWidget::UserDescription(const QString& session_token) const {
  UserListItemWidget* row = FindUser(session_token);
  return row ? row->Description() : Json::Value();
}

Json::Value UserListWidget::SoleParticipant() const {
  if (rows_->count() != 1 || !RowAt(0)) return Json::Value();
  return RowAt(0)->Description();
}

bool UserListWidget::HasPendingNewcomer(const Json::Value& tabInfo) {
  for (int i = 0; i < rows_->count(); ++i) {
    UserListItemWidget* row = RowAt(i);
    if (row && row->UpdateTab(tabInfo)) return true;
  }
  return false;
}

void UserListWidget::CloseAllStatistics() {
  for (const QPointer<NCStatisticsDialog>& dialog : statistics_) {
    if (!dialog) continue;
    dialog->close();
    dialog->deleteLater();
  }
  statistics_.clear();
}

void UserListWidget::SetSessionEnding() { sessionEnding_ = true; }

bool UserListWidget::CanOpenUserMenu(const QString& session_token) const {
  UserListItemWidget* row = FindUser(session_token);
  return row && row->ShowsMenuOnHover();
}

void UserListWidget::OpenUserMenu(const QString& session_token, const QPoint& globalPos) {
  if (!CanOpenUserMenu(session_token)) return;
  FindUser(session_token)->ShowMenuAt(globalPos);
}

void UserListWidget::ShowStatistics(const QString& session_token, const QString& username) {
  NCStatisticsDialog* dialog = statistics_.value(session_token).data();
  if (!dialog) {
    dialog = new NCStatisticsDialog();
    dialog->SetSessionToken(session_token);
    dialog->SetCompact(true);
    statistics_.insert(session_token, dialog);
  }
  dialog->SetPeerName(username);
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}
