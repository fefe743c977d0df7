/*
 * Keeps the contacts in one sorted container that owns them and shows them through a fixed pool of
 * row widgets. Messages enter at InMessageContact, go to a handler by their action, and change the
 * list mainly through AddContact, UpdateContact and RemoveContact. Redraws end in SetVisibleRange,
 * which hands the pool's rows to the contacts at the scroll position. Requests from rows and chats
 * leave as JSON signals. The search results are raw pointers to entries of the container, so an
 * entry must leave them before it is destroyed.
 */
#include "gui/contact-list/contact-list-widget.h"

#include <algorithm>

#include <QSpacerItem>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/account-field-patterns.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/chat/contact-chat-widget.h"
#include "gui/contact-list/contact-list-chats.h"
#include "gui/contact-list/contact-list-item-widget.h"
#include "gui/contact-list/share-completion.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/notification-manager.h"

namespace {

// Stands for an absent "contact_group": the contact keeps its group.
const QString kKeepGroup = QStringLiteral("@@@NONE@@@");

QString Text(const JsonMembers& members, const char* name) {
  return members.QStringOf(name);
}

}  // namespace

// The layout holds only the spacer, whose height stands for the whole list, while the rows are
// placed by hand in SetVisibleRange. The chats get a lookup by uid instead of a pointer to an
// entry, because UpdateContact replaces entries.
ContactListWidget::ContactListWidget(QWidget* parent)
    : QWidget(parent),
      layout_(new QVBoxLayout(this)),
      spacer_(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed)),
      chats_(new ContactListChats(this, [this](const QString& uid) { return FindByUid(uid); })) {
  VLOG(kLogVerbose) << "ContactListWidget: create";
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->setAlignment(Qt::AlignTop);
  layout_->addItem(spacer_);
  // Rows share this object and may outlast a single call, so its callback carries only an email
  // and InviteAfterShare looks the contact up again.
  shareCompletion_ = std::make_shared<ShareCompletion>(
      this, [this](const QString& email) { InviteAfterShare(email); });
  connect(chats_, &ContactListChats::OutInviteContactSignal, this,
          &ContactListWidget::OutInviteContact);
  connect(chats_, &ContactListChats::OutNotificationBadgeSignal, this,
          &ContactListWidget::OutNotificationBadge);
}

ContactListWidget::~ContactListWidget() {
  VLOG(kLogVerbose) << "ContactListWidget: destroy";
  // Share switches still running end without an invitation.
  shareCompletion_->Detach();
  DeletePopups();
  chats_->CloseAll();
  for (ContactListItemWidget*& row : rows_) {
    if (!row) continue;
    // Without a parent the row is no longer deleted by the QWidget destructor as a child, which
    // leaves its end to Release().
    row->setParent(nullptr);
    row->Release();
    row = nullptr;
  }
}

// Builds a row the first time its slot is needed and returns the same widget from then on, so the
// signals are connected once per row. The index must lie between 0 and kRowCount - 1; it is not
// checked here, unlike in Row().
ContactListItemWidget* ContactListWidget::MakeRow(int index) {
  ContactListItemWidget*& row = rows_[static_cast<size_t>(index)];
  if (row) return row;
  VLOG(kLogVerbose) << "ContactListWidget: building contact item widget " << index;
  row = new ContactListItemWidget(this);
  connect(row, &ContactListItemWidget::RefreshChatDialogInviteButtonStateSignal, chats_,
          &ContactListChats::RefreshInviteButtons);
  connect(row, &ContactListItemWidget::OutRemoveContactSignal, this,
          &ContactListWidget::OutRemoveContact);
  connect(row, &ContactListItemWidget::OutApprovalContactSignal, this,
          &ContactListWidget::OutApprovalContact);
  connect(row, &ContactListItemWidget::OutInviteContactSignal, this,
          &ContactListWidget::OutInviteContact);
  connect(row, &ContactListItemWidget::OutChatContactSignal, this,
          &ContactListWidget::OutChatContact);
  connect(row, &ContactListItemWidget::OutGetAllSharingInformationSignal, this,
          &ContactListWidget::OutGetAllSharingInformation);
  connect(row, &ContactListItemWidget::OutActiveMicroOfLocalUserSignal, this,
          &ContactListWidget::OutActiveMicroOfLocalUserSignal);
  connect(row, &ContactListItemWidget::SharedMenuCloseSignal, this,
          &ContactListWidget::EnableListUpdate);
  connect(row, &ContactListItemWidget::SelectorWidgetVisibilityChangedSignal, this,
          &ContactListWidget::SelectorWidgetVisibilityChangedSignal);
  connect(row, &ContactListItemWidget::OutSetContactGroupSignal, this,
          &ContactListWidget::OutSetContactGroup);
  connect(row, &ContactListItemWidget::OutClearMissedCallsSignal, this,
          &ContactListWidget::OutClearMissedCalls);
  connect(row, &ContactListItemWidget::OutSaveScreenAreaRectsSignal, this,
          &ContactListWidget::OutSaveScreenAreaRectsSignal);
  connect(this, &ContactListWidget::InAllSharingInformationSignal, row,
          &ContactListItemWidget::InAllSharingInformationSignal);
  connect(row, &ContactListItemWidget::RefreshChatDialogSignal, chats_,
          &ContactListChats::RefreshContact);
  // The setters that pass on the manager, the groups and the width skip slots that are still
  // empty. A row built later therefore has to fetch the current values here, or it would miss
  // them.
  if (sharedResourceManager_) row->SetSharedResourceManager(sharedResourceManager_);
  row->SetShareCompletion(shareCompletion_);
  row->SetGroups(groups_);
  if (rowsFixedWidth_) row->setFixedWidth(kRowWidth);
  row->hide();
  return row;
}

// Empties the list before asking for a new one, so that OnGetList fills an empty list. From this
// call on rows have a fixed width, both those already built and, through rowsFixedWidth_, those
// MakeRow builds later.
void ContactListWidget::Init() {
  VLOG(kLogInfo) << "ContactListWidget: initialization of contact list";
  Clear();
  OutGetListContact();
  chats_->CloseAll();
  rowsFixedWidth_ = true;
  for (ContactListItemWidget* row : rows_) {
    if (row) row->setFixedWidth(kRowWidth);
  }
}

// Unlike Init, requests no new list: it stays empty and marked as not retrieved, so the command
// entry points that check listRetrieved_ do nothing.
void ContactListWidget::Reset() {
  VLOG(kLogInfo) << "ContactListWidget: Done";
  Clear();
  chats_->CloseAll();
}

// Sends two separate messages: one asks for the list, which OnGetList takes in, the other names
// the user's own uid for the bus consumer.
void ContactListWidget::OutGetListContact() {
  Json::Value list(Json::objectValue);
  list["action"] = "get_list";
  emit OutContactMessageSignal(list);
  Json::Value consumer(Json::objectValue);
  consumer["action"] = "init_vertx_bus_consumer";
  consumer["uid"] = ContactListChats::OwnUid().toStdString();
  emit OutContactMessageSignal(consumer);
}

// The search pattern and the contact filter survive, so a list that arrives later is shown through
// them again. The group filter is reset, as its group may not exist in the next list.
void ContactListWidget::Clear() {
  DropShownCall();
  listRetrieved_ = false;
  contacts_.clear();
  groupFilter_.clear();
  RecountGroups();
  // These pointers went stale when contacts_ was cleared. With a search pattern still set, the
  // redraw on the next line would read them.
  searchResults_.clear();
  SetVisibleRange(visibleTop_, visibleBottom_);
  chats_->CloseAll();
}

ContactListItemWidget* ContactListWidget::Row(int index) const {
  if (index < 0 || index >= kRowCount) return nullptr;
  return rows_[static_cast<size_t>(index)];
}

// The height of all contacts that pass the current filter or search, not only of those that have a
// row.
int ContactListWidget::ContentHeight() const { return spacer_->sizeHint().height(); }

const ContactEntry* ContactListWidget::FindByEmail(const QString& email) const {
  return Find(email);
}

// Compares the exact text, including case, and returns null when there is no match. The pointer
// holds only until the entry is taken out: UpdateContact puts a new object in its place, so look
// the contact up again afterwards.
ContactEntry* ContactListWidget::Find(const QString& email) const {
  for (const auto& entry : contacts_) {
    if (entry->email == email) return entry.get();
  }
  return nullptr;
}

ContactEntry* ContactListWidget::FindByUid(const QString& uid) const {
  for (const auto& entry : contacts_) {
    if (entry->uid == uid) return entry.get();
  }
  return nullptr;
}

// Inserts before the first entry that sorts after the new one, so equal entries keep their order
// of arrival. For example, adding a second B to A, B, C places it between B and C. This works only
// while contacts_ is sorted by sorting_.
ContactEntry* ContactListWidget::Insert(std::unique_ptr<ContactEntry> entry) {
  const auto at = std::find_if(contacts_.begin(), contacts_.end(), [&](const auto& other) {
    return ContactEntry::Less(*entry, *other, sorting_);
  });
  return contacts_.insert(at, std::move(entry))->get();
}

// Hands ownership to the caller, so the entry lives on outside the list for as long as it is
// needed. Returns null if the list does not own the entry.
std::unique_ptr<ContactEntry> ContactListWidget::Take(const ContactEntry* entry) {
  const auto at = std::find_if(contacts_.begin(), contacts_.end(),
                               [entry](const auto& other) { return other.get() == entry; });
  if (at == contacts_.end()) return nullptr;
  std::unique_ptr<ContactEntry> taken = std::move(*at);
  contacts_.erase(at);
  // The search results must not keep a pointer to an entry that the caller may destroy.
  searchResults_.erase(std::remove(searchResults_.begin(), searchResults_.end(), entry),
                       searchResults_.end());
  return taken;
}

// An empty group filter lets every group through. Both filters must agree.
bool ContactListWidget::PassesFilters(const ContactEntry& entry) const {
  return (groupFilter_.isEmpty() || groupFilter_ == entry.group) && entry.MatchesFilter(filter_);
}

// Walks through all matching contacts to learn the full height but gives rows only to those from
// the scroll position on, until the pool is used up. The range is stored even while updates are
// off, so EnableListUpdate redraws at the latest position.
void ContactListWidget::SetVisibleRange(int top, int bottom) {
  visibleTop_ = top;
  visibleBottom_ = bottom;
  if (!updatesEnabled_) return;
  const bool searching = !searchPattern_.isEmpty();
  int y = 0;
  int r = 0;
  auto place = [&](const ContactEntry& entry) {
    // Skips contacts that end at or above the top edge. With a top of 2.5 row heights, the first
    // two contacts end at 1 and 2 and are skipped; the third ends at 3 and takes slot 0, placed at
    // 2 and so partly scrolled out.
    if (r < kRowCount && top < y + kRowHeight) {
      ContactListItemWidget* row = MakeRow(r);
      row->SetContact(entry);
      row->move(0, y);
      row->show();
      VLOG(kLogVerbose) << "ContactListWidget: slot " << r << " shows "
                        << entry.email.toStdString();
      ++r;
    }
    // Counts contacts without a row too, so y ends as the height of the whole list.
    y += kRowHeight;
  };
  // Search results are shown without the group and contact filters, so a search finds contacts
  // that the filters hide.
  if (searching) {
    for (const ContactEntry* entry : searchResults_) place(*entry);
  } else {
    for (const auto& entry : contacts_) {
      if (PassesFilters(*entry)) place(*entry);
    }
  }
  // Only the rows left over hide: hiding and showing again every row that stays would cost
  // each refill (a keystroke, a scroll step) as much as showing a new list.
  for (int unused = r; unused < kRowCount; ++unused) {
    if (rows_[unused]) rows_[unused]->hide();
  }
  // Scrolling alone does not change the height, and then the layout is left in peace. When it does
  // change, the layout must be invalidated, since changeSize does not tell it.
  if (spacer_->sizeHint().height() != y) {
    spacer_->changeSize(0, y, QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout_->invalidate();
    setMinimumHeight(y);
  }
  // True only when there are contacts but the filters hide them all. An empty list is reported by
  // ContactListEmptySignal instead.
  if (!searching) emit OutFilteredListEmptySignal(y == 0 && !contacts_.empty());
}

void ContactListWidget::Update() { SetVisibleRange(visibleTop_, visibleBottom_); }

void ContactListWidget::SetGroupFilter(const QString& group) {
  if (group == groupFilter_) return;
  groupFilter_ = group;
  Update();
}

void ContactListWidget::SetFilter(ContactFilter filter) {
  if (filter == filter_) return;
  filter_ = filter;
  Update();
}

// Both containers are sorted again, since Insert and ApplySearch rely on contacts_ being in order
// and a running search shows searchResults_ directly. The stable sort keeps contacts that compare
// equal in their previous order.
void ContactListWidget::SetSorting(ContactSorting sorting) {
  if (sorting == sorting_) return;
  sorting_ = sorting;
  auto less = [sorting](const ContactEntry& a, const ContactEntry& b) {
    return ContactEntry::Less(a, b, sorting);
  };
  std::stable_sort(contacts_.begin(), contacts_.end(),
                   [&](const auto& a, const auto& b) { return less(*a, *b); });
  std::stable_sort(searchResults_.begin(), searchResults_.end(),
                   [&](const ContactEntry* a, const ContactEntry* b) { return less(*a, *b); });
  Update();
}

// Rebuilds the results from scratch, so it must run after each change of the entries during a
// search. With an empty pattern the old results stay but are not read, because SetVisibleRange
// then walks through contacts_.
void ContactListWidget::ApplySearch(const QString& pattern, bool from_search) {
  searchPattern_ = pattern;
  if (pattern.isEmpty()) {
    emit OutInviteContactSignal(false, QString(), from_search);
  } else {
    const bool isEmail = MatchesEmail(pattern);
    const QString folded = ContactEntry::Fold(pattern);
    searchResults_.clear();
    for (const auto& entry : contacts_) {
      // The list is sorted already: appending keeps the order.
      if (entry->MatchesSearch(folded, isEmail)) searchResults_.push_back(entry.get());
    }
    // The first argument of the signal is true only for a pattern that is an email address and
    // matches no contact. A name with matches sends false, and a name without any sends
    // OutNoSearchResultSignal.
    if (isEmail) {
      emit OutInviteContactSignal(searchResults_.empty(), pattern, from_search);
    } else if (!searchResults_.empty()) {
      emit OutInviteContactSignal(false, pattern, from_search);
    } else {
      emit OutNoSearchResultSignal();
    }
  }
  SetVisibleRange(visibleTop_, visibleBottom_);
}

// Contacts without a group are not counted. For groups A, B, A and one empty, the counts are A 2
// and B 1. QMap keeps its keys sorted, so the rows get the names in order, and a group disappears
// with its last contact.
void ContactListWidget::RecountGroups() {
  QMap<QString, int> counts;
  for (const auto& entry : contacts_) {
    if (!entry->group.isEmpty()) ++counts[entry->group];
  }
  groups_ = counts.keys();
  for (ContactListItemWidget* row : rows_) {
    if (row) row->SetGroups(groups_);
  }
  emit OutGroupsChangedSignal(counts);
}

// True for an unread chat as well as for a contact waiting for approval.
bool ContactListWidget::HasPendingApproval(const Json::Value&) const {
  return std::any_of(contacts_.begin(), contacts_.end(), [](const auto& entry) {
    return entry->hasUnreadChat || entry->status == QLatin1String("Approval");
  });
}

void ContactListWidget::SetSharedResourceManager(SharedResourceManager* manager) {
  sharedResourceManager_ = manager;
  chats_->SetSharedResourceManager(manager);
  for (ContactListItemWidget* row : rows_) {
    if (row) row->SetSharedResourceManager(manager);
  }
}

// Users of other connection types are ignored, even if their email matches a contact. The mark
// changes the entry in place, so the order and the search results stay as they are.
void ContactListWidget::OnRemoteUserAdded(const Json::Value& user_description) {
  const JsonMembers user(user_description);
  if (user.String("connection_type", "") != "contact") return;
  ContactEntry* entry = Find(Text(user, "email"));
  if (!entry) return;
  entry->MarkInSession();
  Update();
}

void ContactListWidget::OnRemoteUserRemoved(const Json::Value& user_description) {
  const JsonMembers user(user_description);
  if (user.String("connection_type", "") != "contact") return;
  ContactEntry* entry = Find(Text(user, "email"));
  if (!entry) return;
  entry->ClearInSession();
  Update();
}


// --- adding, updating, removing ---------------------------------------------------------------

void ContactListWidget::AddContact(const QString& status, const QString& email, bool online,
                                   const QString& user_status, const QString& username,
                                   const QString& uid, const QString& group, bool badge) {
  // A known email is ignored, not updated; changes to an existing contact have to go through
  // UpdateContact.
  if (email.isEmpty() || Find(email)) return;
  // An invisible contact is treated as offline throughout the list, whatever the online flag says.
  online = online && user_status != QLatin1String("Invisible");
  auto entry =
      std::make_unique<ContactEntry>(status, email, online, user_status, username, uid, group, 0,
                                     false);
  if (!online && status == QLatin1String("Added")) {
    DropCallFrom(*entry, false);
    entry->hasChatHistory =
        ContactChatWidget::HasLocalHistory(PresenceState::Instance()->Email(), email);
  }
  // Must be read before the insertion, which would make it false in every case.
  const bool wasEmpty = contacts_.empty();
  Insert(std::move(entry));
  RecountGroups();
  // While the first list is being filled, the search waits for OnGetList to run it once at the end
  // instead of once per contact.
  if (listRetrieved_) ApplySearch(searchPattern_, false);
  if (wasEmpty) emit ContactListEmptySignal(false);
  if (badge) emit OutRefreshNotificationBadgeSignal();
  if (online && status == QLatin1String("Added")) {
    chats_->OpenIfPending(uid, email, username, user_status);
  }
}

// Empty arguments keep the stored value, except for the group: there an empty string removes the
// contact from its group, and only kKeepGroup keeps it. A contact that is not in the list is
// ignored.
void ContactListWidget::UpdateContact(QString status, const QString& email, bool online,
                                      QString user_status, QString username, QString uid,
                                      QString group) {
  if (email.isEmpty()) return;
  ContactEntry* entry = Find(email);
  if (!entry) return;
  if (status.isEmpty()) status = entry->status;
  if (user_status.isEmpty()) user_status = entry->PresenceName();
  if (username.isEmpty()) username = entry->username;
  if (uid.isEmpty()) uid = entry->uid;
  if (group == kKeepGroup) group = entry->group;
  online = online && user_status != QLatin1String("Invisible");
  bool hasHistory = entry->hasChatHistory;
  if (!online && status == QLatin1String("Added")) {
    DropCallFrom(*entry, false);
    // Local history is looked up only if none is known yet; once found, it stays recorded.
    if (!hasHistory) {
      hasHistory =
          ContactChatWidget::HasLocalHistory(PresenceState::Instance()->Email(), email);
    }
  }
  // The entry is taken out and built anew because a change of name or status can move it in the
  // sorting. From here on the earlier pointer must not be used to find it in the list.
  std::unique_ptr<ContactEntry> old = Take(entry);
  auto rebuilt = std::make_unique<ContactEntry>(status, email, online, user_status, username, uid,
                                                group, old->missedCalls, hasHistory);
  // The constructor takes the missed calls and the history flag but not the unread chat, which
  // would be lost without this copy.
  rebuilt->CopyUnreadChat(*old);
  Insert(std::move(rebuilt));
  RecountGroups();
  ApplySearch(searchPattern_, false);
  emit OutRefreshNotificationBadgeSignal();
  if (online && status == QLatin1String("Added")) {
    chats_->OpenIfPending(uid, email, username, user_status);
  }
}

// Changes only the local list; the request to the core is sent by OutRemoveContact, and its answer
// leads here through OnRemove.
void ContactListWidget::RemoveContact(const QString& email) {
  if (email.isEmpty()) return;
  ContactEntry* entry = Find(email);
  if (!entry) return;
  chats_->Drop(ContactListChats::KeyWith(entry->uid));
  // Keeps the entry alive until the end of the method, because DropCallFrom still needs it after
  // the list has been redrawn without it.
  const std::unique_ptr<ContactEntry> removed = Take(entry);
  RecountGroups();
  ApplySearch(searchPattern_, false);
  DropCallFrom(*removed, true);
  if (contacts_.empty()) emit ContactListEmptySignal(true);
  emit OutRefreshNotificationBadgeSignal();
}

void ContactListWidget::ShowFailure(const QString& title, const QString& text) {
  // The text carries an address from the server: shown as it is, never as markup.
  ExcludedFromCaptureQMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void ContactListWidget::ShowMainWindow() {
  if (QWidget* top = window()) top->showNormal();
}

void ContactListWidget::NotifyOnline(const QString& email, const QString& username) {
  if (!ConfigManager::Instance()->BoolSetting("misc", "notify_online")) return;
  // The notification can be clicked after the list is gone. QPointer turns null then, and the
  // click does nothing.
  QPointer<ContactListWidget> self(this);
  NotificationManager::Instance()->NotifyIfHiddenWithIcon(
      username, tr("is online"), NotificationManager::AvatarIcon(email, username),
      [self] {
        if (self) self->ShowMainWindow();
      },
      false);
}

// --- the core's answers and events --------------------------------------------------------------

void ContactListWidget::InMessageContact(const Json::Value& message) {
  // Both parts are required: "input" repeats the request with its action, "output" carries the
  // result or the event. An action without an entry in the table below is dropped silently.
  if (!message.isObject() || !message.isMember("input") || !message.isMember("output")) return;
  const Json::Value& input = message["input"];
  const Json::Value& output = message["output"];
  const std::string action = JsonMembers(input).Text("action", "");
  if (action == "event") {
    OnEvent(input, output);
    return;
  }
  static const std::pair<const char*, Handler> kAnswers[] = {
      {"add", &ContactListWidget::OnAdd},
      {"get_list", &ContactListWidget::OnGetList},
      {"remove", &ContactListWidget::OnRemove},
      {"approve", &ContactListWidget::OnApprove},
      {"contact_group", &ContactListWidget::OnContactGroup},
      {"invite_contact", &ContactListWidget::OnInviteContact},
      {"invite_contact_timeout", &ContactListWidget::OnInviteEnded},
      {"invite_contact_remove", &ContactListWidget::OnInviteEnded},
      {"invite_contact_cancel", &ContactListWidget::OnInviteEnded},
      {"invite_contact_not_accepted", &ContactListWidget::OnInviteNotAccepted},
      {"invite_contact_timeout_native_client", &ContactListWidget::OnCallTimeoutNativeClient},
      {"request_swap_session", &ContactListWidget::OnRequestSwapSession},
      {"join_session_request", &ContactListWidget::OnJoinSessionRequest},
      {"invite_contact_error", &ContactListWidget::OnInviteError},
      {"vertx_send_error", &ContactListWidget::OnVertxSendError},
      {"join_session_request_accepted", &ContactListWidget::OnJoinRequestAccepted},
      {"join_session_request_not_accepted", &ContactListWidget::OnJoinRequestNotAccepted},
      {"join_session_request_timeout", &ContactListWidget::OnJoinSessionRequestTimeout},
  };
  for (const auto& [name, handler] : kAnswers) {
    if (action == name) {
      (this->*handler)(input, output);
      return;
    }
  }
}

// The new contact stays "Pending", offline and without a uid until an "added" event brings the
// rest. The email serves as the name if the answer has none.
void ContactListWidget::OnAdd(const Json::Value& input, const Json::Value& output) {
  const JsonMembers in(input), out(output);
  if (out.String("status", "") != "ok") return;  // the invite page tells of failures
  const QString email = Text(in, "email");
  AddContact("Pending", email, false, QString(), out.QStringOf("username", email), QString(),
             QString(), true);
}

// Adds to the list without clearing it, so contacts already present are skipped by AddContact and
// keep their data. Clear has to run first for a fresh start.
void ContactListWidget::OnGetList(const Json::Value&, const Json::Value& output) {
  const JsonMembers out(output);
  if (out.String("status", "") != "ok") {
    ShowFailure(tr("Get list"), tr("Could not get contact list."));
    return;
  }
  const Json::Value& records = out.Array("contacts");
  for (const Json::Value& record : records) {
    const JsonMembers contact(record);
    const QString status = Text(contact, "contact_status");
    const QString email = Text(contact, "email");
    const QString username = Text(contact, "username");
    const QString uid = Text(contact, "uid");
    // Contacts not yet confirmed on both sides are entered as offline and without a group,
    // whatever the record says about them.
    if (status == QLatin1String("Pending") || status == QLatin1String("Approval")) {
      AddContact(status, email, false, QString(), username, uid, QString(), false);
    } else {
      AddContact(status, email, contact.Bool("online", false), Text(contact, "user_status"),
                 username, uid, Text(contact, "contact_group"), false);
    }
  }
  emit ContactListEmptySignal(records.empty());
  emit OutRefreshNotificationBadgeSignal();
  // Set only after the loop, which keeps AddContact from searching for each record. The signal
  // goes out once per retrieval, until Clear resets the flag.
  if (!listRetrieved_) {
    listRetrieved_ = true;
    emit OutContactListRetrievedYetSignal();
  }
  ApplySearch(searchPattern_, false);
}

void ContactListWidget::OnRemove(const Json::Value& input, const Json::Value& output) {
  const JsonMembers in(input), out(output);
  const QString email = Text(in, "email");
  if (out.String("status", "") != "ok") {
    ShowFailure(tr("Remove user"), tr("Could not remove user %1.").arg(email));
    return;
  }
  RemoveContact(email);
}

void ContactListWidget::OnApprove(const Json::Value&, const Json::Value& output) {
  const JsonMembers out(output);
  const QString email = Text(out, "email");
  if (out.String("status", "") != "ok") {
    ShowFailure(tr("Approve contact"), tr("Could not approve contact %1.").arg(email));
    return;
  }
  // The last argument is an empty group, so an approved contact starts without one. An empty name,
  // uid or user status in the answer keeps the stored value.
  UpdateContact("Added", email, out.Bool("online", false), Text(out, "user_status"),
                Text(out, "username"), Text(out, "uid"), QString());
}

void ContactListWidget::OnContactGroup(const Json::Value& input, const Json::Value& output) {
  const JsonMembers in(input), out(output);
  if (out.String("status", "") != "ok") {
    ShowFailure(tr("Contact group"),
                tr("Could not change group contact %1.").arg(Text(in, "email")));
    return;
  }
  UpdateContact(QString(), Text(out, "email"), out.Bool("online", false),
                Text(out, "user_status"), Text(out, "username"), Text(out, "uid"),
                out.QStringOf("contact_group", kKeepGroup));
}

void ContactListWidget::OnVertxSendError(const Json::Value&, const Json::Value&) {
  VLOG(kLogError) << "Contact list: vertx send failed.";
}

void ContactListWidget::OnEvent(const Json::Value&, const Json::Value& output) {
  const JsonMembers out(output);
  const std::string type = out.String("type", "");
  const QString email = Text(out, "email");
  const QString username = Text(out, "username");
  const QString userStatus = Text(out, "user_status");
  const QString uid = Text(out, "uid");
  const bool online = out.Bool("online", false);
  if (type == "approval") {
    AddContact("Approval", email, false, QString(), username, uid, QString(), true);
    emit OutRefreshNotificationBadgeSignal();
    QPointer<ContactListWidget> self(this);
    NotificationManager::Instance()->NotifyIfHiddenWithIcon(
        username, tr("would like to add you to their contact list"),
        NotificationManager::AvatarIcon(email, username),
        [self] {
          if (!self) return;
          self->ShowMainWindow();
          emit self->OutRefreshNotificationBadgeSignal();
        },
        true);
  } else if (type == "added") {
    // The contact is already known if it was pending or waiting for approval here; otherwise it is
    // entered now as a new one.
    if (Find(email)) {
      UpdateContact("Added", email, online, userStatus, username, uid, QString());
    } else {
      AddContact("Added", email, online, userStatus, username, uid, QString(), true);
    }
    if (online) NotifyOnline(email, username);
  } else if (type == "remove") {
    RemoveContact(email);
  } else if (type == "user_connected") {
    UpdateContact(QString(), email, true, userStatus, QString(), QString(), kKeepGroup);
    // The lookup comes after the update, which ignores strangers, so only contacts of the list are
    // announced. Invisible ones are not announced either.
    if (userStatus != QLatin1String("Invisible") && Find(email)) NotifyOnline(email, username);
  } else if (type == "user_disconnected") {
    UpdateContact(QString(), email, false, QString(), QString(), QString(), kKeepGroup);
  } else if (type == "user_status_changed") {
    if (userStatus.isEmpty()) return;
    // A new status implies a connected contact, but with "Invisible" UpdateContact still sets it
    // offline.
    UpdateContact("Added", email, true, userStatus, QString(), QString(), kKeepGroup);
  } else if (type == "username_changed") {
    if (username.isEmpty()) return;
    UpdateContact(QString(), email, true, QString(), username, QString(), kKeepGroup);
  } else if (type == "email_changed") {
    const QString oldEmail = Text(out, "old_email");
    if (oldEmail.isEmpty() || email.isEmpty()) return;
    ContactEntry* entry = Find(oldEmail);
    if (!entry) return;
    // Renames the entry in place instead of rebuilding it, so its uid, unread chat and missed
    // calls stay and pointers in the search results remain valid.
    entry->email = email;
    Update();
  }
}

// --- actions from the rows -----------------------------------------------------------------------

void ContactListWidget::OutApprovalContact(const QString& email) {
  Json::Value data(Json::objectValue);
  data["action"] = "approve";
  data["email"] = email.toStdString();
  emit OutContactMessageSignal(data);
}

// Only asks for the removal. The contact stays visible until the answer reaches OnRemove, so a
// refusal leaves the list unchanged.
void ContactListWidget::OutRemoveContact(const QString& email) {
  Json::Value data(Json::objectValue);
  data["action"] = "remove";
  data["email"] = email.toStdString();
  emit OutContactMessageSignal(data);
}

void ContactListWidget::OutSetContactGroup(const QString& email, const QString& group) {
  // The contact may have been removed since its row was shown; no request is sent for it then.
  if (!Find(email)) return;
  Json::Value data(Json::objectValue);
  data["action"] = "contact_group";
  data["email"] = email.toStdString();
  data["contact_group"] = group.toStdString();
  emit OutContactMessageSignal(data);
}

// The count is kept only in the entry, so no message is sent. With nothing to clear, the redraw is
// spared.
void ContactListWidget::OutClearMissedCalls(const QString& email) {
  ContactEntry* entry = Find(email);
  if (!entry || entry->missedCalls == 0) return;
  VLOG(kLogInfo) << "ContactListWidget: clear missed calls from " << email.toStdString();
  entry->missedCalls = 0;
  Update();
}

// Rows, chats and InviteAfterShare all meet here. The data only names the action and the email;
// the message that is sent is built by the entry itself, and none goes out if it stays null.
void ContactListWidget::OutInviteContact(const Json::Value& data) {
  const JsonMembers request(data);
  const std::string action = request.String("action", "");
  ContactEntry* entry = Find(Text(request, "email"));
  if (entry && action == "invite_contact") {
    Json::Value invitation;
    entry->BuildInviteContact(invitation);
    if (!invitation.isNull()) emit OutInviteContactSignal(invitation);
  } else if (entry && action == "join_session_request") {
    Json::Value join;
    entry->BuildJoinSessionRequest(join);
    if (!join.isNull()) emit OutInviteContactSignal(join);
  }
  // Runs even if nothing was sent, so that updates stopped by OutGetAllSharingInformation do not
  // stay off after an invitation.
  EnableListUpdate();
}

// Called when a share switch has completed. It builds the same request a row would send, so the
// contact is looked up now and a removed one is not invited.
void ContactListWidget::InviteAfterShare(const QString& email) {
  Json::Value data(Json::objectValue);
  data["action"] = "invite_contact";
  data["email"] = email.toStdString();
  OutInviteContact(data);
}

// Stops redraws so that rows keep their contacts and places while sharing information is fetched.
// Updates resume when the share menu closes or a request passes through OutInviteContact.
void ContactListWidget::OutGetAllSharingInformation() {
  updatesEnabled_ = false;
  emit OutGetAllSharingInformationSignal();
}

void ContactListWidget::EnableListUpdate() {
  updatesEnabled_ = true;
  // Catches up on changes to contacts, filters and scroll position made while updates were off.
  SetVisibleRange(visibleTop_, visibleBottom_);
}
