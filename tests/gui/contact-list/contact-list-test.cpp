// The contact list: the pooled rows over the visible extent, the core's answers and events
// applied to the entries, the search, the filters and the list's own contact actions.

#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QRect>
#include <QLocale>
#include <QMessageBox>

#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/contact-list/contact-list-item-widget.h"
#include "gui/contact-list/contact-list-widget.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/message-boxes.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"
#include "support/qt-printers.h"

namespace {

using testsupport::BoxRecorder;
using testsupport::LogCapture;
using testsupport::Parse;
using testsupport::SignalRecorder;

// Drives one ContactListWidget the way the core would: a test feeds it JSON through Feed, then
// reads the result back from three sides. Entries gives the model in list order, ShownRows gives
// the pooled row widgets as they lie on screen, and Recorded gives the signals sent since the last
// read. Recorded empties the recorder as it reads, so tests call it once before a step to drop
// older signals and once after it to compare. The table tests run their steps against one list, so
// the state left by a step is the starting point of the next.
class ContactListTest : public ::testing::Test {
 protected:
  // The application object must exist before a widget is made; if the assertion fails, SetUp
  // returns and gtest skips the test body. The recorder is attached last, so signals sent while
  // the list is built and resized do not show up in the first Recorded.
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    PresenceState::Instance()->InConnectionStatus(
        "user_data", Parse(R"({"email":"me@x.io","username":"Me","uid":"m-own"})"));
    list_ = std::make_unique<ContactListWidget>();
    list_->resize(ContactListWidget::kRowWidth, 800);
    recorder_.RecordEverySignal(list_.get());
  }

  // Parse turns the text into a Json::Value first, so the messages in the tests must be
  // well-formed JSON; odd input is tried through wrong member types, not broken syntax.
  void Feed(const std::string& json) { list_->InMessageContact(Parse(json)); }

  // "email status presence [group]" per entry, in list order.
  QStringList Entries() const {
    // The presence word is left out for an entry that is not online. A contact fed as online but
    // Invisible therefore prints as "bob@x Added", the same as one that is offline.
    QStringList lines;
    for (const auto& entry : list_->Contacts()) {
      QStringList parts = {entry->email, entry->status};
      if (entry->IsOnline()) parts << entry->PresenceName();
      if (!entry->group.isEmpty()) parts << "[" + entry->group + "]";
      lines << parts.join(' ');
    }
    return lines;
  }

  // The signals recorded since the last call, without the chatter of every layout.
  QStringList Recorded() {
    // The lines are copied before the recorder is cleared, so a second call with nothing in
    // between returns an empty list.
    QStringList lines = recorder_.Lines();
    recorder_.Clear();
    // The last prefix drops the search signal for an empty text and nothing else:
    // OutInviteContact(false,"ROB",true) and the invitations that carry a JSON object pass
    // through. A test that needs OutFilteredListEmpty has to read recorder_ directly.
    lines.removeIf([](const QString& line) {
      return line.startsWith("OutFilteredListEmpty(") || line.startsWith("OutGroupsChanged(") ||
             line.startsWith("OutInviteContact(false,\"\"");
    });
    return lines;
  }

  // The e-mail shown by each visible row, top to bottom.
  QStringList ShownRows() const {
    // Pool order need not be screen order, so the rows are collected with their y and sorted by
    // it. Slots without a widget yet and hidden rows are skipped, as they show no contact.
    std::vector<std::pair<int, QString>> shown;
    for (int r = 0; r < ContactListWidget::kRowCount; ++r) {
      ContactListItemWidget* row = list_->Row(r);
      if (row && !row->isHidden()) shown.push_back({row->y(), row->Email()});
    }
    std::sort(shown.begin(), shown.end());
    QStringList emails;
    for (const auto& [y, email] : shown) emails << email;
    return emails;
  }

  // Members are destroyed in reverse order, so the list goes first and the recorder is still there
  // for signals sent during its destruction. Keep the recorder declared above the list.
  SignalRecorder recorder_;
  std::unique_ptr<ContactListWidget> list_;
};

// Builds one contact as get_list delivers it. The uid is derived from the address, so on@x gets
// u-on@x, which is what the expected invitations contain. A contact without a group still carries
// contact_group, as an empty string.
std::string ListRecord(const QString& status, const QString& email, bool online,
                   const QString& user_status, const QString& name, const QString& group = {}) {
  Json::Value record(Json::objectValue);
  record["contact_status"] = status.toStdString();
  record["email"] = email.toStdString();
  // Distinct addresses give distinct uids, so an invitation built from the wrong entry would show
  // in the uid as well as in the address.
  record["uid"] = ("u-" + email).toStdString();
  record["username"] = name.toStdString();
  record["online"] = online;
  record["user_status"] = user_status.toStdString();
  record["contact_group"] = group.toStdString();
  return record.toStyledString();
}

// Wraps records into a successful get_list answer. They are already serialized, so they are joined
// as text with a comma before each one but the first; no records gives an empty contacts array.
std::string GetList(const std::vector<std::string>& records) {
  std::string list = R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[)";
  for (size_t i = 0; i < records.size(); ++i) list += (i ? "," : "") + records[i];
  return list + "]}}";
}

// With rows 55 pixels high, the top at 600 falls inside entry 10, which spans 550 to 605. The pool
// of 15 rows therefore starts at y 550 and shows entries 10 to 24, the 11th to the 25th. The
// content is 40 * 55 = 2200 pixels high whatever part is visible.
TEST_F(ContactListTest, FortyContactsAtVisibleTop600ShowEntries11To25) {
  std::vector<std::string> records;
  for (int i = 0; i < 40; ++i) {
    // Two digits make text order equal number order, c02 before c10. Without the padding, sorting
    // by name would put "Name 10" before "Name 2" and the expected rows would not be a plain run
    // of numbers.
    const QString n = QString::number(i).rightJustified(2, '0');
    records.push_back(ListRecord("Added", "c" + n + "@x.io", true, "Available", "Name " + n));
  }
  // Opened before the list is fed, so the slot lines written by the layout are captured.
  LogCapture log;
  Feed(GetList(records));
  // The range is given in content coordinates, as top and bottom, not top and height.
  list_->SetVisibleRange(600, 1000);
  QStringList expected;
  for (int i = 10; i < 25; ++i) {
    expected << "c" + QString::number(i).rightJustified(2, '0') + "@x.io";
  }
  EXPECT_EQ(ShownRows(), expected);
  EXPECT_EQ(list_->ContentHeight(), 2200);
  EXPECT_EQ(list_->minimumHeight(), 2200);
  int slot = 0;
  for (int r = 0; r < ContactListWidget::kRowCount; ++r) {
    ContactListItemWidget* row = list_->Row(r);
    // Slot r sits at the place of entry 10 + r, so slot 0 is at 550 and slot 14 at 1320. Row is
    // used without a null check because 40 contacts fill the whole pool.
    EXPECT_EQ(row->y(), 550 + 55 * r);
  }
  EXPECT_TRUE(log.Has("ContactListWidget: slot 0 shows c10@x.io", kLogVerbose));
  EXPECT_TRUE(log.Has("ContactListWidget: slot 14 shows c24@x.io", kLogVerbose));
  (void)slot;
  // Looks for two signals among the others instead of comparing the sequence; the full order is
  // checked in AnswersAndEventsChangeEntriesAndTellTheTab.
  const QStringList signals_ = Recorded();
  EXPECT_TRUE(signals_.contains("ContactListEmpty(false)"));
  EXPECT_TRUE(signals_.contains("OutContactListRetrievedYet()"));
}

// The pool's rows are made as contacts first need them: none for an empty list, one per shown
// contact, never more than the pool; a row made after Init takes the rows' fixed width.
TEST_F(ContactListTest, RowsAreMadeAsContactsFirstNeedThem) {
  // Row returns null for a slot whose widget has not been made, so counting the non-null slots
  // gives the number of widgets created so far, hidden ones included.
  auto made = [this] {
    int count = 0;
    for (int r = 0; r < ContactListWidget::kRowCount; ++r) count += list_->Row(r) != nullptr;
    return count;
  };
  // Init comes before any contact, so the rows made later have to get their width on creation and
  // not from Init.
  list_->Init();
  list_->SetVisibleRange(0, 800);
  EXPECT_EQ(made(), 0);
  Feed(GetList({ListRecord("Added", "ann@x", true, "Available", "Ann"),
                ListRecord("Added", "bob@x", true, "Available", "Bob"),
                ListRecord("Added", "off@x", false, "", "Off")}));
  list_->SetVisibleRange(0, 800);
  EXPECT_EQ(ShownRows(), (QStringList{"ann@x", "bob@x", "off@x"}));
  EXPECT_EQ(made(), 3);
  for (int r = 0; r < 3; ++r) {
    // Equal minimum and maximum width is how Qt holds a widget at a fixed width.
    EXPECT_EQ(list_->Row(r)->minimumWidth(), ContactListWidget::kRowWidth);
    EXPECT_EQ(list_->Row(r)->maximumWidth(), ContactListWidget::kRowWidth);
  }
  // One match leaves one row visible, but the count stays at three: surplus rows are hidden and
  // kept for reuse, not deleted.
  list_->InSearchContact("Bob");
  EXPECT_EQ(ShownRows(), QStringList{"bob@x"});
  EXPECT_EQ(made(), 3);

  std::vector<std::string> records;
  for (int i = 0; i < 40; ++i) {
    records.push_back(ListRecord("Added", "c" + QString::number(i) + "@x.io", true, "Available",
                             "Name " + QString::number(i)));
  }
  // The search text outlives a new list, so it is cleared first; with "Bob" still set, none of the
  // new contacts would match.
  list_->InSearchContact("");
  // A later list adds to the entries already there, so the list now holds 43 contacts, well above
  // the 15 rows of the pool.
  Feed(GetList(records));
  list_->SetVisibleRange(600, 1000);
  EXPECT_EQ(ShownRows().size(), ContactListWidget::kRowCount);
  EXPECT_EQ(made(), ContactListWidget::kRowCount);
}

TEST_F(ContactListTest, AnswersAndEventsChangeEntriesAndTellTheTab) {
  ConfigManager::Instance();
  bool plain = true;
  // The callback looks at the active modal widget, so it has to run while the box is still open.
  // It notes whether that box shows its text as plain text, which the recorded title and text
  // alone cannot tell.
  BoxRecorder boxes([&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    plain = box && box->textFormat() == Qt::PlainText;
  });
  const std::string ok = R"("status":"ok")";
  // The steps run in order on one list, so each expected state includes the effect of the steps
  // before it. For example dan@x arrives with the second list, is renamed zed@x by email_changed
  // and stays zed@x to the end. Inserting, removing or moving a step changes what the later ones
  // must expect.
  const struct {
    const char* step;
    // An answer repeats its request in input and carries the result in output. An event has the
    // action "event" and names its kind in output.type, so both can bring the same output members
    // by different routes.
    std::string message;
    // Order is part of the check: Approval first, then Pending, then contacts shown as online,
    // then the rest. Presence ranks the online ones, so once approved app@x moves from the top to
    // behind dan@x, Away after Busy. A changed address keeps its place: zed@x stays where dan@x
    // was.
    QStringList entries;
    // The exact sequence left after Recorded has filtered it, repeats included: the approval event
    // refreshes the badge twice. A rejected or ignored message must send nothing. The trailing
    // underscore keeps the name clear of Qt's signals macro.
    QStringList signals_;
    // Empty means that no box may appear. A trailing " (plain)" is a marker for the loop below and
    // not part of the text; it asks for the box's text format to be checked too.
    QString box;  // title/text of a failure box
  } rows[] = {
      {"list",
       GetList({ListRecord("Added", "ann@x", true, "Available", "Ann", "Team"),
                ListRecord("Pending", "pen@x", true, "Available", "Pen", "Team"),
                ListRecord("Approval", "app@x", false, "", "App"),
                ListRecord("Added", "bob@x", true, "Invisible", "Bob"),
                ListRecord("Added", "cat@x", false, "Busy", "Cat", "Team")}),
       {"app@x Approval", "pen@x Pending", "ann@x Added Available [Team]", "bob@x Added",
        "cat@x Added [Team]"},
       {"ContactListEmpty(false)", "ContactListEmpty(false)", "OutRefreshNotificationBadge()",
        "OutContactListRetrievedYet()"},
       {}},
      {"second list adds only new",
       GetList({ListRecord("Added", "ann@x", false, "", "Renamed"),
                ListRecord("Added", "dan@x", true, "Busy", "Dan")}),
       {"app@x Approval", "pen@x Pending", "ann@x Added Available [Team]", "dan@x Added Busy",
        "bob@x Added", "cat@x Added [Team]"},
       {"ContactListEmpty(false)", "OutRefreshNotificationBadge()"},
       {}},
      {"failed list", R"({"input":{"action":"get_list"},"output":{"status":"error"}})",
       {"app@x Approval", "pen@x Pending", "ann@x Added Available [Team]", "dan@x Added Busy",
        "bob@x Added", "cat@x Added [Team]"},
       {},
       "Get list/Could not get contact list."},
      {"user_status_changed turns Pending into Added",
       R"({"input":{"action":"event"},"output":{"type":"user_status_changed","email":"pen@x","user_status":"InCall"}})",
       {"app@x Approval", "pen@x Added InCall", "ann@x Added Available [Team]", "dan@x Added Busy",
        "bob@x Added", "cat@x Added [Team]"},
       {"OutRefreshNotificationBadge()"},
       {}},
      {"user_connected invisible stays offline",
       R"({"input":{"action":"event"},"output":{"type":"user_connected","email":"cat@x","user_status":"Invisible","username":"Cat"}})",
       {"app@x Approval", "pen@x Added InCall", "ann@x Added Available [Team]", "dan@x Added Busy",
        "bob@x Added", "cat@x Added [Team]"},
       {"OutRefreshNotificationBadge()"},
       {}},
      {"user_disconnected",
       R"({"input":{"action":"event"},"output":{"type":"user_disconnected","email":"ann@x"}})",
       {"app@x Approval", "pen@x Added InCall", "dan@x Added Busy", "ann@x Added [Team]",
        "bob@x Added", "cat@x Added [Team]"},
       {"OutRefreshNotificationBadge()"},
       {}},
      {"approve answer",
       R"({"input":{"action":"approve"},"output":{"status":"ok","email":"app@x","uid":"u-app","username":"App","user_status":"Away","online":true}})",
       {"pen@x Added InCall", "dan@x Added Busy", "app@x Added Away", "ann@x Added [Team]",
        "bob@x Added", "cat@x Added [Team]"},
       {"OutRefreshNotificationBadge()"},
       {}},
      {"approval event, the same output as the approve answer",
       R"({"input":{"action":"event"},"output":{"type":"approval","status":"ok","email":"new@x","uid":"u-new","username":"New"}})",
       {"new@x Approval", "pen@x Added InCall", "dan@x Added Busy", "app@x Added Away",
        "ann@x Added [Team]", "bob@x Added", "cat@x Added [Team]"},
       {"OutRefreshNotificationBadge()", "OutRefreshNotificationBadge()"},
       {}},
      {"group answer without a group keeps it",
       R"({"input":{"action":"contact_group","email":"ann@x"},"output":{"status":"ok","email":"ann@x","online":false}})",
       {"new@x Approval", "pen@x Added InCall", "dan@x Added Busy", "app@x Added Away",
        "ann@x Added [Team]", "bob@x Added", "cat@x Added [Team]"},
       {"OutRefreshNotificationBadge()"},
       {}},
      {"group answer with an empty group removes it",
       R"({"input":{"action":"contact_group","email":"ann@x"},"output":{"status":"ok","email":"ann@x","contact_group":""}})",
       {"new@x Approval", "pen@x Added InCall", "dan@x Added Busy", "app@x Added Away",
        "ann@x Added", "bob@x Added", "cat@x Added [Team]"},
       {"OutRefreshNotificationBadge()"},
       {}},
      {"group answer without status fails",
       R"({"input":{"action":"contact_group","email":"ann@x"},"output":{"email":"ann@x","contact_group":"X"}})",
       {"new@x Approval", "pen@x Added InCall", "dan@x Added Busy", "app@x Added Away",
        "ann@x Added", "bob@x Added", "cat@x Added [Team]"},
       {},
       "Contact group/Could not change group contact ann@x."},
      {"email_changed moves the address, no re-sort",
       R"({"input":{"action":"event"},"output":{"type":"email_changed","email":"zed@x","old_email":"dan@x"}})",
       {"new@x Approval", "pen@x Added InCall", "zed@x Added Busy", "app@x Added Away",
        "ann@x Added", "bob@x Added", "cat@x Added [Team]"},
       {},
       {}},
      {"remove answer failing",
       R"({"input":{"action":"remove","email":"bob@x"},"output":{"status":"no"}})",
       {"new@x Approval", "pen@x Added InCall", "zed@x Added Busy", "app@x Added Away",
        "ann@x Added", "bob@x Added", "cat@x Added [Team]"},
       {},
       "Remove user/Could not remove user bob@x."},
      {"a failure names an address with markup as text",
       R"({"input":{"action":"remove","email":"<b>bob</b>@x"},"output":{"status":"no"}})",
       {"new@x Approval", "pen@x Added InCall", "zed@x Added Busy", "app@x Added Away",
        "ann@x Added", "bob@x Added", "cat@x Added [Team]"},
       {},
       "Remove user/Could not remove user <b>bob</b>@x. (plain)"},
      {"remove event",
       R"({"input":{"action":"event"},"output":{"type":"remove","email":"bob@x"}})",
       {"new@x Approval", "pen@x Added InCall", "zed@x Added Busy", "app@x Added Away",
        "ann@x Added", "cat@x Added [Team]"},
       {"OutRefreshNotificationBadge()"},
       {}},
      {"add answer",
       R"({"input":{"action":"add","email":"add@x"},"output":{"status":"ok"}})",
       {"new@x Approval", "add@x Pending", "pen@x Added InCall", "zed@x Added Busy",
        "app@x Added Away", "ann@x Added", "cat@x Added [Team]"},
       {"OutRefreshNotificationBadge()"},
       {}},
      {"events of strangers and unknown names change nothing",
       R"({"input":{"action":"event"},"output":{"type":"user_connected","email":"who@x","user_status":"Busy"}})",
       {"new@x Approval", "add@x Pending", "pen@x Added InCall", "zed@x Added Busy",
        "app@x Added Away", "ann@x Added", "cat@x Added [Team]"},
       {},
       {}},
      {"vertx_send_error only logs", R"({"input":{"action":"vertx_send_error"},"output":{}})",
       {"new@x Approval", "add@x Pending", "pen@x Added InCall", "zed@x Added Busy",
        "app@x Added Away", "ann@x Added", "cat@x Added [Team]"},
       {},
       {}},
      {"no output", R"({"input":{"action":"remove","email":"ann@x"}})",
       {"new@x Approval", "add@x Pending", "pen@x Added InCall", "zed@x Added Busy",
        "app@x Added Away", "ann@x Added", "cat@x Added [Team]"},
       {},
       {}},
      {"members of other types read as absent",
       R"({"input":{"action":"event"},"output":{"type":"remove","email":["ann@x"]}})",
       {"new@x Approval", "add@x Pending", "pen@x Added InCall", "zed@x Added Busy",
        "app@x Added Away", "ann@x Added", "cat@x Added [Team]"},
       {},
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    boxes.Clear();
    // Drops whatever is left from before the step, so the comparison below sees the signals of
    // this message alone.
    Recorded();
    Feed(row.message);
    EXPECT_EQ(Entries(), row.entries);
    EXPECT_EQ(Recorded(), row.signals_);
    QString box;
    // Boxes are joined without a separator, so a second, unexpected box makes the text differ
    // instead of going unnoticed.
    for (const auto& shown : boxes.Boxes()) box += shown.title + "/" + shown.text;
    if (row.box.endsWith(" (plain)")) {
      // The marker " (plain)" is 8 characters long with its leading space; cutting it off leaves
      // the title and text the box should have had.
      EXPECT_EQ(box, row.box.chopped(8));
      EXPECT_TRUE(plain);
    } else {
      EXPECT_EQ(box, row.box);
    }
  }
}

TEST_F(ContactListTest, SearchFindsByAddressOrNameAndAsksForTheInvitePage) {
  Feed(GetList({ListRecord("Added", "alice@corp.io", true, "Available", "Alice"),
                ListRecord("Added", "bob@corp.io", false, "", "Robert"),
                ListRecord("Pending", "carl@home.io", false, "", "Carl")}));
  // 600 pixels hold ten rows of 55, so the three contacts fit and ShownRows gives the whole search
  // result.
  list_->SetVisibleRange(0, 600);
  const struct {
    const char* pattern;
    QStringList rows;
    // The last row expects nothing because Recorded drops the search signal for an empty text, not
    // because clearing the search must be silent.
    QStringList signals_;
  } rows[] = {
      {"ROB", {"bob@corp.io"}, {R"(OutInviteContact(false,"ROB",true))"}},
      {"CORP", {"alice@corp.io", "bob@corp.io"}, {R"(OutInviteContact(false,"CORP",true))"}},
      {"zzz", {}, {"OutNoSearchResult()"}},
      {"new@corp.io", {}, {R"(OutInviteContact(true,"new@corp.io",true))"}},
      {"ALICE@corp.io", {"alice@corp.io"}, {R"(OutInviteContact(false,"ALICE@corp.io",true))"}},
      // An address searches addresses only: "Carl" is a name, not part of an address here.
      {"", {"carl@home.io", "alice@corp.io", "bob@corp.io"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    Recorded();
    list_->InSearchContact(row.pattern);
    EXPECT_EQ(ShownRows(), row.rows);
    EXPECT_EQ(Recorded(), row.signals_);
  }
}

// Letter case never matters, in any script; a name is searched unless the text is an address.
// Typed a key at a time and erased again, each step finds what it found typed at once.
TEST_F(ContactListTest, SearchIgnoresLetterCaseInAnyScript) {
  // The names cover accented Latin, Greek, a sharp s and a Deseret letter. That last one lies
  // outside the Basic Multilingual Plane and takes two UTF-16 units in a QString, so folding one
  // unit at a time would miss its other case.
  Feed(GetList({ListRecord("Added", "Elodie.Roux@corp.io", true, "Available", "\u00c9lodie Roux"),
                ListRecord("Added", "ozgur@corp.io", true, "Busy", "\u00d6zg\u00fcr \u015eahin"),
                ListRecord("Added", "kyr@corp.io", false, "", "\u039a\u03cd\u03c1\u03bf\u03c2"),
                ListRecord("Added", "max@home.io", false, "", "Max Stra\u00dfe"),
                ListRecord("Added", "deseret@home.io", false, "", "\U00010400ab")}));
  list_->SetVisibleRange(0, 600);
  // A \U escape takes exactly eight hex digits, so the AB after \U00010428 are two letters of the
  // pattern. It has to match \U00010400 followed by "ab", which is the same Deseret letter in its
  // other case.
  const struct {
    const char* pattern;
    QStringList rows;
  } kRows[] = {
      {"\u00e9LODIE", {"Elodie.Roux@corp.io"}},
      {"elodie.roux@CORP.IO", {"Elodie.Roux@corp.io"}},
      {"\u00f6ZG\u00dcR", {"ozgur@corp.io"}},
      {"\u015fah", {"ozgur@corp.io"}},
      {"\u03ba\u03cd\u03a1", {"kyr@corp.io"}},
      {"STRA\u00df", {"max@home.io"}},
      // A letter that folds to two is not one of them.
      {"strass", {}},
      {"\U00010428AB", {"deseret@home.io"}},
      {"CORP", {"Elodie.Roux@corp.io", "kyr@corp.io", "ozgur@corp.io"}},
      {"o", {"Elodie.Roux@corp.io", "deseret@home.io", "kyr@corp.io", "max@home.io", "ozgur@corp.io"}},
      // An address searches addresses only.
      {"\u00e9lodie@corp.io", {}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.pattern);
    // Which contacts are found (their order is the list's).
    auto found = [&] {
      // Sorting takes the list's own order, which depends on presence, out of the comparison.
      QStringList rows = ShownRows();
      rows.sort();
      return rows;
    };
    list_->InSearchContact(QString::fromUtf8(row.pattern));
    EXPECT_EQ(found(), row.rows);
    const QString pattern = QString::fromUtf8(row.pattern);
    // The first turn cuts the full text down to one unit, which must widen the result again; the
    // later ones narrow it step by step. left counts UTF-16 units, so for the Deseret pattern the
    // first step is half a letter, and the search has to get through that and still end with the
    // right match.
    for (qsizetype n = 1; n <= pattern.size(); ++n) list_->InSearchContact(pattern.left(n));
    EXPECT_EQ(found(), row.rows);
  }
}

TEST_F(ContactListTest, FiltersAndSortingChooseTheRows) {
  // Pins the default locale so that an order taken from it does not depend on the machine. The
  // setting is process-wide and stays in force for tests that run later in the same process.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Feed(GetList({ListRecord("Added", "zoe@x", true, "Busy", "Zoe", "Work"),
                ListRecord("Added", "amy@x", false, "", "Amy", "Home"),
                ListRecord("Pending", "pam@x", false, "", "Pam"),
                ListRecord("Added", "ida@x", true, "InCall", "Ida", "Work")}));
  list_->SetVisibleRange(0, 600);
  // Filter, group and sorting carry over from step to step. "online in Home" is empty because Amy,
  // the one contact in Home, is offline; the next step changes just the filter, and Amy appears
  // while the group stays Home.
  const struct {
    const char* step;
    std::function<void()> change;
    QStringList rows;
    bool filteredEmpty;
  } rows[] = {
      {"all", [&] { list_->Update(); }, {"pam@x", "ida@x", "zoe@x", "amy@x"}, false},
      {"online", [&] { list_->SetFilter(ContactFilter::OnlineOnly); }, {"ida@x", "zoe@x"}, false},
      {"online in Home", [&] { list_->SetGroupFilter("Home"); }, {}, true},
      {"all in Home", [&] { list_->SetFilter(ContactFilter::All); }, {"amy@x"}, false},
      {"pending in all groups",
       [&] {
         // The group is cleared as well because Pam has none and would stay hidden under Home. The
         // two calls may each lay out the list, so the state in between can send signals of its
         // own.
         list_->SetGroupFilter("");
         list_->SetFilter(ContactFilter::PendingOnly);
       },
       {"pam@x"},
       false},
      {"alphabetical",
       [&] {
         // By default Ida and Zoe stand before Amy because they are online. Alphabetical order
         // drops that rule and gives Amy, Ida, Zoe, while the pending Pam keeps her place at the
         // top.
         list_->SetFilter(ContactFilter::All);
         list_->SetSorting(ContactSorting::Alphabetical);
       },
       {"pam@x", "amy@x", "ida@x", "zoe@x"},
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    // The recorder is used directly here because Recorded would strip the very signal this test
    // looks for.
    recorder_.Clear();
    row.change();
    EXPECT_EQ(ShownRows(), row.rows);
    QStringList empties = recorder_.Lines().filter("OutFilteredListEmpty(");
    // Fatal on purpose: last() must not be called on an empty list.
    ASSERT_FALSE(empties.isEmpty());
    // A step may lay out the list more than once, so the last signal counts, the one that
    // describes the final state.
    EXPECT_EQ(empties.last(),
              QString("OutFilteredListEmpty(%1)").arg(row.filteredEmpty ? "true" : "false"));
  }
  // An empty list is not a filtered-out one.
  list_->Reset();
  // The filter stays set so that an empty result could be mistaken for a filtered one. Clearing
  // the recorder after it leaves the single signal of Update to compare.
  list_->SetFilter(ContactFilter::OnlineOnly);
  recorder_.Clear();
  list_->Update();
  EXPECT_EQ(recorder_.Lines().filter("OutFilteredListEmpty("),
            QStringList{"OutFilteredListEmpty(false)"});
}

TEST_F(ContactListTest, RowActionsBecomeContactActions) {
  // Supplies the share member of the invitation: "screen" comes back as grab_mode and "Screen 1"
  // as title. A join request carries no share.
  PresenceState::Instance()->SetSharingTitle("screen", Json::Value("Screen 1"), "");
  Feed(GetList({ListRecord("Added", "on@x", true, "Available", "On"),
                ListRecord("Added", "call@x", true, "InCall", "Caller"),
                ListRecord("Added", "off@x", false, "", "Off")}));
  list_->Init();  // asks again and starts from an empty list
  EXPECT_EQ(Recorded().filter("OutContactMessage("),
            (QStringList{R"(OutContactMessage({"action":"get_list"}))",
                         R"(OutContactMessage({"action":"init_vertx_bus_consumer","uid":"m-own"}))"}));
  // Init has emptied the list, so the contacts are fed a second time; without them, each action
  // below would concern a stranger and send nothing.
  Feed(GetList({ListRecord("Added", "on@x", true, "Available", "On"),
                ListRecord("Added", "call@x", true, "InCall", "Caller"),
                ListRecord("Added", "off@x", false, "", "Off")}));
  Recorded();
  // The argument names just an action and an address; the rest of the message is filled in from
  // the entry and from the own presence state. An invitation is refused for a contact in a call or
  // not in the list, and a join request for one that is offline. A refusal sends no signal.
  const struct {
    const char* slot;
    Json::Value argument;
    QStringList out;
  } rows[] = {
      {"OutInviteContact", Parse(R"({"action":"invite_contact","email":"on@x"})"),
       {R"(OutInviteContact({"action":"invite_contact","email":"on@x","sender_email":"me@x.io","sender_uid":"m-own","sender_username":"Me","share":{"grab_mode":"screen","icon_sharing":"","title":"Screen 1"},"uid":"u-on@x","username":"On"}))"}},
      {"OutInviteContact", Parse(R"({"action":"invite_contact","email":"call@x"})"), {}},
      {"OutInviteContact", Parse(R"({"action":"invite_contact","email":"who@x"})"), {}},
      {"OutInviteContact", Parse(R"({"action":"join_session_request","email":"call@x"})"),
       {R"(OutInviteContact({"action":"join_session_request","email":"call@x","sender_email":"me@x.io","sender_uid":"m-own","sender_username":"Me","uid":"u-call@x","username":"Caller"}))"}},
      {"OutInviteContact", Parse(R"({"action":"join_session_request","email":"off@x"})"), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argument.toStyledString());
    // The slot is looked up by name and argument type at run time, so the Q_ARG type has to match
    // its declaration. List and test share a thread, so the call is direct and its signals are
    // recorded when it returns.
    QMetaObject::invokeMethod(list_.get(), row.slot, Q_ARG(Json::Value, row.argument));
    EXPECT_EQ(Recorded(), row.out);
  }
  // Both flags were set by the accepted requests above and live in the entry, not in the row
  // widget, so they survive a row being reused for another contact.
  EXPECT_TRUE(list_->FindByEmail("on@x")->invitationSent);
  EXPECT_TRUE(list_->FindByEmail("call@x")->joinRequestSent);
  // Any later update of the entry starts its request state afresh.
  Feed(R"({"input":{"action":"event"},"output":{"type":"username_changed","email":"on@x","username":"Onno"}})");
  EXPECT_FALSE(list_->FindByEmail("on@x")->invitationSent);
  EXPECT_EQ(list_->FindByEmail("on@x")->username, "Onno");
  // Drops the signals of the username event, so the comparison at the end holds the four calls
  // below and nothing else.
  Recorded();

  // Approve and remove are passed on for addresses that are not in the list, as a@x and r@x show.
  // Setting a group needs an entry, so the call for who@x leaves no message. Three messages come
  // from the four calls.
  QMetaObject::invokeMethod(list_.get(), "OutApprovalContact", Q_ARG(QString, "a@x"));
  QMetaObject::invokeMethod(list_.get(), "OutRemoveContact", Q_ARG(QString, "r@x"));
  QMetaObject::invokeMethod(list_.get(), "OutSetContactGroup", Q_ARG(QString, "who@x"),
                            Q_ARG(QString, "G"));
  // The group name must reach the core exactly as typed, with its ampersand and tags unescaped.
  QMetaObject::invokeMethod(list_.get(), "OutSetContactGroup", Q_ARG(QString, "off@x"),
                            Q_ARG(QString, "Friends & <b>co</b>"));
  EXPECT_EQ(Recorded(),
            (QStringList{R"(OutContactMessage({"action":"approve","email":"a@x"}))",
                         R"(OutContactMessage({"action":"remove","email":"r@x"}))",
                         R"(OutContactMessage({"action":"contact_group","contact_group":"Friends & <b>co</b>","email":"off@x"}))"}));
}

TEST_F(ContactListTest, CommandLineAndLinkRequestsReachOnlyContactsThatCanTakeThem) {
  PresenceState::Instance()->SetSharingTitle("Window", Json::Value("Editor"), "");
  BoxRecorder boxes;
  // The share describes what PresenceState holds, "Window" and "Editor". The voice_only and
  // "audio-only" members in the requests below do not change it, so the tool and the link expect
  // the same text.
  const QString invite =
      R"(OutInviteContact({"action":"invite_contact","email":"on@x","sender_email":"me@x.io","sender_uid":"m-own","sender_username":"Me","share":{"grab_mode":"Window","icon_sharing":"","title":"Editor"},"uid":"u-on@x","username":"On"}))";
  const QString join =
      R"(OutInviteContact({"action":"join_session_request","email":"call@x","sender_email":"me@x.io","sender_uid":"m-own","sender_username":"Me","uid":"u-call@x","username":"Caller"}))";
  // These helpers return closures, so a request is parsed and sent when its step runs and not
  // while the table is built. They keep the bare pointer, which is fine for string literals, as
  // those last as long as the program.
  auto cli = [&](const char* json) { return [this, json] { list_->CliContact(Parse(json)); }; };
  auto link = [&](const char* json) {
    return [this, json] { list_->InCommandContactInvite(Parse(json)); };
  };
  auto add = [&](const char* email) { return [this, email] { list_->InCommandContactAdd(email); }; };
  // Order matters here: the first three steps run before a contact list has arrived and must stay
  // silent, even though the same requests later send an invitation or open a box. The tool's
  // refusals open no box, while a link explains why a known contact cannot join and offers a
  // stranger an e-mail invitation.
  const struct {
    const char* step;
    std::function<void()> act;
    QStringList out;
    QString box;
  } rows[] = {
      {"before the list: tool", cli(R"({"action":"invite","email":"on@x"})"), {}, {}},
      {"before the list: link", link(R"({"email":"on@x"})"), {}, {}},
      {"before the list: add", add("on@x"), {}, {}},
      {"list", [this] {
         // Covers the four states the requests tell apart: available, in a call, offline and
         // pending. The markup in the offline contact's name must turn up unchanged in the text of
         // the box.
         Feed(GetList({ListRecord("Added", "on@x", true, "Available", "On"),
                       ListRecord("Added", "call@x", true, "InCall", "Caller"),
                       ListRecord("Added", "off@x", false, "", "Off <i>line</i>"),
                       ListRecord("Pending", "pen@x", false, "", "Pen")}));
         // The list's own signals are not the subject here; dropping them inside the step lets it
         // expect no output.
         Recorded();
       }, {}, {}},
      {"tool invites", cli(R"({"action":"invite","email":"on@x","voice_only":true})"), {invite}, {}},
      {"tool joins", cli(R"({"action":"join","email":"call@x"})"), {join}, {}},
      {"tool joins a contact not in a call", cli(R"({"action":"join","email":"on@x"})"), {}, {}},
      {"tool invites a stranger", cli(R"({"action":"invite","email":"who@x"})"), {}, {}},
      {"tool's e-mail of another type", cli(R"({"action":"invite","email":["on@x"]})"), {}, {}},
      {"tool answers with no call shown",
       cli(R"({"action":"answer_invitation","email":"on@x","accept":true})"), {}, {}},
      {"link invites", link(R"({"email":"on@x","share":"audio-only"})"), {invite}, {}},
      {"link to a request", link(R"({"email":"pen@x"})"), {},
       "Contact is not yet added/pen@x is not yet fully added to your contact list and thus "
       "cannot join your session."},
      {"link to an offline contact", link(R"({"email":"off@x"})"), {},
       "Contact is offline/Off <i>line</i> is offline and thus cannot join your session."},
      {"link to a stranger", link(R"({"email":"new@x"})"), {R"(OutInvitationEmail("new@x"))"}, {}},
      {"link without address", link(R"({"share":"screen"})"), {}, {}},
      {"add a contact", add("on@x"), {},
       "Contact is already added/on@x is already added to your contact list."},
      {"add someone new", add("new@x"), {R"(OutContactMessage({"action":"add","email":"new@x"}))"},
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    boxes.Clear();
    Recorded();
    row.act();
    EXPECT_EQ(Recorded(), row.out);
    QString box;
    for (const auto& shown : boxes.Boxes()) box += shown.title + "/" + shown.text;
    // For most steps this is the check that no box appeared, since an empty expectation matches
    // just an empty record.
    EXPECT_EQ(box, row.box);
  }
}

// The type is compared exactly: a capital C or a number in its place ends nothing. The two chat
// messages are ignored because they come from uids that belong to no contact in the list, which is
// empty here.
TEST_F(ContactListTest, ChatChannelCloseEndsTheSessionAndNothingElse) {
  const struct {
    const char* data;
    QStringList out;
  } rows[] = {
      {R"({"type":"close_session"})", {"OutEndSession()"}},
      {R"({"type":"Close_session"})", {}},
      {R"({"type":7})", {}},
      {R"({"type":"receive_message_chat_contact","uid_1":"a","uid_2":"m-own","message":{"type":"chat_contact_message"}})", {}},
      {R"({"type":"connection_chat_contact","uid_1":"nobody","uid_2":"m-own"})", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.data);
    Recorded();
    list_->InMessageContactFromConductor(Parse(row.data));
    EXPECT_EQ(Recorded(), row.out);
    // The key is the own uid followed by the peer's, m-own and nobody. A connection message from
    // an unknown peer must not create a chat window.
    EXPECT_EQ(list_->ChatWindow("m-ownnobody"), nullptr);
  }
}

}  // namespace

namespace {

// A share picked in a row's call menu switches the sharing on a thread of its own; the
// invitation that follows goes to the contact that was clicked, built from its entry as it is
// when the switch ends, whatever the pooled row shows by then.
TEST_F(ContactListTest, ShareFromARowInvitesTheClickedContact) {
  PresenceState::Instance()->SetSharingTitle("window", Json::Value("Editor"), "");
  // Init empties the list, so it has to run before the contacts are fed.
  list_->Init();
  Feed(GetList({ListRecord("Added", "ann@x", true, "Available", "Ann"),
                ListRecord("Added", "bob@x", true, "Available", "Bob"),
                ListRecord("Added", "off@x", false, "", "Off")}));
  list_->SetVisibleRange(0, 400);
  // Finds the visible row that shows an address now. The widget is shared by whichever contact the
  // layout puts there, so the pointer must be looked up again after a search or another change of
  // the list.
  auto rowOf = [this](const QString& email) -> ContactListItemWidget* {
    for (int r = 0; r < ContactListWidget::kRowCount; ++r) {
      ContactListItemWidget* row = list_->Row(r);
      if (row && !row->isHidden() && row->Email() == email) return row;
    }
    return nullptr;
  };
  const std::string annInvited =
      R"(OutInviteContact({"action":"invite_contact","email":"ann@x","sender_email":"me@x.io","sender_uid":"m-own","sender_username":"Me","share":{"grab_mode":"window","icon_sharing":"","title":"Editor"},"uid":"u-ann@x","username":"Ann"}))";

  // The row is laid out again, showing Bob alone, before the switch ends.
  ContactListItemWidget* row = rowOf("ann@x");
  ASSERT_NE(row, nullptr);
  // Drops the signals of the setup, so that the invitations counted below come from the share
  // alone.
  Recorded();
  row->StartWindowShareWithContact(0x2a00007);
  // Runs before the event loop gets a turn, so the end of the switch cannot have been handled yet
  // when the row changes hands.
  list_->InSearchContact("Bob");
  // Confirms the precondition: the very widget that was clicked for Ann now shows Bob. Without
  // this, the test could pass with a row that had not been reused.
  ASSERT_EQ(row->Email(), "bob@x");
  ASSERT_TRUE(recorder_.WaitFor(QString::fromStdString(annInvited)));
  // The opening brace in the filter picks out invitations with a JSON object and leaves out the
  // search signal OutInviteContact(false,"Bob",true). Comparing the whole list also shows that the
  // invitation went out once.
  EXPECT_EQ(Recorded().filter("OutInviteContact({"), QStringList{QString::fromStdString(annInvited)});
  EXPECT_TRUE(list_->FindByEmail("ann@x")->invitationSent);
  EXPECT_FALSE(list_->FindByEmail("bob@x")->invitationSent);
  // Brings the other rows back, as the steps below need both bob@x and off@x on screen.
  list_->InSearchContact("");

  // The contact went offline meanwhile: nothing is sent, the builder says why.
  row = rowOf("bob@x");
  ASSERT_NE(row, nullptr);
  {
    // Capturing starts before the share does, so the warning cannot slip by however soon the
    // switch ends.
    LogCapture log;
    row->StartScreenAreaShareWithContact(0, QRect(10, 10, 300, 200));
    // Bob is still online when the share starts, so the row accepts it; he goes offline before the
    // result of the switch is handled, and the check made at that point has to catch it.
    Feed(R"({"input":{"action":"event"},"output":{"type":"user_disconnected","email":"bob@x"}})");
    // No signal will come in this case, so the log line is what tells that the switch has ended.
    // Checking for invitations sooner would prove nothing.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
      return log.Has("ContactListItemWidget: can not invite the contact", kLogWarning);
    }));
    EXPECT_EQ(Recorded().filter("OutInviteContact({"), QStringList{});
  }

  // A row whose contact cannot be called starts no switch.
  const struct {
    std::function<void(ContactListItemWidget*)> start;
    const char* refusal;
  } refused[] = {
      {[](ContactListItemWidget* r) { r->StartScreenShareWithContact(1); },
       "Start screen share with contact: failed."},
      {[](ContactListItemWidget* r) { r->StartScreenAreaShareWithContact(0, QRect(0, 0, 5, 5)); },
       "Start screen area share with contact: failed."},
      {[](ContactListItemWidget* r) { r->StartWindowShareWithContact(7); },
       "Start screen share with contact: failed."},
  };
  for (const auto& attempt : refused) {
    SCOPED_TRACE(attempt.refusal);
    ContactListItemWidget* offline = rowOf("off@x");
    ASSERT_NE(offline, nullptr);
    LogCapture log;
    attempt.start(offline);
    // The refusal is expected as soon as the call returns, before events are processed, so it
    // comes from the row itself and not from a finished switch.
    EXPECT_TRUE(log.Has(attempt.refusal, kLogError));
    // Gives an invitation that was queued by mistake the chance to arrive before the check that
    // there is none.
    QCoreApplication::processEvents();
    EXPECT_EQ(Recorded().filter("OutInviteContact({"), QStringList{});
  }
}

}  // namespace
