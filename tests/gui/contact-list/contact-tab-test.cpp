// The contacts tab asks for the list at every start and reports its first arrival once, so that
// commands held until then run once; it chooses the page the list stands for and shows the
// server notice while the server is lost in a call.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "gui/app/presence-state.h"
#include "gui/contact-list/contact-group-filter-bar.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/contacts/search-bar-widget.h"
#include "gui/contact-list/contact-list-widget.h"
#include "support/json.h"
#include "support/message-boxes.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

// Feeds a contact tab the messages it would receive and compares what it sends on, which page it
// shows, whether a request is waiting and what the group bar offers. Messages enter by emitting
// InMessageContactSignal, while Init and Reset start and clear a run. Each test makes its own tab
// and steps it through a table, so a row's result can depend on the rows before it. The uid given
// to PresenceState in the first test comes back in the second request that each Init sends.
TEST(ContactTabTest, FirstListArrivalAfterEachStartIsReportedOnce) {
  ASSERT_NE(testsupport::App(), nullptr);
  PresenceState::Instance()->InConnectionStatus("user_data", Parse(R"({"uid":"u-me"})"));
  testsupport::BoxRecorder boxes;
  SearchBarWidget search;
  ContactTabWidget tab(&search);
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&tab);
  const QString retrieved = "OutContactListRetrievedYet()";
  // The first row shows that an arrival is reported even before any Init. After Init the report is
  // due again: an error status, another action, a missing output or a message that is no object
  // leaves it due, the first good list uses it up, and the same list sent again stays silent. Each
  // Init must send its two requests in this order, the list first.
  const struct {
    const char* step;
    QStringList out;
  } rows[] = {
      {R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[]}})", {retrieved}},
      {"init",
       {R"(OutContactMessage({"action":"get_list"}))",
        R"(OutContactMessage({"action":"init_vertx_bus_consumer","uid":"u-me"}))"}},
      {R"({"input":{"action":"get_list"},"output":{"status":"error"}})", {}},
      {R"({"input":{"action":"add"},"output":{"status":"ok"}})", {}},
      {R"({"input":{"action":"get_list"}})", {}},
      {R"([1,2])", {}},
      {R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[]}})", {retrieved}},
      {R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[]}})", {}},
      {"reset", {}},
      {"init",
       {R"(OutContactMessage({"action":"get_list"}))",
        R"(OutContactMessage({"action":"init_vertx_bus_consumer","uid":"u-me"}))"}},
      {R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[]}})", {retrieved}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    recorder.Clear();
    const std::string step = row.step;
    if (step == "init") {
      tab.Init();
    } else if (step == "reset") {
      tab.Reset();
    } else {
      emit tab.InMessageContactSignal(Parse(step));
    }
    // The relayed message itself is recorded too.
    QStringList lines = recorder.Lines();
    // Names are recorded without their Signal suffix, hence InMessageContact( for
    // InMessageContactSignal. Badge requests are left out too, because the next test checks them.
    lines.removeIf([](const QString& line) {
      return line.startsWith("InMessageContact(") || line.startsWith("OutRefreshNotificationBadge(");
    });
    EXPECT_EQ(lines, row.out);
  }
}

TEST(ContactTabTest, ContactRequestsWaitUntilAnsweredAndEachChangeAsksForTheBadges) {
  ASSERT_NE(testsupport::App(), nullptr);
  testsupport::BoxRecorder boxes;
  ContactTabWidget tab(nullptr);
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&tab);
  const Json::Value context = Parse(R"({"current_tab":"contact_tab","is_user_click":false})");
  // Only Approval counts as waiting; Added and Pending in the first row do not. An approve answer
  // clears its address only with status ok: for d the error leaves the request waiting and asks
  // for no refresh, and the remove event then clears it. A repeated approval event still asks for
  // a refresh. The request from e is there so that reset has something to drop, which it does
  // without asking for the badges.
  const struct {
    const char* step;
    bool waiting;
    bool refreshAsked;
  } rows[] = {
      {R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[)"
       R"({"email":"a@example.org","contact_status":"Added"},)"
       R"({"email":"b@example.org","contact_status":"Pending"}]}})",
       false, true},
      {R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[)"
       R"({"email":"c@example.org","contact_status":"Approval"}]}})",
       true, true},
      {R"({"input":{"action":"approve"},"output":{"status":"ok","email":"c@example.org"}})", false,
       true},
      {R"({"input":{"action":"event"},"output":{"type":"approval","email":"d@example.org"}})", true,
       true},
      {R"({"input":{"action":"event"},"output":{"type":"approval","email":"d@example.org"}})", true,
       true},
      {R"({"input":{"action":"approve"},"output":{"status":"error","email":"d@example.org"}})",
       true, false},
      {R"({"input":{"action":"event"},"output":{"type":"remove","email":"d@example.org"}})", false,
       true},
      {R"({"input":{"action":"event"},"output":{"type":"approval","email":"e@example.org"}})", true,
       true},
      {"reset", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    recorder.Clear();
    if (std::string(row.step) == "reset") {
      tab.Reset();
    } else {
      emit tab.InMessageContactSignal(Parse(row.step));
    }
    EXPECT_EQ(tab.HasPendingApproval(context), row.waiting);
    EXPECT_EQ(recorder.Lines().contains("OutRefreshNotificationBadge()"), row.refreshAsked);
  }
}

TEST(ContactTabTest, ServerNoticeWhileTheServerIsLostInACall) {
  ASSERT_NE(testsupport::App(), nullptr);
  SearchBarWidget search;
  ContactTabWidget tab(&search);
  // Taken before anything happens, this is the page the tab must return to when the server is
  // back.
  QWidget* list = tab.CurrentPage();
  QLineEdit* field = search.LineEdit();
  ASSERT_NE(field, nullptr);
  // Before the list has arrived an empty list keeps the notice up.
  tab.SetServerAvailability("server_not_available_and_in_call_state_host");
  tab.SetServerAvailability("server_is_available");
  EXPECT_EQ(tab.CurrentPage(), tab.ServerDisconnectedPage());
  // The field follows the server, not the page: it is usable again although the notice is still
  // up.
  EXPECT_TRUE(field->isEnabled());
  emit tab.InMessageContactSignal(Parse(R"({"input":{"action":"get_list"},"output":{"status":"ok",)"
                                        R"("contacts":[{"email":"a@x.io","contact_status":"Added"}]}})"));
  // Only server_is_available ends the notice; every other text here, even an unknown one, counts
  // as lost and disables the search field.
  const struct {
    const char* state;
    bool notice;
    bool search_enabled;
  } rows[] = {
      {"server_not_available_and_in_call_state_host", true, false},
      {"server_is_available", false, true},
      {"server_not_available_and_in_call_state_native_client", true, false},
      {"server_not_available_and_in_call_state_none", true, false},  // the window's own case
      {"something else", true, false},
      {"server_is_available", false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    tab.SetServerAvailability(row.state);
    EXPECT_EQ(tab.CurrentPage(), row.notice ? tab.ServerDisconnectedPage() : list);
    EXPECT_EQ(field->isEnabled(), row.search_enabled);
  }
}

// The group bar is made with the first list that has a group: it then sits above the action
// buttons, offers each group and filters the list; a list without groups hides it again.
TEST(ContactTabTest, GroupBarComesWithTheFirstGroupedList) {
  ASSERT_NE(testsupport::App(), nullptr);
  SearchBarWidget search;
  ContactTabWidget tab(&search);
  tab.resize(420, 500);
  // isVisible() is true only when the parents are shown too, so the check of the bar below needs
  // the tab shown.
  tab.show();
  auto list_of = [](const char* group) {
    return Parse(std::string(R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[)") +
                 R"({"email":"a@x.io","uid":"u-a","username":"A","contact_status":"Added","contact_group":")" +
                 group + R"("}]}})");
  };
  tab.Init();
  emit tab.InMessageContactSignal(list_of(""));
  // A list whose only group is an empty text makes no bar, so GroupBar() is null until a real
  // group arrives. Once made, the bar stays and is only hidden, as the second row below shows.
  EXPECT_EQ(tab.GroupBar(), nullptr);
  const struct {
    const char* group;
    bool shown;
  } rows[] = {{"Team", true}, {"", false}, {"Crew", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.group);
    tab.Init();  // each start asks for the list again
    emit tab.InMessageContactSignal(list_of(row.group));
    QApplication::processEvents();
    ContactGroupFilterBar* bar = tab.GroupBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->isVisible(), row.shown);
    if (!row.shown) continue;
    const QList<QPushButton*> buttons = bar->Buttons();
    // There are two buttons in the last row as well: Crew has replaced the Team of the first row,
    // not joined it.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "All");
    EXPECT_EQ(buttons[1]->text(), row.group);
    // The button's corner is mapped to the tab's coordinates, as its own position is relative to
    // its parent.
    EXPECT_LE(bar->geometry().bottom(), tab.SortButton()->mapTo(&tab, QPoint(0, 0)).y());
    buttons[1]->click();
    EXPECT_EQ(tab.List()->GroupFilter(), row.group);
  }
}

}  // namespace
