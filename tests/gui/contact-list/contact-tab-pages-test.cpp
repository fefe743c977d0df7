// The contacts tab's pages as the list's reports arrive, the sort menu's choices, and the tab
// drawn in the light and dark schemes.

#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QScrollArea>

#include "gui/app/presence-state.h"
#include "gui/contact-list/contact-list-item-widget.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/contacts/search-bar-widget.h"
#include "gui/toolkit/menu.h"
#include "support/color-schemes.h"
#include "support/json.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

// Puts a contact tab through reports, searches, filter choices and server changes, and checks the
// page or signal that results or draws the tab. The fixture builds a fresh search bar, tab and
// signal recorder for each test; reports go in by emitting the tab's own InMessageContactSignal,
// while searches go straight to its list. ActionOf finds a sort menu entry by its exact visible
// text and yields null when there is none, so the labels here must match the menu's. Within a test
// each step builds on the state left by the ones before.
QAction* ActionOf(Menu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// Five contacts in five different states: available, in a call, offline, pending and awaiting
// approval; only Ada has a group. The drawing test waits for Row(4), so the list must not get
// shorter.
const char kFilled[] =
    R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[)"
    R"({"email":"ada@x.io","uid":"u1","username":"Ada","contact_status":"Added","online":true,"user_status":"Available","contact_group":"Team"},)"
    R"({"email":"ben@x.io","uid":"u2","username":"Ben","contact_status":"Added","online":true,"user_status":"InCall"},)"
    R"({"email":"cy@x.io","uid":"u3","username":"Cy","contact_status":"Added","online":false},)"
    R"({"email":"dee@x.io","uid":"u4","username":"Dee","contact_status":"Pending"},)"
    R"({"email":"eve@x.io","uid":"u5","username":"Eve","contact_status":"Approval"}]}})";

class ContactTabPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    PresenceState::Instance()->InConnectionStatus(
        "user_data", Parse(R"({"email":"me@x.io","username":"Me","uid":"m-own"})"));
    search_ = std::make_unique<SearchBarWidget>();
    tab_ = std::make_unique<ContactTabWidget>(search_.get());
    tab_->resize(420, 480);
    recorder_.RecordEverySignal(tab_.get());
  }

  // The tab is given a bare pointer to the search bar. Members are destroyed in reverse order of
  // declaration, so the recorder goes first, then the tab, and the search bar last; keep this
  // order.
  std::unique_ptr<SearchBarWidget> search_;
  std::unique_ptr<ContactTabWidget> tab_;
  testsupport::SignalRecorder recorder_;
};

TEST_F(ContactTabPagesTest, PagesFollowTheListSearchAndFilter) {
  ContactListWidget* list = tab_->List();
  const QString filterText = "No user matches the selected filter.";
  const QString searchText =
      "No user matches your search. To add someone new, enter their full email address.";
  // The page pointers are read while the table is built, before any step runs, so the tab must
  // have these pages from the start and keep them. The request from R says nothing about being
  // online, so "Online only" leaves nobody to show and "All users" brings the list page back.
  const struct {
    const char* step;
    std::function<void()> act;
    QWidget* page;
    QString noResult;
  } rows[] = {
      {"init", [&] { tab_->Init(); }, tab_->ListPage(), {}},
      {"empty list arrives",
       [&] {
         emit tab_->InMessageContactSignal(
             Parse(R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[]}})"));
       },
       tab_->EmptyPage(), {}},
      {"an unknown address is typed", [&] { list->InSearchContact("new@x.io"); },
       tab_->InvitePage(), {}},
      {"the search is cleared", [&] { list->InSearchContact(""); }, tab_->EmptyPage(), {}},
      {"a request arrives",
       [&] {
         emit tab_->InMessageContactSignal(Parse(
             R"({"input":{"action":"event"},"output":{"type":"approval","email":"r@x.io","username":"R"}})"));
       },
       tab_->ListPage(), {}},
      {"online only", [&] { ActionOf(tab_->SortMenu(), "Online only")->trigger(); },
       tab_->NoResultPage(), filterText},
      {"all users", [&] { ActionOf(tab_->SortMenu(), "All users")->trigger(); },
       tab_->ListPage(), {}},
      {"a name nobody has", [&] { list->InSearchContact("zzz"); }, tab_->NoResultPage(),
       searchText},
      {"server lost in a call",
       [&] { tab_->SetServerAvailability("server_not_available_and_in_call_state_host"); },
       tab_->ServerDisconnectedPage(), searchText},
      {"server back", [&] { tab_->SetServerAvailability("server_is_available"); },
       tab_->ListPage(), searchText},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    row.act();
    EXPECT_EQ(tab_->CurrentPage(), row.page);
    // An empty noResult means the text is not checked in that row, not that it must be empty.
    if (!row.noResult.isEmpty()) {
      EXPECT_EQ(tab_->NoResultText(), row.noResult);
    }
  }
}

TEST_F(ContactTabPagesTest, SortChoicesAreStoredEvenWhenUnchanged) {
  emit tab_->InMessageContactSignal(Parse(kFilled));
  const struct {
    const char* action;
    ContactSorting sorting;
    const char* stored;
  } rows[] = {
      {"By status", ContactSorting::ByStatus, "status"},
      {"Alphabetically", ContactSorting::Alphabetical, "alphabetically"},
      {"Alphabetically", ContactSorting::Alphabetical, "alphabetically"},
      {"By status", ContactSorting::ByStatus, "status"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.action);
    recorder_.Clear();
    QAction* action = ActionOf(tab_->SortMenu(), row.action);
    ASSERT_NE(action, nullptr);
    action->trigger();
    EXPECT_EQ(tab_->List()->Sorting(), row.sorting);
    // Comparing the whole filtered list demands exactly one signal per choice, also in the third
    // row, where Alphabetically is chosen a second time and the sorting stays the same.
    EXPECT_EQ(recorder_.Lines().filter("OutSaveContactSorting("),
              QStringList{QString("OutSaveContactSorting(\"%1\")").arg(row.stored)});
  }
}

TEST_F(ContactTabPagesTest, TheTabInBothSchemes) {
  tab_->Init();
  emit tab_->InMessageContactSignal(Parse(kFilled));
  ASSERT_TRUE(testsupport::WaitExposed(tab_.get()));
  // The rows are laid out once the tab has painted and reported what it shows.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
    // Row(4) is tested for null first, since the row may not exist yet while events are still
    // being processed.
    return tab_->List()->Row(4) && tab_->List()->Row(4)->isVisible();
  }));
  for (const auto& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    // Runs the events the scheme change may have queued, so that the drawing shows the new scheme.
    QCoreApplication::processEvents();
    testsupport::SaveRendered(tab_.get(), std::string("contact-tab-filled-") + scheme.name);
    tab_->SortButton()->click();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return tab_->SortMenu()->isVisible(); }));
    testsupport::SaveRendered(tab_->SortMenu(), std::string("contact-tab-sort-menu-") + scheme.name);
    tab_->SortMenu()->hide();
    tab_->List()->InSearchContact("new@x.io");
    QCoreApplication::processEvents();
    testsupport::SaveRendered(tab_.get(), std::string("contact-tab-invite-") + scheme.name);
    // Clearing the search brings the filled list back for the next scheme's first drawing.
    tab_->List()->InSearchContact("");
  }
  tab_->Reset();
  emit tab_->InMessageContactSignal(
      Parse(R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[]}})"));
  for (const auto& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    QCoreApplication::processEvents();
    testsupport::SaveRendered(tab_.get(), std::string("contact-tab-empty-") + scheme.name);
  }
  // The scheme is set outside the tab, so it is put to a fixed value here whatever the loop ended
  // with.
  testsupport::SetScheme(1);
}

}  // namespace
