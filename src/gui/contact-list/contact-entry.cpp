/*
 * Turns the server's words about a contact into ranks that order the list, tests that filter and
 * search it, and JSON for session requests. The constructor derives relation and presence once,
 * and the sort and filter methods work from these two instead of the raw strings. Both request
 * builders check the contact first, then let FillRequest write the common fields, and leave a null
 * value when the contact does not qualify.
 */
#include "gui/contact-list/contact-entry.h"

#include "common/foundation/log-message.h"
#include "gui/app/presence-state.h"

namespace {

// The match is exact and case-sensitive. Other is sorted by presence like Added, but IsCallable
// refuses it.
RelationStatus RelationOf(const QString& status) {
  if (status == QLatin1String("Approval")) return RelationStatus::Approval;
  if (status == QLatin1String("Pending")) return RelationStatus::Pending;
  if (status == QLatin1String("Added")) return RelationStatus::Added;
  return RelationStatus::Other;
}

}  // namespace

// An offline contact gets kUserStatusNone whatever user_status says, and IsOnline rests on that.
// Code that assigns status later must set relation too, since sorting reads relation while
// IsCallable reads status.
ContactEntry::ContactEntry(const QString& status_, const QString& email_, bool online,
                           const QString& user_status, const QString& username_,
                           const QString& uid_, const QString& group_, int missed_calls,
                           bool has_chat_history)
    : status(status_),
      relation(RelationOf(status_)),
      email(email_),
      group(group_),
      presence(online ? UserStatusFromString(user_status) : kUserStatusNone),
      username(username_),
      uid(uid_),
      hasChatHistory(has_chat_history),
      missedCalls(missed_calls) {}

// Requests lead whatever their presence. An offline contact with missed calls (4) still comes
// after an online one without (3).
int ContactEntry::StatusSortGroup() const {
  if (relation == RelationStatus::Approval) return 0;
  if (relation == RelationStatus::Pending) return 1;
  if (presence != kUserStatusNone) return missedCalls > 0 ? 2 : 3;
  return missedCalls > 0 ? 4 : 5;
}

int ContactEntry::PresenceRank() const {
  switch (presence) {
    case InCall: return 0;
    case Available: return 1;
    case Busy: return 2;
    case Away: return 3;
    case Invisible: return 4;
    default: return 5;
  }
}

int ContactEntry::RequestRank() const {
  if (relation == RelationStatus::Approval) return 0;
  if (relation == RelationStatus::Pending) return 1;
  return 2;
}

bool ContactEntry::LessByStatus(const ContactEntry& a, const ContactEntry& b) {
  if (a.StatusSortGroup() != b.StatusSortGroup()) return a.StatusSortGroup() < b.StatusSortGroup();
  if (a.PresenceRank() != b.PresenceRank()) return a.PresenceRank() < b.PresenceRank();
  return a.username < b.username;  // UTF-16 code units, case-sensitive
}

// Alphabetical order still puts requests first. The address decides only between names the locale
// holds equal, so that their order is fixed.
bool ContactEntry::Less(const ContactEntry& a, const ContactEntry& b, ContactSorting sorting) {
  if (sorting != ContactSorting::Alphabetical) return LessByStatus(a, b);
  if (a.RequestRank() != b.RequestRank()) return a.RequestRank() < b.RequestRank();
  const int names = QString::localeAwareCompare(a.username, b.username);
  if (names != 0) return names < 0;
  return a.email < b.email;
}

bool ContactEntry::MatchesFilter(ContactFilter filter) const {
  switch (filter) {
    case ContactFilter::OnlineOnly: return presence != kUserStatusNone;
    case ContactFilter::PendingOnly: return IsRequest();
    default: return true;
  }
}

// Folding goes code point by code point, so a surrogate pair is joined first: U+10400 becomes
// U+10428, which its halves alone would not give. An unpaired surrogate is handled as a single
// unit.
QString ContactEntry::Fold(const QString& text) {
  QString folded;
  folded.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar unit = text.at(i);
    if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      const char32_t folds = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, text.at(i + 1)));
      const auto parts = QChar::fromUcs4(folds);
      folded.append(QStringView(parts));
      ++i;
    } else {
      folded.append(unit.toCaseFolded());
    }
  }
  return folded;
}

// The name and address are public fields that can change without notice, so each cached fold keeps
// the text it was made from and is redone when that differs. An empty pattern matches every
// contact.
bool ContactEntry::MatchesSearch(const QString& folded_pattern, bool address_only) const {
  auto folded = [](const QString& text, QString& of, QString& cached) -> const QString& {
    if (of.isNull() || of != text) {
      of = text;
      cached = Fold(text);
    }
    return cached;
  };
  if (folded(email, foldedEmailOf_, foldedEmail_).contains(folded_pattern)) return true;
  return !address_only && folded(username, foldedUsernameOf_, foldedUsername_).contains(folded_pattern);
}

void ContactEntry::FillRequest(const char* action, Json::Value& out) const {
  PresenceState* profile = PresenceState::Instance();
  // Replaces whatever `out` held, so callers add their own fields afterwards.
  out = Json::Value(Json::objectValue);
  out["action"] = action;
  out["uid"] = uid.toStdString();
  out["email"] = email.toStdString();
  out["username"] = username.toStdString();
  out["sender_email"] = profile->Email().toStdString();
  out["sender_uid"] = profile->Uid().toStdString();
  out["sender_username"] = profile->Username().toStdString();
}

void ContactEntry::BuildInviteContact(Json::Value& out) {
  out = Json::Value();
  if (!IsCallable()) {
    VLOG(kLogWarning) << "ContactListItemWidget: can not invite the contact";
    return;
  }
  // Set when the request is built, not when it is delivered; MarkInSession or ClearInvitationSent
  // resets it.
  invitationSent = true;
  FillRequest("invite_contact", out);
  PresenceState* profile = PresenceState::Instance();
  Json::Value share(Json::objectValue);
  share["grab_mode"] = profile->GrabMode().toStdString();
  share["title"] = profile->SharingTitle();
  share["icon_sharing"] = profile->SharingIcon().toStdString();
  out["share"] = share;
}

void ContactEntry::BuildJoinSessionRequest(Json::Value& out) {
  out = Json::Value();
  // Joining needs a contact that is InCall, which IsCallable rules out, so at most one of the two
  // builders accepts a contact in a given state.
  if (!IsOnline() || status != QLatin1String("Added") || presence != InCall) {
    VLOG(kLogError) << "Join session request with contact: failed.";
    return;
  }
  joinRequestSent = true;
  FillRequest("join_session_request", out);
}
