/*
 * Keeps the participant rows in a vertical layout inside a scroll area. That layout is the only
 * record of who is listed: lookups walk it and compare session tokens, and an update whose token
 * has no row changes nothing. A row's place depends on its privilege and name, so a change of
 * either takes the row out and inserts it again. The screen shares are held apart from the rows,
 * so that a row added later still gets its state.
 */
#include "gui/viewer/users-list-widget.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/app/nc-global-data.h"
#include "gui/viewer/users-list-item-widget.h"

NCUsersListWidget::NCUsersListWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "NCUsersListWidget: create";
  container = new QWidget();
  rows = new QVBoxLayout(container);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  rows->setAlignment(Qt::AlignTop);
  scroll_area = new QScrollArea(this);
  scroll_area->setFrameShape(QFrame::NoFrame);
  scroll_area->setWidgetResizable(true);
  scroll_area->setAutoFillBackground(true);
  scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_area->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
  // The layout is already on the container here, as QScrollArea needs it to be before setWidget.
  // The call also makes the scroll area the owner of the container, which was created without a
  // parent.
  scroll_area->setWidget(container);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll_area);
  setProperty("first_show", true);
  ApplyTheme();
}

NCUsersListWidget::~NCUsersListWidget() { VLOG(kLogVerbose) << "NCUsersListWidget: destroy"; }

int NCUsersListWidget::RowCount() const { return rows->count(); }

NCUsersListItemWidget* NCUsersListWidget::RowAt(int index) const {
  QLayoutItem* item = rows->itemAt(index);
  return item ? qobject_cast<NCUsersListItemWidget*>(item->widget()) : nullptr;
}

NCUsersListItemWidget* NCUsersListWidget::FindRow(const QString& session_token) const {
  const std::string token = session_token.toStdString();
  for (int i = 0; i < rows->count(); ++i) {
    NCUsersListItemWidget* row = RowAt(i);
    if (row && row->SessionToken() == token) return row;
  }
  return nullptr;
}

// The row must not be in the layout yet, or it would be compared with itself. Session token "0"
// goes to the top, and the others start below it when it is there. The first loop passes the lower
// ranks, the second the smaller names of the same rank. With the owner, administrator Bob and
// users Ann and Cid listed, a user Bea starts at 1, passes Bob and Ann and gets 3. Among equal
// names the new row comes first.
int NCUsersListWidget::InsertionIndex(const NCUsersListItemWidget* row) const {
  const std::string token = row->SessionToken();
  if (token == "0") return 0;
  const int count = rows->count();
  int index = 0;
  if (count > 0 && RowAt(0) && RowAt(0)->SessionToken() == "0") index = 1;
  const int rank = PrivilegeListRank(row->Privileges());
  const std::string name = row->Username();
  while (index < count && PrivilegeListRank(RowAt(index)->Privileges()) < rank) ++index;
  // std::string compares bytes as unsigned values, so names sort by their UTF-8 bytes.
  while (index < count && PrivilegeListRank(RowAt(index)->Privileges()) == rank &&
         RowAt(index)->Username() < name) {
    ++index;
  }
  return index;
}

void NCUsersListWidget::Insert(NCUsersListItemWidget* row) {
  rows->insertWidget(InsertionIndex(row), row, 0, Qt::AlignTop);
}

// Disconnecting first keeps whatever the row emits while it is disposed of from leaving through
// this list. removeWidget only ends the layout's hold: the row stays a child of the container
// until its deletion.
void NCUsersListWidget::Discard(NCUsersListItemWidget* row) {
  disconnect(row, nullptr, this, nullptr);
  rows->removeWidget(row);
  row->hide();  // out of the layout: it would stay drawn where it was until deleted
  row->Dispose();
}

void NCUsersListWidget::ApplyScreenShare(NCUsersListItemWidget* row) {
  const QString token = QString::fromStdString(row->SessionToken());
  // A token's presence in the map means sharing, its value whether that screen is shown: an entry
  // of false gives SetScreenShare(true, false), no entry gives (false, false).
  row->SetScreenShare(screen_shares.contains(token), screen_shares.value(token, false));
}

void NCUsersListWidget::Initialize() {
  VLOG(kLogInfo) << "NCUsersListWidget: initialization of native users list";
  // takeAt hands over the layout item, which is deleted below. Deleting it leaves its widget
  // alone, so the row has to go through Dispose.
  while (QLayoutItem* item = rows->takeAt(0)) {
    if (auto* row = qobject_cast<NCUsersListItemWidget*>(item->widget())) {
      // Out of the list at once: until its deferred deletion a row left in the column would
      // stay drawn there, and a new session's rows would be shown and laid out among them.
      row->hide();
      row->Dispose();
    }
    delete item;
  }
  setProperty("first_show", true);
}

void NCUsersListWidget::Clear() {
  while (rows->count() > 0) {
    NCUsersListItemWidget* row = RowAt(0);
    if (!row) {
      // An item without a row has to be deleted here, or the count would never reach zero and the
      // loop would not end.
      delete rows->takeAt(0);
      continue;
    }
    Discard(row);
  }
}

void NCUsersListWidget::SetUserList(const Json::Value& data) {
  // The local user is added first and so has a row even when the list leaves them out. If the list
  // names them too, the later description replaces this one. Rows already present are not cleared.
  AddUser(NCGlobalData::Instance()->LocalUser());
  const Json::Value& list = JsonMembers(data).Array("list");
  for (const Json::Value& element : list) {
    if (!element.isObject()) continue;
    AddUser(element);
    if (JsonMembers(element).String("session_token", "") == "0") {
      emit OutSessionOwnerSignal(element);
    }
  }
}

void NCUsersListWidget::AddUser(const Json::Value& description) {
  auto* row = new NCUsersListItemWidget(container);
  // Must precede the search, which needs the token from the description. The new row is not in the
  // layout yet, so FindRow can only meet an older one.
  row->Initialize(description);
  // A participant announced again replaces their row rather than appearing twice.
  if (NCUsersListItemWidget* existing = FindRow(QString::fromStdString(row->SessionToken()))) {
    Discard(existing);
  }
  row->Refresh();
  connect(row, &NCUsersListItemWidget::OutMessageSignal, this, &NCUsersListWidget::OutMessageSignal);
  connect(row, &NCUsersListItemWidget::OutConferenceNetworkQualityRequest, this,
          &NCUsersListWidget::OutConferenceNetworkQualityRequest);
  connect(row, &NCUsersListItemWidget::OutShowScreenSignal, this,
          &NCUsersListWidget::OutShowScreenSignal);
  ApplyScreenShare(row);
  Insert(row);
}

void NCUsersListWidget::RemoveUser(const Json::Value& data) {
  if (NCUsersListItemWidget* row = FindRow(JsonMembers(data).QStringOf("session_token"))) {
    Discard(row);
  }
}

void NCUsersListWidget::ChangeName(const Json::Value& data) {
  NCUsersListItemWidget* row = FindRow(JsonMembers(data).QStringOf("from"));
  if (!row) return;
  row->SetUsername(JsonMembers(data).QStringOf("to"));
  row->Refresh();
  rows->removeWidget(row);
  Insert(row);
}

void NCUsersListWidget::ChangePrivileges(const Json::Value& data) {
  NCUsersListItemWidget* row = FindRow(JsonMembers(data).QStringOf("from"));
  if (!row) return;
  row->SetPrivileges(JsonMembers(data).QStringOf("privileges"));
  // A new privilege for the local user changes whom they outrank, so the other rows are refreshed
  // as well.
  for (int i = 0; i < rows->count(); ++i) {
    if (NCUsersListItemWidget* each = RowAt(i)) each->Refresh();
  }
  rows->removeWidget(row);
  Insert(row);
}

void NCUsersListWidget::SetAudioInputState(const Json::Value& data) {
  NCUsersListItemWidget* row = FindRow(JsonMembers(data).QStringOf("from"));
  if (!row) return;
  row->SetAudioInputState(JsonMembers(data).QStringOf("state"));
  row->Refresh();
}

void NCUsersListWidget::SetOwnAudioInputState(const QString& state) {
  NCUsersListItemWidget* row = FindRow(NCGlobalData::Instance()->SessionToken());
  if (!row) return;
  NCGlobalData::Instance()->SetAudioInputState(state);
  row->SetAudioInputState(state);
  row->Refresh();
}

void NCUsersListWidget::SetOwnWebcamState(const QString& state) {
  NCUsersListItemWidget* row = FindRow(NCGlobalData::Instance()->SessionToken());
  if (!row) return;
  NCGlobalData::Instance()->SetWebcamState(state);
  row->SetWebcamState(state);
  row->Refresh();
}

void NCUsersListWidget::RestartQualityPolling(const QString& session_token) {
  if (NCUsersListItemWidget* row = FindRow(session_token)) row->RestartQualityPolling();
}

void NCUsersListWidget::SetConnectionProblem(const QString& session_token) {
  if (NCUsersListItemWidget* row = FindRow(session_token)) row->SetConnectionProblem();
}

void NCUsersListWidget::SetNetworkQuality(const QString& session_token,
                                          const Json::Value& statistics) {
  if (NCUsersListItemWidget* row = FindRow(session_token)) row->SetNetworkQuality(statistics);
}

void NCUsersListWidget::SetScreenShares(const QMap<QString, bool>& shares) {
  // Replaces the whole map, so a participant missing from the new one no longer counts as sharing.
  // Tokens without a row stay in it until AddUser asks for them.
  screen_shares = shares;
  for (int i = 0; i < rows->count(); ++i) {
    if (NCUsersListItemWidget* row = RowAt(i)) ApplyScreenShare(row);
  }
}

Json::Value NCUsersListWidget::GetUserDescription(const QString& session_token) const {
  NCUsersListItemWidget* row = FindRow(session_token);
  return row ? row->Description() : Json::Value();
}

QStringList NCUsersListWidget::SessionTokens() const {
  QStringList tokens;
  for (int i = 0; i < rows->count(); ++i) {
    if (NCUsersListItemWidget* row = RowAt(i)) tokens << QString::fromStdString(row->SessionToken());
  }
  return tokens;
}

bool NCUsersListWidget::CanActOn(const QString& session_token) const {
  NCUsersListItemWidget* row = FindRow(session_token);
  return row && row->CanActOn();
}

void NCUsersListWidget::ShowUserMenu(const QString& session_token, const QPoint& global) {
  if (!CanActOn(session_token)) return;
  // CanActOn has just found this row, so the second search does not give null.
  FindRow(session_token)->ShowMenuAt(global);
}

void NCUsersListWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  // The leading dot limits the rule to plain QWidget objects, so it does not match the rows, which
  // are of a subclass.
  container->setStyleSheet(colors->ResolveTokens(".QWidget { background-color:@surface; }"));
  scroll_area->setStyleSheet(colors->ResolveTokens(
      " QScrollArea { background-color:@surface; } QScrollBar:vertical { background:@surface; "
      "width:8px; margin:0px; } QScrollBar::handle:vertical { background:@border; "
      "border-radius:4px; min-height:24px; } QScrollBar::add-line:vertical, "
      "QScrollBar::sub-line:vertical { height:0px; } QScrollBar::add-page:vertical, "
      "QScrollBar::sub-page:vertical { background:transparent; }"));
}
