// The session tab's pages, made at its first show or first need: what the main window calls on a
// tab never shown answers and sends as a made tab's would, without making anything; what the
// participant list was told before it existed shows once it does, in both schemes.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QVBoxLayout>
#include <QCursor>
#include <QImage>
#include <QRect>
#include <QScrollArea>
#include <QStackedWidget>

#include "common/foundation/pipe-names.h"
#include "gui/app/presence-state.h"
#include "gui/host-session/host-session-control-bar.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-info-panels.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/host-session/user-list-widget.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/utils.h"
#include "support/color-schemes.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

class SessionTabPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    core_.Serve();
    ResetCounts();
  }
  void TearDown() override {
    NotificationManager::Instance()->CloseNotification();
    ResetCounts();
    PresenceState::DeleteInstance();
    core_.Stop();
    testsupport::SetScheme(1);
  }
  static void ResetCounts() {
    PresenceState* state = PresenceState::Instance();
    state->SetUsersCount(0);
    state->SetInvitationsCount(0);
    state->SetSlackCallState(false);
    state->SetMSTeamsCallState(false);
  }

  testsupport::RecordingPipe core_{kServicePipe};
};

struct Call {
  const char* name;
  // What the call answers, described; empty for a call without an answer.
  std::function<QString(SessionTabWidget&)> run;
};

// One line each, for readable failures.
std::string Text(const QStringList& lines) {
  return lines.join("\n").toStdString();
}

QString Bool(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

const Call kCallsOnAnEmptyTab[] = {
    {"RemoteUsersCount", [](SessionTabWidget& t) { return QString::number(t.RemoteUsersCount()); }},
    {"IsSessionBarVisible", [](SessionTabWidget& t) { return Bool(t.IsSessionBarVisible()); }},
    {"CanOpenUserMenu", [](SessionTabWidget& t) { return Bool(t.CanOpenUserMenu("t1")); }},
    {"OpenUserMenu",
     [](SessionTabWidget& t) {
       t.OpenUserMenu("t1", QPoint(10, 10));
       return QString();
     }},
    {"HasPendingNotification",
     [](SessionTabWidget& t) {
       return Bool(t.HasPendingNotification(Parse(R"({"tab":"session","visible":true})")));
     }},
    {"SendInvitationUrl", [](SessionTabWidget& t) { return Bool(t.SendInvitationUrl("")); }},
    {"ParticipantNameHook",
     [](SessionTabWidget&) { return Utils::Instance()->ParticipantNameHook("t1"); }},
    {"ParticipantEmailHook",
     [](SessionTabWidget&) { return Utils::Instance()->ParticipantEmailHook("t1"); }},
    {"ChangeUserName",
     [](SessionTabWidget& t) {
       t.ChangeUserName("t1", "Bo");
       return QString();
     }},
    {"AudioInputState",
     [](SessionTabWidget& t) {
       t.AudioInputState("t1", "muted");
       return QString();
     }},
    {"ChangeInputTokenOwner",
     [](SessionTabWidget& t) {
       t.ChangeInputTokenOwner("t1", true);
       return QString();
     }},
    {"SetOldInputToken",
     [](SessionTabWidget& t) {
       t.SetOldInputToken("t1");
       return QString();
     }},
    {"ChangePrivileges",
     [](SessionTabWidget& t) {
       t.ChangePrivileges("t1", "administrator");
       return QString();
     }},
    {"UpdateNetworkStatus",
     [](SessionTabWidget& t) {
       t.UpdateNetworkStatus("t1", Parse(R"({"local":"host","remote":"relay"})"));
       return QString();
     }},
    {"EnablePeerIceStatistics",
     [](SessionTabWidget& t) {
       t.EnablePeerIceStatistics("t1", true);
       return QString();
     }},
    {"InInputMode",
     [](SessionTabWidget& t) {
       t.InInputMode("token");
       return QString();
     }},
    {"SetPresenters",
     [](SessionTabWidget& t) {
       t.SetPresenters({{"t1", true}, {"t2", false}}, {{"t2", "Screen 2"}});
       return QString();
     }},
    {"SetSessionDuration",
     [](SessionTabWidget& t) {
       t.SetSessionDuration(Parse(R"({"duration":"00:42"})"));
       return QString();
     }},
    {"RemoveRemoteUser",
     [](SessionTabWidget& t) {
       t.RemoveRemoteUser(Parse(R"({"session_token":"t1"})"));
       return QString::number(PresenceState::Instance()->UsersCount());
     }},
    // Counts that keep the list page.
    {"counts with an invitation",
     [](SessionTabWidget& t) {
       PresenceState::Instance()->SetInvitationsCount(1);
       return Bool(t.HasPendingNotification(Parse(R"({"tab":"session"})")));
     }},
    {"EndSession",
     [](SessionTabWidget& t) {
       t.EndSession();
       return QString();
     }},
    {"InSessionTerminated",
     [](SessionTabWidget& t) {
       t.InSessionTerminated();
       return QString();
     }},
    {"counts of nothing",
     [](SessionTabWidget& t) {
       PresenceState::Instance()->SetInvitationsCount(0);
       return QString::number(t.RemoteUsersCount());
     }},
};

// The answers and the tab's signals, one line each, for the calls in turn.
QStringList RunCalls(SessionTabWidget& tab) {
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(&tab);
  QStringList lines;
  for (const Call& call : kCallsOnAnEmptyTab) {
    recorder.Clear();
    lines << QString(call.name) + " -> " + call.run(tab);
    for (const QString& line : recorder.Lines()) lines << "  " + line;
  }
  return lines;
}

// Whether a participant who joins, then leaves, is announced each time while the main window is
// hidden: after EndSession above, the leaving is not.
QStringList Announcements(SessionTabWidget& tab) {
  NotificationManager* notices = NotificationManager::Instance();
  QStringList lines;
  tab.AddRemoteUser(Parse(R"({"session_token":"t1","username":"Zoe"})"));
  lines << QString("joined: ") + Bool(notices->CurrentNotification() != nullptr);
  notices->CloseNotification();
  tab.RemoveRemoteUser(Parse(R"({"session_token":"t1"})"));
  lines << QString("left: ") + Bool(notices->CurrentNotification() != nullptr);
  notices->CloseNotification();
  return lines;
}

// A tab never shown answers and sends what a tab with its pages made does, and makes nothing for
// it: below the bar strip there is nothing yet.
TEST_F(SessionTabPagesTest, CallsOnATabNeverShownMakeNothingAndAnswerAsAMadeTab) {
  QWidget main_window;  // hidden: joins and leaves are announced
  NotificationManager::Instance()->Init(&main_window);
  QStringList made_lines;
  QStringList made_announcements;
  {
    SessionTabWidget made;
    made.EnsurePages();
    made_lines = RunCalls(made);
    made_announcements = Announcements(made);
  }
  ResetCounts();
  SessionTabWidget tab;
  const QStringList lines = RunCalls(tab);
  EXPECT_EQ(Text(lines), Text(made_lines));
  EXPECT_FALSE(tab.PagesMade());
  // The bar strip and the two rules around it; the two call panels, with nothing inside.
  EXPECT_EQ(tab.findChildren<QWidget*>().size(), 5);
  EXPECT_TRUE(tab.BarStrip()->findChildren<QWidget*>().isEmpty());

  // The session's end, told to the list before it existed, still keeps the leaving quiet.
  EXPECT_EQ(Text(made_announcements), "joined: true\nleft: false");
  EXPECT_EQ(Text(Announcements(tab)), Text(made_announcements));
  EXPECT_TRUE(tab.PagesMade());
}

// Made late, the pages keep the place they had when made with the tab: first among its widgets,
// under the bar strip, and ahead of the bars in the focus chain.
TEST_F(SessionTabPagesTest, PagesMadeWithTheBarsComeFirstAsBefore) {
  SessionTabWidget tab;
  tab.EnsureBars();
  ASSERT_TRUE(tab.PagesMade());
  QWidget* first_child = nullptr;
  for (QObject* child : tab.children()) {
    if ((first_child = qobject_cast<QWidget*>(child)) != nullptr) break;
  }
  EXPECT_EQ(first_child, tab.PageStack());
  auto* list_page = qobject_cast<QScrollArea*>(tab.PageStack()->widget(0));
  ASSERT_NE(list_page, nullptr);
  QWidget* first_focus = nullptr;
  for (QWidget* w = tab.nextInFocusChain(); w != &tab; w = w->nextInFocusChain()) {
    if (w->focusPolicy() != Qt::NoFocus && (list_page == w || tab.BarStrip()->isAncestorOf(w))) {
      first_focus = w;
      break;
    }
  }
  EXPECT_EQ(first_focus, list_page);
}

struct Seen {
  QRect pages;
  QImage picture;
  QStringList tokens;
  // The rows' descriptions, with the input token they hold.
  std::vector<std::string> rows;
  int page = -1;
  bool waiting = false;
  int users = 0;
};

enum class Making { kBeforeTheCalls, kAtTheShow, kAtTheShowAfterASchemeSwitch };

// A tab told an input mode, the presenters and the counts, shown, then joined by two
// participants; the pages made at the moment `making` says.
Seen ShowTab(int scheme, Making making) {
  testsupport::SetScheme(making == Making::kAtTheShowAfterASchemeSwitch ? 3 - scheme : scheme);
  SessionTabWidget tab;
  if (making == Making::kBeforeTheCalls) tab.EnsurePages();
  tab.InInputMode("token");
  tab.SetPresenters({{"t1", true}}, {});
  PresenceState::Instance()->SetInvitationsCount(1);
  PresenceState::Instance()->SetInvitationsCount(0);
  if (making == Making::kAtTheShowAfterASchemeSwitch) testsupport::SetScheme(scheme);
  EXPECT_EQ(tab.PagesMade(), making == Making::kBeforeTheCalls);
  tab.resize(640, 360);
  tab.move(400, 300);
  EXPECT_TRUE(testsupport::WaitExposed(&tab));
  EXPECT_TRUE(tab.PagesMade());
  UserRowTimes times;
  times.newcomerMs = 60000;
  tab.UserList()->SetRowTimes(times);
  tab.AddRemoteUser(Parse(R"({"session_token":"t1","username":"Zoe","email":"zoe@example.com",
                             "privileges":"administrator","audio_input_state":"unmuted"})"));
  tab.AddRemoteUser(Parse(R"({"session_token":"t2","username":"amy","privileges":"user",
                             "audio_input_state":"muted"})"));
  tab.ChangeInputTokenOwner("t1", false);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  Seen seen;
  // The pages, where they sit in the tab; the bars above them are made at the show in every
  // case, and may be caught in the middle of an animation.
  seen.pages = tab.PageStack()->geometry();
  seen.picture = tab.PageStack()->grab().toImage();
  seen.tokens = tab.UserList()->SessionTokens();
  for (const QString& token : seen.tokens) {
    seen.rows.push_back(tab.UserList()->UserDescription(token).toStyledString());
  }
  seen.page = tab.PageStack()->currentIndex();
  seen.waiting = !tab.WaitingRow()->isHidden();
  seen.users = tab.RemoteUsersCount();
  tab.RemoveRemoteUser(Parse(R"({"session_token":"t1"})"));
  tab.RemoveRemoteUser(Parse(R"({"session_token":"t2"})"));
  return seen;
}

// What the list was told before it existed shows when it does, as on a tab whose pages were
// there all along; a scheme switch while the pages did not exist is in their colours.
TEST_F(SessionTabPagesTest, WhatTheListWasToldBeforeTheShowAppearsAsOnAMadeTab) {
  QCursor::setPos(0, 0);  // no row under the pointer
  for (const testsupport::NamedScheme& scheme : testsupport::kSchemes) {
    SCOPED_TRACE(scheme.name);
    const Seen made = ShowTab(scheme.scheme, Making::kBeforeTheCalls);
    EXPECT_EQ(Text(made.tokens), "t1\nt2");
    EXPECT_EQ(made.users, 2);
    EXPECT_FALSE(made.waiting);
    ASSERT_EQ(made.rows.size(), 2u);
    EXPECT_TRUE(Parse(made.rows[0])["input_token"].asBool());
    for (const Making making : {Making::kAtTheShow, Making::kAtTheShowAfterASchemeSwitch}) {
      SCOPED_TRACE(static_cast<int>(making));
      ResetCounts();
      const Seen seen = ShowTab(scheme.scheme, making);
      EXPECT_EQ(Text(seen.tokens), Text(made.tokens));
      EXPECT_EQ(seen.rows, made.rows);
      EXPECT_EQ(seen.page, made.page);
      EXPECT_EQ(seen.pages, made.pages);
      EXPECT_EQ(seen.waiting, made.waiting);
      EXPECT_EQ(seen.users, made.users);
      EXPECT_TRUE(seen.picture == made.picture) << "the two tabs are drawn differently";
    }
    ResetCounts();
  }
}

// The tab's controls, made at its first show or need, take the focus where the tab stands among
// the window's, as when all came with the tab: after the control made before the tab and before
// the one made after it; the tab bar's, then the list page, then the call panels'. The call
// panels say at once that they were made with the tab.
TEST_F(SessionTabPagesTest, FocusOrderAndCallPanelLinesAsWhenMadeWithTheTab) {
  testsupport::LogCapture log;
  QWidget window;
  auto* box = new QVBoxLayout(&window);
  auto* before = new QLineEdit(&window);
  auto* tab = new SessionTabWidget(&window);
  auto* after = new QLineEdit(&window);
  box->addWidget(before);
  box->addWidget(tab);
  box->addWidget(after);
  EXPECT_EQ(log.Count("SessionStartedWithSlackWidget: create", kLogVerbose), 1);
  EXPECT_EQ(log.Count("SessionStartedWithMSTeamsWidget: create", kLogVerbose), 1);

  // A participant first, then the show (the bars), then the call panels.
  tab->AddRemoteUser(Parse(R"({"session_token":"t1","username":"Ann","privileges":"user"})"));
  window.show();
  ASSERT_NE(tab->TabBar(), nullptr);
  tab->SlackCallPanel();
  tab->TeamsCallPanel();

  // The controls that take the focus, in the window's order from `before`.
  QList<QWidget*> chain;
  QWidget* widget = before;
  do {
    if (widget->focusPolicy() != Qt::NoFocus) chain.append(widget);
    widget = widget->nextInFocusChain();
  } while (widget != before && chain.size() < 10000);
  const int list = static_cast<int>(chain.indexOf(tab->ListPage()));
  ASSERT_GT(list, 0);
  EXPECT_EQ(chain.back(), after);
  for (int i = 1; i + 1 < chain.size(); ++i) {
    EXPECT_TRUE(tab->isAncestorOf(chain[i])) << i;
    const bool in_bar = tab->TabBar()->isAncestorOf(chain[i]);
    const bool in_panel = tab->SlackCallPanel()->isAncestorOf(chain[i]) ||
                          tab->TeamsCallPanel()->isAncestorOf(chain[i]);
    if (in_bar) {
      EXPECT_LT(i, list);
    }
    if (in_panel) {
      EXPECT_GT(i, list);
    }
  }
}

}  // namespace
