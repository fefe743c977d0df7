#pragma once

#include <QString>

#include <json/value.h>

#include "gui/app/user-status.h"

// The order and the filter of the contact list, set from the contacts tab's menu.
enum class ContactSorting : int { ByStatus = 0, Alphabetical = 1 };
enum class ContactFilter : int { All = 0, OnlineOnly = 1, PendingOnly = 2 };

// The relation as the server names it; any other word is a relation of its own kind.
enum class RelationStatus : int { Approval = 0, Pending = 1, Added = 2, Other = 3 };

// The contact list's record of one contact: what the server says of it, plus the small state
// the interface adds (outstanding requests, session membership, unread chat, missed calls).
// Main thread only.
class ContactEntry {
 public:
  ContactEntry(const QString& status, const QString& email, bool online,
               const QString& user_status, const QString& username, const QString& uid,
               const QString& group, int missed_calls, bool has_chat_history);

  bool IsOnline() const { return presence != kUserStatusNone; }
  bool IsRequest() const {
    return relation == RelationStatus::Approval || relation == RelationStatus::Pending;
  }
  // Online, accepted and free to take a call.
  bool IsCallable() const {
    return IsOnline() && status == QLatin1String("Added") && presence != InCall;
  }
  QString PresenceName() const { return UserStatusToString(presence); }

  int StatusSortGroup() const;
  int PresenceRank() const;
  int RequestRank() const;

  static bool LessByStatus(const ContactEntry& a, const ContactEntry& b);
  static bool Less(const ContactEntry& a, const ContactEntry& b, ContactSorting sorting);
  bool MatchesFilter(ContactFilter filter) const;
  // A search: the address, and unless `address_only` the name, contains `folded_pattern`
  // (made by Fold), letter case aside.
  bool MatchesSearch(const QString& folded_pattern, bool address_only) const;
  // Each character case-folded on its own, as a case-blind comparison folds them.
  static QString Fold(const QString& text);

  // The session requests for this contact, or null when it cannot take them (logged).
  void BuildInviteContact(Json::Value& out);
  void BuildJoinSessionRequest(Json::Value& out);

  void AddUnreadChat() {
    hasUnreadChat = true;
    ++unreadChatCount;
  }
  void ClearUnreadChat() {
    hasUnreadChat = false;
    unreadChatCount = 0;
  }
  void CopyUnreadChat(const ContactEntry& other) {
    hasUnreadChat = other.hasUnreadChat;
    unreadChatCount = other.unreadChatCount;
  }
  void MarkInSession() {
    invitationSent = false;
    inSession = true;
  }
  void ClearInSession() { inSession = false; }
  void ClearInvitationSent() { invitationSent = false; }
  void ClearJoinRequestSent() { joinRequestSent = false; }

  QString status;
  RelationStatus relation;
  QString email;
  QString group;
  UserStatus presence;
  QString username;
  QString uid;
  bool invitationSent = false;
  bool joinRequestSent = false;
  bool inSession = false;
  bool hasChatHistory = false;
  bool hasUnreadChat = false;
  int unreadChatCount = 0;
  int missedCalls = 0;

 private:
  // Folded once per text, not at every keystroke over thousands of contacts.
  mutable QString foldedEmailOf_, foldedEmail_;
  mutable QString foldedUsernameOf_, foldedUsername_;

 private:
  // The sender's identity (and for a call the current sharing) from the presence model.
  void FillRequest(const char* action, Json::Value& out) const;
};
