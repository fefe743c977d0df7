// The contacts tab makes its pages and action bar only when first shown or reached: nothing of
// them exists while it is hidden, and what it was told before shows as it would on a tab made
// at once, in texts, states and pixels, in both schemes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gui/app/presence-state.h"
#include "gui/contact-list/contact-group-filter-bar.h"
#include "gui/contact-list/contact-list-item-widget.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/contacts/invite-contact-widget.h"
#include "gui/contacts/search-bar-widget.h"
#include "gui/main/onboarding.h"
#include "gui/toolkit/indicators.h"
#include "support/color-schemes.h"
#include "support/json.h"
#include "support/message-boxes.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

const char kGrouped[] =
    R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[)"
    R"({"email":"ada@x.io","uid":"u1","username":"Ada","contact_status":"Added","online":true,"user_status":"Available","contact_group":"Team"},)"
    R"({"email":"ben@x.io","uid":"u2","username":"Ben","contact_status":"Added","online":false}]}})";
const char kEmpty[] = R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[]}})";

// A tab and the search bar it relays, as the main window holds them: in a stack of tabs, made
// current while the stack is hidden (shown with its parent), or after another tab was shown
// (shown by the stack).
struct Host {
  explicit Host(bool current_at_start = true) {
    // The display is shared with other tests, whose pointer moves: the window takes no input,
    // so no row is hovered, and is not activated, so nothing takes the focus.
    window.setWindowFlag(Qt::WindowTransparentForInput);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setGeometry(0, 0, 420, 520);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    search = new SearchBarWidget(&window);
    column->addWidget(search);
    tabs = new QStackedWidget(&window);
    column->addWidget(tabs, 1);
    if (!current_at_start) tabs->addWidget(new QWidget);
    tab = new ContactTabWidget(search, tabs);
    tabs->addWidget(tab);
    if (current_at_start) tabs->setCurrentWidget(tab);
  }
  QWidget window;
  SearchBarWidget* search;
  QStackedWidget* tabs;
  ContactTabWidget* tab;
};

void Show(Host& host) {
  host.window.show();
  ASSERT_TRUE(testsupport::WaitExposed(&host.window));
  host.tabs->setCurrentWidget(host.tab);
}

// Both tabs painted and their lists laid out for what they show.
void Settle(Host& host) {
  QCoreApplication::processEvents();
  // A spinner turns with the clock: both tabs' spinners are held at one angle, or the pictures
  // would differ by when each was taken.
  for (SpinnerWidget* spinner : host.tab->findChildren<SpinnerWidget*>()) {
    spinner->Rotation()->pause();
    spinner->SetAngle(0.0);
  }
  host.tab->repaint();
  QCoreApplication::processEvents();
}

using Step = std::function<void(ContactTabWidget*)>;

const struct Scenario {
  const char* name;
  std::vector<Step> steps;
} kScenarios[] = {
    {"empty list, meeting button off",
     {[](ContactTabWidget* t) { t->Init(); },
      [](ContactTabWidget* t) { emit t->InMessageContactSignal(Parse(kEmpty)); },
      [](ContactTabWidget* t) { t->SetMeetingButtonEnabled(false, "In a call"); }}},
    {"grouped list, one means",
     {[](ContactTabWidget* t) { t->Init(); },
      [](ContactTabWidget* t) { emit t->InMessageContactSignal(Parse(kGrouped)); },
      [](ContactTabWidget* t) {
        t->SetMeetingSchedulingMeans(Parse(R"([{"id":"g","label":"Google Calendar"}])"));
      }}},
    {"invite page, scheduling off",
     {[](ContactTabWidget* t) { t->Init(); },
      [](ContactTabWidget* t) { emit t->InMessageContactSignal(Parse(kGrouped)); },
      [](ContactTabWidget* t) { t->List()->InSearchContact("  New@X.io"); },
      [](ContactTabWidget* t) { t->SetScheduleMeetingEnabled(false); }}},
    {"no result, no means",
     {[](ContactTabWidget* t) { t->Init(); },
      [](ContactTabWidget* t) { emit t->InMessageContactSignal(Parse(kGrouped)); },
      [](ContactTabWidget* t) { t->List()->InSearchContact("zzz"); },
      [](ContactTabWidget* t) { t->SetMeetingSchedulingMeans(Parse("[]")); }}},
    {"groups withdrawn",
     {[](ContactTabWidget* t) { t->Init(); },
      [](ContactTabWidget* t) { emit t->InMessageContactSignal(Parse(kGrouped)); },
      [](ContactTabWidget* t) {
        emit t->InMessageContactSignal(Parse(
            R"({"input":{"action":"get_list"},"output":{"status":"ok","contacts":[)"
            R"({"email":"cy@x.io","uid":"u3","username":"Cy","contact_status":"Added"}]}})"));
      }}},
    {"server lost in a call",
     {[](ContactTabWidget* t) { t->Init(); },
      [](ContactTabWidget* t) { emit t->InMessageContactSignal(Parse(kGrouped)); },
      [](ContactTabWidget* t) {
        t->SetServerAvailability("server_not_available_and_in_call_state_host");
      }}},
};

class ContactTabLazyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    PresenceState::Instance()->InConnectionStatus(
        "user_data", Parse(R"({"email":"me@x.io","username":"Me","uid":"m-own"})"));
    // No tip comes over the tab shown first; the core's stand-in takes the seen tips.
    service_ = std::make_unique<testsupport::RecordingPipe>("Velnor_Service_CP");
    service_->Serve();
    service_->SetReply("update_config_file", testsupport::StatusReply("ok"));
    for (const char* tip :
         {"instant_meeting", "add_contact", "schedule_meeting", "contact_call", "contact_chat"}) {
      Onboarding::MarkSeen(tip);
    }
  }
  void TearDown() override { testsupport::SetScheme(1); }

  std::unique_ptr<testsupport::RecordingPipe> service_;
};

TEST_F(ContactTabLazyTest, NothingIsMadeWhileHidden) {
  Host host;
  ContactTabWidget* tab = host.tab;
  for (const Scenario& scenario : kScenarios) {
    for (const Step& step : scenario.steps) step(tab);
  }
  tab->SetMeetingButtonEnabled(true, "Get a link");
  tab->RefreshRowsForCallState(true);
  EXPECT_FALSE(tab->Built());
  // The list holds the contacts' rows (and their menus and boxes); nothing else of the tab is
  // made.
  QList<QWidget*> made = tab->findChildren<QWidget*>();
  made.removeIf([&](QWidget* widget) {
    for (QWidget* up = widget; up; up = up->parentWidget()) {
      if (up == tab->List()) return true;
    }
    return false;
  });
  EXPECT_EQ(made, QList<QWidget*>{});
  EXPECT_EQ(tab->List()->parentWidget(), tab);
  EXPECT_FALSE(tab->ScheduleMeetingEnabled());  // the last means were none
  EXPECT_EQ(tab->NoResultText(),
            "No user matches your search. To add someone new, enter their full email address.");

  Show(host);
  EXPECT_TRUE(tab->Built());
  EXPECT_TRUE(tab->isVisible());
  EXPECT_TRUE(tab->CurrentPage()->isVisible());
  EXPECT_TRUE(tab->InstantMeetingButton()->isVisible());
  EXPECT_EQ(tab->InstantMeetingButton()->toolTip(), "Get a link");
  EXPECT_EQ(tab->CurrentPage(), tab->ServerDisconnectedPage());
}

// Each scenario on a tab shown first and on one shown only after it: the same pages, states and
// pixels.
TEST_F(ContactTabLazyTest, WhatWasToldBeforeTheFirstShowIsShown) {
  bool lateCurrentAtStart = true;
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    lateCurrentAtStart = !lateCurrentAtStart;
    SCOPED_TRACE(lateCurrentAtStart ? "shown with its parent" : "shown by the stack");
    Host early;
    Host late(lateCurrentAtStart);
    Show(early);
    ASSERT_TRUE(early.tab->Built());
    for (const Step& step : scenario.steps) {
      step(early.tab);
      step(late.tab);
    }
    ASSERT_FALSE(late.tab->Built());
    Show(late);
    ASSERT_TRUE(late.tab->Built());

    ContactTabWidget* a = early.tab;
    ContactTabWidget* b = late.tab;
    auto pageOf = [](ContactTabWidget* t) {
      QWidget* page = t->CurrentPage();
      if (page == t->ListPage()) return 0;
      if (page == t->EmptyPage()) return 1;
      if (page == t->NoResultPage()) return 2;
      if (page == t->InvitePage()) return 3;
      if (page == t->ServerDisconnectedPage()) return 4;
      return -1;
    };
    EXPECT_EQ(pageOf(b), pageOf(a));
    EXPECT_EQ(b->NoResultText(), a->NoResultText());
    EXPECT_EQ(static_cast<InviteContactWidget*>(b->InvitePage())->Email(),
              static_cast<InviteContactWidget*>(a->InvitePage())->Email());
    for (auto button : {&ContactTabWidget::InstantMeetingButton, &ContactTabWidget::ScheduleButton,
                        &ContactTabWidget::SortButton}) {
      EXPECT_EQ((b->*button)()->isVisible(), (a->*button)()->isVisible());
      EXPECT_EQ((b->*button)()->isEnabled(), (a->*button)()->isEnabled());
      EXPECT_EQ((b->*button)()->toolTip(), (a->*button)()->toolTip());
    }
    EXPECT_EQ(b->ScheduleMeetingEnabled(), a->ScheduleMeetingEnabled());
    ASSERT_EQ(b->GroupBar() != nullptr, a->GroupBar() != nullptr);
    if (a->GroupBar()) {
      EXPECT_EQ(b->GroupBar()->isVisible(), a->GroupBar()->isVisible());
    }
    if (pageOf(a) == 0) {
      ASSERT_TRUE(testsupport::ProcessEventsUntil([&] {
        return a->List()->Row(0) && a->List()->Row(0)->isVisible() && b->List()->Row(0) &&
               b->List()->Row(0)->isVisible();
      }));
    }
    for (const auto& scheme : testsupport::kSchemes) {
      SCOPED_TRACE(scheme.name);
      testsupport::SetScheme(scheme.scheme);
      Settle(early);
      Settle(late);
      const QImage drawnEarly = a->grab().toImage();
      const QImage drawnLate = b->grab().toImage();
      EXPECT_EQ(drawnLate.size(), drawnEarly.size());
      EXPECT_TRUE(drawnLate == drawnEarly);
      if (drawnLate != drawnEarly) {
        testsupport::SaveScreenshot(drawnEarly, std::string("contact-tab-lazy-early-") + scheme.name);
        testsupport::SaveScreenshot(drawnLate, std::string("contact-tab-lazy-late-") + scheme.name);
      }
    }
    testsupport::SetScheme(1);
  }
}

// A failed "add" before the first show still gets its box: the page is made for it.
TEST_F(ContactTabLazyTest, AnAddAnswerMakesThePage) {
  testsupport::BoxRecorder boxes;
  Host host;
  emit host.tab->InMessageContactSignal(Parse(kEmpty));
  EXPECT_FALSE(host.tab->Built());
  emit host.tab->InMessageContactSignal(
      Parse(R"({"input":{"action":"add","email":"a@x.io"},"output":{"status":"error"}})"));
  EXPECT_TRUE(host.tab->Built());
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Add a contact");
  EXPECT_EQ(boxes.Boxes()[0].text, "Could not add a@x.io to your contact list.");
}

}  // namespace
