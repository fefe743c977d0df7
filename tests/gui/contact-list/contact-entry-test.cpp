// The contact entry: its relation and presence, the two orders of the list, the filter and the
// two session requests built from it.

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include <QLocale>

#include "gui/app/presence-state.h"
#include "gui/contact-list/contact-entry.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

// Builds contact entries from literal words and checks what they derive, how they sort and filter,
// and which session requests they yield. The table tests walk rows of input and expected result,
// with a trace naming the row that fails. Sorting goes through one helper that reduces the ordered
// entries to their emails, so each email within a list must be unique. The request test also
// depends on the shared presence profile, which has to be filled before an entry builds anything.
// The short builder used by the sort tests derives the uid from the email and leaves missed calls
// at zero unless told otherwise.
ContactEntry Make(const char* status, const char* email, bool online, const char* user_status,
                  const char* name, int missed = 0) {
  return ContactEntry(status, email, online, user_status, name, QString("uid-") + email, "", missed,
                      false);
}

TEST(ContactEntryTest, RelationAndPresenceFollowTheWordsExactly) {
  // Matching is case-sensitive on both words: "added" falls to Other, and "available" gives no
  // presence even with the online flag set. The flag wins over the word the other way too:
  // "InCall" with online false also ends as kUserStatusNone.
  const struct {
    const char* status;
    bool online;
    const char* user_status;
    RelationStatus relation;
    UserStatus presence;
    bool request;
  } rows[] = {
      {"Approval", true, "Available", RelationStatus::Approval, Available, true},
      {"Pending", false, "Available", RelationStatus::Pending, kUserStatusNone, true},
      {"Added", true, "InCall", RelationStatus::Added, InCall, false},
      {"added", true, "Busy", RelationStatus::Other, Busy, false},
      {"Blocked", true, "Away", RelationStatus::Other, Away, false},
      {"Added", true, "Invisible", RelationStatus::Added, Invisible, false},
      {"Added", true, "available", RelationStatus::Added, kUserStatusNone, false},
      {"Added", true, "", RelationStatus::Added, kUserStatusNone, false},
      {"Added", false, "InCall", RelationStatus::Added, kUserStatusNone, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.status) + "/" + row.user_status);
    const ContactEntry entry(row.status, "a@x.io", row.online, row.user_status, "A", "u", "", 0,
                             false);
    EXPECT_EQ(entry.relation, row.relation);
    EXPECT_EQ(entry.presence, row.presence);
    EXPECT_EQ(entry.IsRequest(), row.request);
    // IsOnline follows the derived presence, not the flag passed in: the row "Added", true, "" is
    // expected to be offline because its word names no presence.
    EXPECT_EQ(entry.IsOnline(), row.presence != kUserStatusNone);
    EXPECT_EQ(entry.PresenceName(), UserStatusToString(row.presence));
  }
}

// Takes the entries by value, so the caller's list keeps its input order and can be sorted again
// with another sorting. The stable sort leaves entries that Less holds equal in input order, which
// makes a missing tie-break show up as a wrong sequence.
std::vector<QString> Sorted(std::vector<ContactEntry> entries, ContactSorting sorting) {
  std::stable_sort(entries.begin(), entries.end(), [sorting](const auto& a, const auto& b) {
    return ContactEntry::Less(a, b, sorting);
  });
  std::vector<QString> emails;
  for (const auto& entry : entries) emails.push_back(entry.email);
  return emails;
}

TEST(ContactEntryTest, StatusOrderPutsRequestsThenMissedCallsThenCallsFirst) {
  // Missed calls lift a contact only among those equally online or offline: onmissed@x, though
  // Away, passes the InCall contact, while offmissed@x passes off@x but stays below busy@x. The
  // input lists Zoe before Anna, so their expected order can come only from the name comparison.
  const std::vector<ContactEntry> entries = {
      Make("Added", "off@x", false, "", "Aaron"),
      Make("Added", "offmissed@x", false, "", "Zed", 1),
      Make("Pending", "pending@x", false, "", "Bob"),
      Make("Added", "busy@x", true, "Busy", "Abe"),
      Make("Added", "avail@x", true, "Available", "Zoe"),
      Make("Added", "incall@x", true, "InCall", "Yan"),
      Make("Approval", "approval@x", false, "", "Zack"),
      Make("Added", "onmissed@x", true, "Away", "Xavier", 2),
      Make("Added", "avail2@x", true, "Available", "Anna"),
      Make("Other", "other@x", true, "Available", "alice"),
  };
  // Usernames compare by code units: "Anna" < "Zoe" < "alice".
  const std::vector<QString> expected = {
      "approval@x", "pending@x", "onmissed@x", "incall@x",    "avail2@x",
      "avail@x",    "other@x",   "busy@x",     "offmissed@x", "off@x"};
  EXPECT_EQ(Sorted(entries, ContactSorting::ByStatus), expected);
  // Any value other than alphabetical sorts by status.
  EXPECT_EQ(Sorted(entries, static_cast<ContactSorting>(7)), expected);
}

TEST(ContactEntryTest, AlphabeticalOrderIsLocaleAwareAfterRequestsThenByEmail) {
  // The expected order depends on collation, so the default locale is set before anything is
  // sorted. By code units "Ève" would land after "zoe", since È is U+00C8 and z is U+007A; here it
  // must come before.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // Presence plays no part here: offline Alice precedes Bob, who is in a call. The two Bobs are
  // given with b2@x first, so b1@x leads only if the email breaks the tie. Zack precedes Yann
  // because Approval ranks above Pending before names are compared.
  const std::vector<ContactEntry> entries = {
      Make("Added", "zoe@x", true, "Available", "zoe"),
      Make("Added", "b2@x", false, "", "Bob"),
      Make("Pending", "pending@x", false, "", "Yann"),
      Make("Added", "alice@x", false, "", "Alice"),
      Make("Added", "b1@x", true, "InCall", "Bob"),
      Make("Approval", "approval@x", false, "", "Zack"),
      Make("Added", "eve@x", true, "Busy", "Ève"),
  };
  const std::vector<QString> expected = {"approval@x", "pending@x", "alice@x", "b1@x",
                                         "b2@x",       "eve@x",     "zoe@x"};
  EXPECT_EQ(Sorted(entries, ContactSorting::Alphabetical), expected);
}

TEST(ContactEntryTest, FilterPassesByPresenceOrRequest) {
  // The user status is "Available" in each row, so only the online flag and the relation vary. An
  // online Approval passes both narrower filters, whereas an offline contact of relation Other
  // passes neither.
  const struct {
    const char* status;
    bool online;
    bool all, online_only, pending_only;
  } rows[] = {
      {"Added", true, true, true, false},
      {"Added", false, true, false, false},
      {"Pending", false, true, false, true},
      {"Approval", true, true, true, true},
      {"Other", false, true, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    const ContactEntry entry(row.status, "a@x", row.online, "Available", "A", "u", "", 0, false);
    EXPECT_EQ(entry.MatchesFilter(ContactFilter::All), row.all);
    EXPECT_EQ(entry.MatchesFilter(ContactFilter::OnlineOnly), row.online_only);
    EXPECT_EQ(entry.MatchesFilter(ContactFilter::PendingOnly), row.pending_only);
    // A filter value outside the enumeration lets the entry through, so an unknown setting shows
    // contacts instead of hiding them.
    EXPECT_EQ(entry.MatchesFilter(static_cast<ContactFilter>(9)), true);
  }
}

TEST(ContactEntryTest, RequestsAreBuiltOnlyForContactsThatCanTakeThem) {
  ASSERT_NE(testsupport::OffscreenApp(), nullptr);
  PresenceState* profile = PresenceState::Instance();
  // The builders get no sender or share argument: the sender fields and the share block of the
  // expected JSON come from this profile. Filling it after the loop's calls would leave those
  // fields different from what is compared.
  profile->InConnectionStatus(
      "user_data", Parse(R"({"email":"me@x.io","username":"Me","uid":"u-me"})"));
  profile->SetSharingTitle("Window", Parse(R"({"name":"Editor","id":7})"), "icon-data");
  const Json::Value invite = Parse(R"({"action":"invite_contact","uid":"u1","email":"c@x.io",
      "username":"Cleo","sender_email":"me@x.io","sender_uid":"u-me","sender_username":"Me",
      "share":{"grab_mode":"Window","title":{"name":"Editor","id":7},"icon_sharing":"icon-data"}})");
  const Json::Value join = Parse(R"({"action":"join_session_request","uid":"u1","email":"c@x.io",
      "username":"Cleo","sender_email":"me@x.io","sender_uid":"u-me","sender_username":"Me"})");
  // An entry takes at most one of the two requests. Exactly "Added" and online is needed for both;
  // InCall then allows joining, while Available and Busy allow inviting.
  const struct {
    const char* status;
    bool online;
    const char* user_status;
    bool invites, joins;
  } rows[] = {
      {"Added", true, "Available", true, false},
      {"Added", true, "Busy", true, false},
      {"Added", true, "InCall", false, true},
      {"Added", false, "Available", false, false},
      {"Pending", true, "Available", false, false},
      {"added", true, "Available", false, false},
      {"added", true, "InCall", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.status) + "/" + row.user_status + (row.online ? "/on" : "/off"));
    // A new capture for each row keeps a refusal logged by an earlier row from satisfying the
    // check of a later one.
    testsupport::LogCapture log;
    ContactEntry entry(row.status, "c@x.io", row.online, row.user_status, "Cleo", "u1", "", 0,
                       false);
    // Seeding the output with a string proves that a refusal resets it to null; an untouched value
    // would still read "stale" and fail the comparison.
    Json::Value out = "stale";
    entry.BuildInviteContact(out);
    EXPECT_EQ(out, row.invites ? invite : Json::Value()) << out.toStyledString();
    // Building the invitation also changes the entry: the sent flag is set only when the request
    // was really built, which is why the entry is not const here.
    EXPECT_EQ(entry.invitationSent, row.invites);
    EXPECT_EQ(log.Has("ContactListItemWidget: can not invite the contact", kLogWarning),
              !row.invites);
    // Seeded again because the invite step has just overwritten it, with either the invitation or
    // null.
    out = "stale";
    entry.BuildJoinSessionRequest(out);
    EXPECT_EQ(out, row.joins ? join : Json::Value()) << out.toStyledString();
    EXPECT_EQ(entry.joinRequestSent, row.joins);
    EXPECT_EQ(log.Has("Join session request with contact: failed.", kLogError), !row.joins);
  }
}

TEST(ContactEntryTest, UnreadAndSessionStateMoveAsTheListSays) {
  ContactEntry entry("Added", "c@x", true, "Available", "C", "u", "g", 3, true);
  entry.AddUnreadChat();
  entry.AddUnreadChat();
  EXPECT_TRUE(entry.hasUnreadChat);
  EXPECT_EQ(entry.unreadChatCount, 2);
  // An entry rebuilt for the same contact receives its missed calls through the constructor, but
  // unread chats must be carried over by a separate CopyUnreadChat call. The copy leaves the 3
  // missed calls as they were.
  ContactEntry rebuilt("Added", "c@x", false, "", "C", "u", "g", entry.missedCalls, true);
  rebuilt.CopyUnreadChat(entry);
  EXPECT_EQ(rebuilt.unreadChatCount, 2);
  EXPECT_EQ(rebuilt.missedCalls, 3);
  rebuilt.ClearUnreadChat();
  EXPECT_FALSE(rebuilt.hasUnreadChat);
  EXPECT_EQ(rebuilt.unreadChatCount, 0);
  entry.invitationSent = true;
  // Entering a session ends the waiting invitation, so one call has to change both flags.
  entry.MarkInSession();
  EXPECT_FALSE(entry.invitationSent);
  EXPECT_TRUE(entry.inSession);
  entry.ClearInSession();
  EXPECT_FALSE(entry.inSession);
}

}  // namespace
