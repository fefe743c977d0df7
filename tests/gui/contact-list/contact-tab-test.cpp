// The contacts tab asks for the list at every start and reports its first arrival once, so that
// commands held until then run once; it chooses the page the list stands for and shows the
// server notice while the server is lost in a call.

#include <gtest/gtest.h>

#include <QLineEdit>

#include "gui/contact-list/contact-tab-widget.h"
#include "gui/contacts/search-bar-widget.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/main/status-profile-widget.h"
#include "support/json.h"
#include "support/message-boxes.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

TEST(ContactTabTest, FirstListArrivalAfterEachStartIsReportedOnce) {
  ASSERT_NE(testsupport::App(), nullptr);
  StatusProfileWidget::Instance()->InConnectionStatus("user_data", Parse(R"({"uid":"u-me"})"));
  testsupport::BoxRecorder boxes;
  SearchBarWidget search;
  ContactTabWidget tab(&search);
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&tab);
  const QString retrieved = "OutContactListRetrievedYet()";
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
  QWidget* list = tab.CurrentPage();
  QLineEdit* field = search.findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  // Before the list has arrived an empty list keeps the notice up.
  tab.SetServerAvailability("server_not_available_and_in_call_state_host");
  tab.SetServerAvailability("server_is_available");
  EXPECT_EQ(tab.CurrentPage(), tab.ServerDisconnectedPage());
  EXPECT_TRUE(field->isEnabled());
  emit tab.InMessageContactSignal(Parse(R"({"input":{"action":"get_list"},"output":{"status":"ok",)"
                                        R"("contacts":[{"email":"a@x.io","contact_status":"Added"}]}})"));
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

}  // namespace
