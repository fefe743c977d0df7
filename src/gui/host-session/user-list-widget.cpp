#include "gui/host-session/user-list-widget.h"

#include <algorithm>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QLayoutItem>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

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
  UpdateSizeLimits();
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
  return index >= 0 && index < rows_.size() ? rows_.at(index) : nullptr;
}

UserListItemWidget* UserListWidget::FindUser(const QString& session_token) const {
  const std::string token = session_token.toStdString();
  for (UserListItemWidget* row : rows_) {
    if (row->SessionToken() == token) return row;
  }
  return nullptr;
}

QStringList UserListWidget::SessionTokens() const {
  QStringList tokens;
  for (const UserListItemWidget* row : rows_) tokens << QString::fromStdString(row->SessionToken());
  return tokens;
}

// As a vertical box of the rows would ask: the widest row's minimum and preferred widths, the
// rows' heights added up, and no height at all without a row.
QSize UserListWidget::sizeHint() const {
  return QSize(rowsHintWidth_, static_cast<int>(rows_.size()) * UserListItemWidget::kHeight);
}

QSize UserListWidget::minimumSizeHint() const {
  return QSize(rowsMinimumWidth_, static_cast<int>(rows_.size()) * UserListItemWidget::kHeight);
}

void UserListWidget::ForgetMeasure(UserListItemWidget* row) {
  unmeasured_.remove(row);
  const auto it = measured_.constFind(row);
  if (it == measured_.constEnd()) return;
  minimumWidths_.erase(minimumWidths_.find(it->width()));
  hintWidths_.erase(hintWidths_.find(it->height()));
  measured_.erase(it);
}

void UserListWidget::MeasureRows() {
  const QSet<UserListItemWidget*> rows = std::exchange(unmeasured_, {});
  for (UserListItemWidget* row : rows) {
    ForgetMeasure(row);
    const QSize measure(row->minimumSizeHint().width(), row->sizeHint().width());
    measured_.insert(row, measure);
    minimumWidths_.insert(measure.width());
    hintWidths_.insert(measure.height());
  }
  rowsMinimumWidth_ = minimumWidths_.empty() ? 0 : *minimumWidths_.rbegin();
  rowsHintWidth_ = hintWidths_.empty() ? 0 : *hintWidths_.rbegin();
}

void UserListWidget::RowHintsMayChange(UserListItemWidget* row) {
  if (!measured_.contains(row) || unmeasured_.contains(row)) return;
  unmeasured_.insert(row);
  RequestMeasure();
}

void UserListWidget::UpdateSizeLimits() {
  const QSize minimum = minimumSizeHint();
  setMinimumSize(minimum);
  setMaximumSize(QLAYOUTSIZE_MAX, rows_.isEmpty() ? minimum.height() : QLAYOUTSIZE_MAX);
  updateGeometry();
}

void UserListWidget::PlaceRows(int from) {
  for (int i = std::max(0, from); i < rows_.size(); ++i) {
    const int height = UserListItemWidget::kHeight;
    rows_.at(i)->setGeometry(0, i * height, width(), height);
  }
}

void UserListWidget::RequestMeasure() {
  // Qt merges the requests of one pass of the event loop into one.
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

bool UserListWidget::event(QEvent* event) {
  // Rows came or went, or a row's size hints changed (a part shown or hidden, a name): its
  // rows asked for it, or the list did.
  // Rows measured while the list was hidden may have changed unseen.
  if (event->type() == QEvent::Show) {
    for (UserListItemWidget* row : rows_) unmeasured_.insert(row);
    RequestMeasure();
  }
  if (event->type() == QEvent::LayoutRequest) {
    const QSize minimum = minimumSize();
    const int hint = rowsHintWidth_;
    MeasureRows();
    if (minimum != minimumSizeHint() || hint != rowsHintWidth_) UpdateSizeLimits();
  }
  return QWidget::event(event);
}

void UserListWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (event->size().width() != event->oldSize().width()) PlaceRows(0);
}

NCStatisticsDialog* UserListWidget::StatisticsDialog(const QString& session_token) const {
  return statistics_.value(session_token).data();
}

int UserListWidget::InsertionIndex(const UserListItemWidget* row) const {
  const int rank = PrivilegeRank(row->Privileges());
  const std::string& name = row->Username();
  const int count = static_cast<int>(rows_.size());
  int index = 0;
  while (index < count && PrivilegeRank(RowAt(index)->Privileges()) < rank) ++index;
  // std::string compares bytes as unsigned values, so names sort by their UTF-8 bytes.
  while (index < count && PrivilegeRank(RowAt(index)->Privileges()) == rank &&
         RowAt(index)->Username() < name) {
    ++index;
  }
  return index;
}

void UserListWidget::MakeRoomAt(int index) {
  const int height = UserListItemWidget::kHeight;
  if (index >= rows_.size()) return;
  // Moved one by one, every row below the new one on screen is painted again: a join near the
  // top of a long list repainted every row on screen. When more of the rows on screen lie below
  // the new one than above it, the whole list is scrolled down instead (its pixels copied, its
  // rows moved without painting) and the rows above the new one moved back up: those are the
  // ones painted again.
  // The part inside every ancestor (the scroll area's viewport): what is on screen.
  QRect shown = rect();
  QPoint offset;
  for (const QWidget* w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
    offset += w->pos();
    shown &= w->parentWidget()->rect().translated(-offset);
  }
  // The rows on screen, found from their fixed places.
  const int count = static_cast<int>(rows_.size());
  const int first = std::clamp(shown.top() / height, 0, count);
  const int last = std::clamp(shown.bottom() / height + 1, first, count);
  const int above = std::clamp(index, first, last) - first;
  const int below = last - std::clamp(index, first, last);
  if (isVisible() && !shown.isEmpty() && below > above) {
    scroll(0, height);
    for (int i = 0; i < index; ++i) rows_.at(i)->move(0, i * height);
    return;
  }
  for (int i = count - 1; i >= index; --i) rows_.at(i)->move(0, (i + 1) * height);
}

void UserListWidget::paintEvent(QPaintEvent* event) {
  // Opaque, so that a join can scroll it; where no row covers it (only until the layout has
  // placed them) it shows the surface the tab's list container shows.
  QPainter painter(this);
  painter.fillRect(event->rect(), QColor(ColorManager::Instance()->Color(PaletteColor::Surface)));
}

void UserListWidget::Place(UserListItemWidget* row) {
  const int old_index = static_cast<int>(rows_.indexOf(row));
  if (old_index < 0) return;
  rows_.removeAt(old_index);
  const int index = InsertionIndex(row);
  rows_.insert(index, row);
  PlaceRows(std::min(old_index, index));
  unmeasured_.insert(row);
  RequestMeasure();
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
  MakeRoomAt(index);
  rows_.insert(index, row);
  unmeasured_.insert(row);
  row->setGeometry(0, index * UserListItemWidget::kHeight, width(), UserListItemWidget::kHeight);
  // Measured once shown and styled, as a layout of the rows measured them.
  RequestMeasure();
  // Shown with the list, as a row laid out in it was: at the next pass of the event loop.
  if (isVisible()) {
    QMetaObject::invokeMethod(row, [row] {
      if (!(row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide))) row->show();
    }, Qt::QueuedConnection);
  }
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
  const int index = static_cast<int>(rows_.indexOf(row));
  rows_.removeAt(index);
  ForgetMeasure(row);
  row->hide();  // out of the list it would stay drawn where it was until deleted
  row->Dispose();
  PlaceRows(index);
  RequestMeasure();
  if (rows_.isEmpty()) sessionEnding_ = false;
  emit OutRefreshNotificationBadgeSignal();
}

void UserListWidget::EnablePeerIceStatistics(QString session_token, bool enabled) {
  UserListItemWidget* row = FindUser(session_token);
  if (!row) return;
  row->SetPrivilegesEnabled(enabled);
  row->EnableNetworkQuality(enabled);
}

int UserListWidget::NumberOfUsers() { return static_cast<int>(rows_.size()); }

void UserListWidget::AudioInputState(QString session_token, QString state) {
  if (UserListItemWidget* row = FindUser(session_token)) row->SetAudioInputState(state);
}

void UserListWidget::SetOldInputToken(QString session_token) {
  const std::string token = session_token.toStdString();
  for (UserListItemWidget* row : rows_) row->SetOldInputToken(row->SessionToken() == token);
}

void UserListWidget::ChangeInputTokenOwner(QString session_token, bool /*token_moving*/) {
  if (inputMode_ != QLatin1String("token")) return;
  const std::string token = session_token.toStdString();
  for (UserListItemWidget* row : rows_) row->SetInputToken(row->SessionToken() == token);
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
  for (UserListItemWidget* row : rows_) {
    const QString token = QString::fromStdString(row->SessionToken());
    row->SetSharing(presenters_.contains(token), presenters_.value(token, false));
  }
}

Json::Value UserListWidget::UserDescription(const QString& session_token) const {
  UserListItemWidget* row = FindUser(session_token);
  return row ? row->Description() : Json::Value();
}

Json::Value UserListWidget::SoleParticipant() const {
  if (rows_.size() != 1) return Json::Value();
  return RowAt(0)->Description();
}

bool UserListWidget::HasPendingNewcomer(const Json::Value& tabInfo) {
  for (UserListItemWidget* row : rows_) {
    if (row->UpdateTab(tabInfo)) return true;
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
