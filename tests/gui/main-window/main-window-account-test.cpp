// The main window following the account: the pages opened with a one-time token, the scheduling
// answer, the maintenance notice, sign-in, sign-out, a lost server and a rejected version.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTimer>

#include "gui/capture/sharing-info.h"
#include "gui/capture/sharing-model.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/main/rejected-version-tab-widget.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/signin/connection-widget.h"
#include "gui/signin/loading-widget.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/notification-manager.h"
#include "support/shown-notification.h"
#include "main-window-test-support.h"
#include "signin-test-support.h"
#include "support/core-standin.h"
#include "support/fake-browser.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"

namespace {

using testsupport::LogCapture;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

// SetUp saves this as the server address, and the page addresses expected in the rows start with
// it: "/account?auth-token=t0k" after it gives the first one.
constexpr char kServer[] = "https://velnor.example";
// Expected when a notice brings an empty message or none at all. The line break between the two
// sentences is part of the text, so the comparison covers it too.
constexpr char kStandardMaintenance[] =
    "Velnor is currently undergoing maintenance, you will be disconnected.\nThank you for your "
    "patience and understanding.";

// Gives each test a window and presence of its own, with the signals recorded from just after
// construction. The tests drive the window with statuses and calls, then read its pages, menu, log
// and recorded signals.
class MainWindowAccountTest : public ::testing::Test {
 protected:
  // The presence and the saved settings are put in place before the window is constructed, so
  // nothing it reads at that point comes from an earlier test. A failed ASSERT here skips the test
  // body but still runs TearDown, which therefore has to cope with a null app_.
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    mainwindowtest::FreshPresence();
    signintest::SetSetting("server", "url", kServer);
    signintest::SetSetting("server", "user_email", "");
    AbstractWindow::SetDesktopName("Default");
    app_ = std::make_unique<Application>();
    // Recording starts after the constructor, so signals sent during construction are not in the
    // list. Tests that count or match signals after some setup clear the recorder themselves.
    recorder_.RecordEverySignal(app_.get());
    ASSERT_TRUE(testsupport::WaitExposed(app_.get()));
  }
  // The notification manager goes before the window, because the first test hands it a pointer to
  // that window. The profile widget and the presence singletons go after it, so the window can
  // still reach them while it is being destroyed.
  void TearDown() override {
    NotificationManager::DeleteInstance();
    app_.reset();
    AbstractWindow::SetDesktopName("");
    StatusProfileWidget::DeleteInstance();
    PresenceState::DeleteInstance();
  }
  // Through the presence, as the account thread's statuses arrive.
  void Status(const char* status, const char* data = "null") {
    // Callers check pages and log lines right after this returns, without running the event loop,
    // so they count on the window handling the signal synchronously. The default "null" parses to
    // a JSON null.
    emit app_->InConnectionStatusSignal(status, Parse(data));
  }
  // The ASSERT leaves only this helper when it fails. The calling test goes on, with the failure
  // already recorded.
  void SignInAsUser() {
    Status("user_data", R"({"email":"ada@velnor.example","username":"Ada","uid":"7"})");
    ASSERT_EQ(app_->CurrentPage(), app_->SignedInPanel());
  }
  // Compares the whole text with the entries lying directly in the main menu, so entries inside a
  // submenu are not found. Returns null when no text matches, which also catches a renamed entry.
  QAction* MenuEntry(const QString& text) const {
    for (QAction* action : app_->MainMenu()->actions()) {
      if (action->text() == text) return action;
    }
    return nullptr;
  }
  bool Emitted(const QString& line) const { return recorder_.Lines().contains(line); }

  std::unique_ptr<Application> app_;
  testsupport::SignalRecorder recorder_;
};

using testsupport::ShownNotification;

TEST_F(MainWindowAccountTest, AccountAndSchedulingPagesOpenOnlyAsWebPages) {
  // Takes the place of the real browser. It gathers the opened addresses over the whole test,
  // which is why the rows wait for a growing count and not for one page each.
  testsupport::FakeBrowser browser;
  // Gives the manager the window to work with before the first row can raise a notification.
  // TearDown deletes the manager ahead of the window for the same reason.
  NotificationManager::Instance()->Init(app_.get());
  constexpr char kRefused[] =
      "Application: refused to open a page that is not an http or https address";
  constexpr char kFailed[] =
      "Meeting scheduling | Velnor could not open the meeting scheduling page. Please try again "
      "later.";
  const struct {
    const char* name;
    const char* server;
    const char* status;
    const char* data;
    const char* opened;  // "": nothing opened
    const char* log;     // a line written, "" for none expected
    bool accountLine;    // the account page's own line
    bool notified;
  } rows[] = {
      {"account page", kServer, "get_auth_token", R"({"action":"manage_account","token":"t0k"})",
       "https://velnor.example/account?auth-token=t0k", "", true, false},
      {"token stays one value", kServer, "get_auth_token",
       R"({"action":"manage_account","token":"a&b=c#d"})",
       "https://velnor.example/account?auth-token=a%26b%3Dc%23d", "", true, false},
      {"scheduling page, no line", kServer, "get_auth_token",
       R"({"action":"schedule_meeting","token":"s1"})",
       "https://velnor.example/account/meeting?auth-token=s1", "", false, false},
      {"missing token", "http://127.0.0.1:8080", "get_auth_token",
       R"({"action":"manage_account"})", "http://127.0.0.1:8080/account?auth-token=", "", true,
       false},
      {"unknown action", kServer, "get_auth_token", R"({"action":"delete_account","token":"x"})",
       "", "", false, false},
      {"server of another scheme", "file:///etc", "get_auth_token",
       R"({"action":"manage_account","token":"x"})", "", kRefused, true, false},
      {"scheduled meeting", kServer, "schedule_meeting",
       R"({"status":"ok","url":"https://cal.example/new?x=1"})", "https://cal.example/new?x=1", "",
       false, false},
      {"numeric url", kServer, "schedule_meeting", R"({"status":"ok","url":5})", "",
       "Application: could not schedule a meeting, status ok", false, true},
      {"refused status", kServer, "schedule_meeting",
       R"({"status":"forbidden","url":"https://cal.example"})", "",
       "Application: could not schedule a meeting, status forbidden", false, true},
      {"file url", kServer, "schedule_meeting", R"({"status":"ok","url":"file:///etc/passwd"})", "",
       kRefused, false, true},
      {"ftp url", kServer, "schedule_meeting", R"({"status":"ok","url":"ftp://files.example/m"})",
       "", kRefused, false, true},
      {"program url", kServer, "schedule_meeting",
       R"({"status":"ok","url":"velnor:invite?file=/tmp/x"})", "", kRefused, false, true},
  };
  // Grows by one for each row that opens a page. Five rows do, so the closing page is awaited as
  // the sixth, and the final comparison covers the order as well as the addresses.
  std::vector<std::string> expected;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    signintest::SetSetting("server", "url", row.server);
    // A notification left from the previous row would otherwise be read as this row's, and the
    // rows that expect "none" would fail.
    NotificationManager::Instance()->CloseNotification();
    LogCapture log;
    Status(row.status, row.data);
    if (*row.opened) {
      expected.push_back(row.opened);
      ASSERT_TRUE(browser.WaitForCount(expected.size()));
      EXPECT_EQ(browser.Opened().back(), row.opened);
    }
    if (*row.log) {
      EXPECT_TRUE(log.Has(row.log)) << row.log;
    }
    EXPECT_EQ(log.Has("Application: InConnectionStatus auth token manage account", kLogInfo),
              row.accountLine);
    // "none" is what the helper answers when no notification is up, so rows without a failure also
    // prove that nothing was shown.
    EXPECT_EQ(ShownNotification(), row.notified ? kFailed : "none");
  }
  // The refused pages never reached the browser: one more page lands right after the others.
  signintest::SetSetting("server", "url", kServer);
  // Browser pages arrive through the event loop, so a page that should not open cannot be waited
  // for. This known page closes the sequence, and a refused address that got through would stand
  // before it in the list.
  Status("get_auth_token", R"({"action":"schedule_meeting","token":"end"})");
  expected.push_back("https://velnor.example/account/meeting?auth-token=end");
  ASSERT_TRUE(browser.WaitForCount(expected.size()));
  EXPECT_EQ(browser.Opened(), expected);
}

// The box runs an event loop of its own inside Status, so the test cannot look at it from the line
// after the call. A timer does the looking and the clicking from within that loop, and the results
// are compared once Status has returned.
TEST_F(MainWindowAccountTest, MaintenanceShowsOneBoxThenSignsOut) {
  const struct {
    const char* name;
    const char* data;
    const char* text;
  } rows[] = {
      {"server's words, as text", R"({"message":"Back at <b>10:00</b> UTC"})",
       "Back at <b>10:00</b> UTC"},
      {"empty message", R"({"message":""})", kStandardMaintenance},
      {"no message", "{}", kStandardMaintenance},
  };
  // Lives across the three rows on purpose: the building line is counted at the end and must
  // appear once, which shows that the same dialog serves all three notices.
  LogCapture log;
  bool first = true;  // the first box is kept as a picture
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Drops the sign-out recorded for the previous row, so the count of one below belongs to this
    // box alone.
    recorder_.Clear();
    int boxesSeen = 0;
    QString shown;
    bool windowModal = false;
    bool plain = false;
    auto* poll = new QTimer(app_.get());
    // The locals are captured by reference, which holds because the timer is deleted before they
    // go out of scope. The timer's own pointer is captured by value so that the handler can stop
    // it.
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      // Must come before the waits below: they process events, and a running timer would enter
      // this handler again for the same box.
      poll->stop();
      shown = box->text();
      if (first) {
        first = false;
        EXPECT_TRUE(ProcessEventsUntil([box] { return testsupport::Exposed(box); }));
        // The condition is never true, so this runs the event loop for the full 200 ms and lets
        // the box finish drawing before the picture is taken.
        ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_TRUE(testsupport::SaveScreenshot(
            testsupport::ScreenShot(QRect(box->mapToGlobal(QPoint(0, 0)), box->size())),
            "main-window-maintenance-box"));
      }
      windowModal = box->windowModality() == Qt::WindowModal && box->parentWidget() == app_.get();
      // With plain text the markup in the first row's message is shown letter for letter. An
      // automatic format would turn "<b>10:00</b>" into bold type.
      plain = box->textFormat() == Qt::PlainText;
      // A second notice while the first is up is dropped.
      Status("maintenance", R"({"message":"second"})");
      // Counts the visible message boxes among the top-level windows after the second notice. A
      // dropped notice leaves one, and the text of that one unchanged.
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(top) && top->isVisible()) ++boxesSeen;
      }
      EXPECT_EQ(box->text(), shown);
      EXPECT_FALSE(Emitted(QStringLiteral("OutConnectionStatus(\"signout\",null)")));
      // Ends the box's event loop and so lets the outer Status call return. Until this click no
      // sign-out may have been sent, which the line above checks.
      box->button(QMessageBox::Close)->click();
    });
    poll->start(10);
    Status("maintenance", row.data);
    // Also stops the polling if no box came up, so it cannot act on a later row's box with
    // references to variables that are gone.
    delete poll;
    EXPECT_EQ(shown.toStdString(), row.text);
    EXPECT_EQ(boxesSeen, 1);
    EXPECT_TRUE(windowModal);
    EXPECT_TRUE(plain);
    // Closing the box signs the account out, once.
    EXPECT_EQ(recorder_.Lines().count(QStringLiteral("OutConnectionStatus(\"signout\",null)")), 1);
  }
  EXPECT_EQ(log.Count("Application: building the maintenance dialog"), 1);
  EXPECT_TRUE(log.Has("Application: receipt of a maintenance message second"));
}

TEST_F(MainWindowAccountTest, AccountDataAndSignInMoveBetweenThePages) {
  // Looked up once before signing in: the same action is then followed while it is shown and
  // hidden, so the test would notice if it stopped being the one in use.
  QAction* remoteDesktop = MenuEntry("Join a remote desktop");
  ASSERT_NE(remoteDesktop, nullptr);
  EXPECT_EQ(app_->CurrentPage(), app_->Connection());
  SignInAsUser();
  EXPECT_FALSE(app_->Connection()->Loading()->IsPending());
  EXPECT_TRUE(remoteDesktop->isVisible());
  // The contacts tab asks for the list as soon as someone is signed in.
  EXPECT_TRUE(Emitted("OutContactMessage({\"action\":\"get_list\"})"));
  // The status that asks for a sign-in undoes what the user data did: back to the sign-in page,
  // with the remote desktop entry hidden again.
  Status("signin", "{}");
  EXPECT_EQ(app_->CurrentPage(), app_->Connection());
  EXPECT_FALSE(remoteDesktop->isVisible());
}

TEST_F(MainWindowAccountTest, SignOutLeavesTheRatingPageFirst) {
  SignInAsUser();
  app_->ShowRatingPage();
  ASSERT_EQ(app_->Tabs()->currentWidget(), app_->Rating());
  // Notes each change of tab or page in the order it happens. A move to anything but the two
  // expected places is written as "tab" or "page" and makes the comparison fail.
  std::vector<std::string> moves;
  QObject watching;  // ends the watch before the window goes
  QObject::connect(app_->Tabs(), &QStackedWidget::currentChanged, &watching, [&](int) {
    moves.push_back(app_->Tabs()->currentWidget() == app_->ContactTab() ? "contacts tab" : "tab");
  });
  QObject::connect(app_->Pages(), &QStackedWidget::currentChanged, &watching, [&](int) {
    moves.push_back(app_->CurrentPage() == app_->Connection() ? "sign-in page" : "page");
  });
  LogCapture log;
  app_->SignOutSessionRequest();
  // The tab must change while the signed-in page is still up. The exact list also rules out a
  // detour or a repeated move.
  EXPECT_EQ(moves, (std::vector<std::string>{"contacts tab", "sign-in page"}));
  EXPECT_EQ(app_->Connection()->Loading()->Text(), "Signing out...");
  EXPECT_TRUE(PresenceState::Instance()->Email().isEmpty());
  EXPECT_TRUE(log.Has("Application: user signout"));
  EXPECT_TRUE(log.Has("ContactListWidget: Done"));
}

TEST_F(MainWindowAccountTest, ServerAvailabilityKeepsASessionGoing) {
  // Being host and being native client write the same log line and differ in the selector, which
  // goes only for the native client. An unknown state such as "server_is_somewhere" leaves
  // everything as it was, just like the available one.
  const struct {
    const char* state;
    bool signedInPage;    // the user stays on the signed-in page
    bool remoteDesktop;   // the menu entry stays
    bool sessionEnded;    // OutEndSession(false)
    bool serverNotice;    // the contacts tab shows the unreachable server
    bool selectorHidden;  // a viewer's selector goes
    const char* log;
  } rows[] = {
      {"server_not_available_and_in_call_state_none", false, false, true, false, false,
       "Application: server not available and in call state none"},
      {"server_not_available_and_in_call_state_host", true, false, false, true, false,
       "Application: server not available and in call state native client"},
      {"server_not_available_and_in_call_state_native_client", true, false, false, true, true,
       "Application: server not available and in call state native client"},
      {"server_is_available", true, true, false, false, false, ""},
      {"server_is_somewhere", true, true, false, false, false, ""},
  };
  QAction* remoteDesktop = MenuEntry("Join a remote desktop");
  ASSERT_NE(remoteDesktop, nullptr);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    // The first row ends on the sign-in page, so each row signs in again to start from the same
    // place.
    SignInAsUser();
    // Shown explicitly so that isHidden() afterwards tells of what the state did and not of how
    // the window started.
    app_->PanelSelector()->show();
    ASSERT_TRUE(remoteDesktop->isVisible());
    // Signing in sends signals of its own. Clearing after it leaves the ones ServerNotAvailable
    // causes.
    recorder_.Clear();
    LogCapture log;
    app_->ServerNotAvailable(row.state);
    EXPECT_EQ(app_->CurrentPage() == app_->SignedInPanel(), row.signedInPage);
    EXPECT_EQ(remoteDesktop->isVisible(), row.remoteDesktop);
    EXPECT_EQ(Emitted("OutEndSession(false)"), row.sessionEnded);
    EXPECT_EQ(app_->ContactTab()->CurrentPage() == app_->ContactTab()->ServerDisconnectedPage(),
              row.serverNotice);
    EXPECT_EQ(app_->PanelSelector()->isHidden(), row.selectorHidden);
    EXPECT_EQ(log.Has("ContactListWidget: Done"), row.sessionEnded);
    if (*row.log) {
      EXPECT_TRUE(log.Has(row.log));
    }
    // Takes back the unreachable-server page of the contacts tab, which the next row may expect
    // not to see.
    app_->ServerNotAvailable("server_is_available");
  }
  // The account thread's own word hides the update entry.
  QAction* updates = MenuEntry("Check for updates...");
  ASSERT_NE(updates, nullptr);
  // Made visible first, otherwise the check below would pass for an entry that was hidden already.
  updates->setVisible(true);
  Status("server_not_available", "{}");
  EXPECT_FALSE(updates->isVisible());
}

// The main share's grabber as the sharing model's worker sees it: two screens, the second
// one primary; each screen it is told to share is kept.
class RecordingGrabber : public MainShareGrabber {
 public:
  int32_t GetGrabType() override { return 1; }
  GrabMode GetGrabMode() override { return GrabMode::kNone; }
  // The primary screen index of 1 is the number the test later expects to be shared. It differs
  // from 0 so that sharing simply the first screen would be noticed.
  bool GetDesktopGeometry(DesktopGeometry* geometry) override {
    geometry->primary_screen_index = 1;
    geometry->width = 3200;
    geometry->height = 1080;
    return true;
  }
  // Stays at -1 even after ShareScreen was called, so the model sees no trace of an earlier share
  // and each row starts from the same answers.
  int64_t GetSharedScreenIndex() override { return -1; }
  int64_t GetSharedWindowIndex() override { return -1; }
  int64_t GetSharedAreaIndex() override { return -1; }
  bool IsFollowMouse() override { return false; }
  void SetFollowMouse(bool) override {}
  void SetGrabMode(GrabMode) override {}
  // Runs on the sharing model's worker while Take runs on the test's thread, hence the lock around
  // the list in both.
  void ShareScreen(int64_t index) override {
    std::lock_guard<std::mutex> lock(mutex_);
    screens_.push_back(index);
  }
  void ShareWindow(int64_t) override {}
  void ShareScreenArea(int64_t, int32_t, int32_t, int32_t, int32_t) override {}
  // Hands over the list and leaves an empty one behind in a single locked step, so each row sees
  // just its own shares.
  std::vector<int64_t> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(screens_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<int64_t> screens_;
};

// Leaving the signed-in use shares the primary screen again, and the slot returns once the
// sharing model has done it.
TEST_F(MainWindowAccountTest, LeavingTheAccountSharesThePrimaryScreenAgain) {
  // The worker tells the core of each move: a core stand-in answers at once.
  testsupport::CoreStandin core;
  ASSERT_TRUE(core.Start({"--no-gui"}));
  // Declared before the model so that it is destroyed after it: the model holds a plain pointer to
  // it.
  RecordingGrabber grabber;
  SharedResourceManager model;
  // The presence and the grabber are handed over before Start, so the worker has both from its
  // first move.
  model.SetPresence(PresenceState::Instance());
  model.SetShareGrabber(&grabber);
  ASSERT_TRUE(model.Start());
  app_->SetSharedResourceManager(&model);
  // The maintenance notice waits for the user: closed as soon as it shows.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box && box->isVisible()) box->done(QMessageBox::Close);
  });
  closer.start(10);
  // The three rows marked true leave the signed-in use. Hosting goes on without the server, so its
  // share is left alone, and the sign-out request itself shares nothing either.
  const struct {
    const char* name;
    std::function<void(Application*)> act;
    bool shared;
  } rows[] = {
      {"sign-in", [](Application* app) { app->SignIn(); }, true},
      {"maintenance", [](Application* app) { app->Maintenance(Parse("{}")); }, true},
      {"lost server outside a call",
       [](Application* app) {
         app->ServerNotAvailable("server_not_available_and_in_call_state_none");
       },
       true},
      {"lost server while hosting",
       [](Application* app) {
         app->ServerNotAvailable("server_not_available_and_in_call_state_host");
       },
       false},
      {"sign-out", [](Application* app) { app->SignOutSessionRequest(); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.act(app_.get());
    // Taken at once: the slot waited for the worker.
    EXPECT_EQ(grabber.Take(), row.shared ? std::vector<int64_t>{1} : std::vector<int64_t>{});
  }
  // The window lives on until TearDown while the model ends with this function, so the window has
  // to let go of it first.
  app_->SetSharedResourceManager(nullptr);
  model.StopWorker();
}

TEST_F(MainWindowAccountTest, ConnectionDialogShowClosesTheSettingsDialog) {
  SignInAsUser();
  app_->ConfigurationDialogShow();
  ConfigurationDialog* settings = app_->SettingsDialog();
  // The dialog may be null or hidden. This is noted before the connection dialog is shown, because
  // that is what closes it.
  const bool settingsWereOpen = settings && settings->isVisible();
  LogCapture log;
  app_->ConnectionDialogShow(false);
  EXPECT_EQ(app_->CurrentPage(), app_->Connection());
  EXPECT_TRUE(log.Has("Application: show connection dialog"));
  // Placed after the page and log checks, so those count even where the settings dialog is not
  // there and the last check is skipped.
  if (!settingsWereOpen) GTEST_SKIP() << "the settings dialog is not built in this tree";
  EXPECT_FALSE(settings->isVisible());
}

TEST_F(MainWindowAccountTest, RejectedVersionShowsItsTabAndHidesTheSelector) {
  for (const bool saas : {false, true}) {
    SCOPED_TRACE(saas ? "hosted" : "on premises");
    SignInAsUser();
    app_->PanelSelector()->show();
    LogCapture log;
    app_->InVNVersionRejected(saas);
    EXPECT_EQ(app_->CurrentPage(), app_->SignedInPanel());
    auto* rejected = qobject_cast<RejectedVersionTabWidget*>(app_->Tabs()->currentWidget());
    ASSERT_NE(rejected, nullptr);
    EXPECT_EQ(rejected->IsSaas(), saas);
    EXPECT_TRUE(app_->PanelSelector()->isHidden());
    EXPECT_FALSE(MenuEntry("Join a remote desktop")->isVisible());
    EXPECT_FALSE(app_->Connection()->Loading()->IsPending());
    EXPECT_TRUE(log.Has("ContactListWidget: Done"));
    // Leaves the rejected tab, so that the second turn passes only if the call brings it forward
    // again.
    app_->Tabs()->setCurrentWidget(app_->ContactTab());
  }
}

}  // namespace
