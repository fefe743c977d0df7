// The main window as a window: its frame and desktop rule, the start-up display, closing to the
// tray through the window manager, quitting, the header's layout and the menu's placement.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "gui/app/config-manager.h"
#include "gui/chat/session-chat-panel.h"
#include "gui/contact-list/contact-list-widget.h"
#include "gui/contact-list/contact-tab-widget.h"
#include "gui/contacts/search-bar-widget.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/host-session/session-tab-widget.h"
#include "gui/main-window/application.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/main/enterprise-profile-widget.h"
#include "gui/session/session-window.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/signin/connection-widget.h"
#include "gui/toolkit/menu.h"
#include "main-window-test-support.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"

namespace {

using mainwindowtest::CoreCommandsWhen;
using testsupport::ProcessEventsUntil;
using testsupport::SignalRecorder;

// Writes a window id the way xprop -id and wmctrl -i take it, for example 4194311 as "0x400007".
// The cast makes the value fit the format on any width of WId; the longest result is 18 characters
// and the end mark.
std::string Hex(WId id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(id));
  return text;
}

// A whole recorded line, arguments included, so that other reports of the connection status don't
// count as quitting. Named compares such lines as well as bare signal names.
constexpr char kQuit[] = "OutConnectionStatus(\"quit\",null)";

// The recorded signals, in order, whose name or whole description is among `wanted`.
std::vector<std::string> Named(const SignalRecorder& recorder,
                               const std::vector<std::string>& wanted) {
  // Holds the wanted texts that matched, not the signals' own names, so a caller can compare it
  // with a list in its own words. A signal sent twice appears twice, and one that isn't wanted is
  // left out.
  std::vector<std::string> names;
  for (const auto& signal : recorder.Signals()) {
    const std::string name = signal.name.toStdString();
    const std::string line = testsupport::Describe(signal).toStdString();
    for (const auto& each : wanted) {
      if (name == each || line == each) names.push_back(each);
    }
  }
  return names;
}

// Starts neither a core nor a window: most tests here build their own window, some several in a
// row. app_ is for those that want TearDown to destroy it, and may stay null.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    mainwindowtest::FreshPresence();
    // The default for tests that simply show a window; those about the desktop rule set other
    // names themselves.
    AbstractWindow::SetDesktopName("Default");
  }
  void TearDown() override {
    // The window goes before the presence and profile singletons, since its destruction also takes
    // the profile widget with it.
    app_.reset();
    AbstractWindow::SetDesktopName("");
    StatusProfileWidget::DeleteInstance();
    PresenceState::DeleteInstance();
  }
  std::unique_ptr<Application> app_;
};

TEST_F(MainWindowTest, ShowsOnlyOnTheDefaultDesktop) {
  const struct {
    const char* desktop;
    // The name must match in full and in case: "default" and an empty name both keep the window
    // hidden.
    bool shown;
  } rows[] = {{"", false}, {"default", false}, {"Screen-saver", false}, {"Winlogon", false},
              {"Default", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.desktop);
    Application window;
    // Packs two counts into one number: a report of showing adds 1, one of hiding adds 100. A
    // value of 1 thus means shown once and never reported hidden, where a stray hide would give
    // 101.
    int visible = 0;
    QObject::connect(&window, &AbstractWindow::OutVisibleWindowSignal,
                     [&](bool shown) { visible += shown ? 1 : 100; });
    AbstractWindow::SetDesktopName(row.desktop);
    window.show();
    EXPECT_EQ(window.isVisible(), row.shown);
    EXPECT_EQ(visible, row.shown ? 1 : 0);
    window.hide();
    // Unchanged after hide(): hiding from the program isn't reported through this signal.
    EXPECT_EQ(visible, row.shown ? 1 : 0);
  }
  // A window on screen goes when the desktop is locked and it is shown again.
  AbstractWindow::SetDesktopName("Default");
  Application window;
  window.show();
  ASSERT_TRUE(window.isVisible());
  AbstractWindow::SetDesktopName("Winlogon");
  // The refused show must also take down a window that is already up, not just decline to open a
  // new one.
  window.show();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, StartUpDisplayFollowsWhatTheCoreRemembers) {
  // kUndecided and kHidden both look like a window that isn't visible; they are kept apart to say
  // why. The lock-screen row uses the difference below.
  enum Expect { kUndecided, kHidden, kShown, kMinimized };
  const struct {
    const char* name;
    int firstBoot;  // -1: not told
    bool logOn;
    int visible;    // -1: not told
    int minimized;  // -1: not told
    const char* desktop;
    Expect expect;
    // Whether the last report to the core said "not visible". Only a first launch at log-on sends
    // it; a window remembered as hidden isn't reported as hidden again.
    bool toldHidden;
  } rows[] = {
      {"first launch at log-on", 1, true, -1, -1, "Default", kHidden, true},
      {"first launch", 1, false, -1, -1, "Default", kShown, false},
      {"remembered visible", 0, false, 1, 0, "Default", kShown, false},
      {"remembered minimised", 0, false, 1, 1, "Default", kMinimized, false},
      {"remembered hidden", 0, true, 0, 0, "Default", kHidden, false},
      {"minimised not told yet", 0, false, 1, -1, "Default", kUndecided, false},
      {"first launch not told", -1, false, 1, 0, "Default", kUndecided, false},
      {"lock screen", 1, false, 1, 0, "Winlogon", kUndecided, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // With no desktop name nothing can be shown, so the window waits for the signals below instead
    // of starting from the name left by the row before.
    AbstractWindow::SetDesktopName("");
    Application window;
    window.SetStartedAtLogOn(row.logOn);
    // Keeps each report in order, because only the last one counts for the check below.
    std::vector<bool> told;
    QObject::connect(&window, &Application::OutVisibleWindowApplicationSignal,
                     [&](bool visible) { told.push_back(visible); });
    emit window.InChangeDesktopNameSignal(row.desktop);
    // Each fact is sent only if the row has it. A first launch is decided by this signal alone,
    // while a later launch also needs the remembered visibility, and when that is true, the
    // minimised state as well.
    if (row.firstBoot >= 0) emit window.InFirstBootSignal(row.firstBoot == 1);
    if (row.visible >= 0) emit window.InVisibleWindowApplicationSignal(row.visible == 1);
    if (row.minimized >= 0) emit window.InIsMinimizedWindowApplicationSignal(row.minimized == 1);
    const bool shown = window.isVisible();
    // A minimised window still counts as visible for Qt, so "shown" has to rule that out.
    EXPECT_EQ(shown && !window.isMinimized(), row.expect == kShown);
    EXPECT_EQ(window.isMinimized(), row.expect == kMinimized);
    if (row.expect == kHidden || row.expect == kUndecided) {
      EXPECT_FALSE(shown);
    }
    // The test for an empty list comes first, as back() on an empty vector is undefined.
    EXPECT_EQ(!told.empty() && !told.back(), row.toldHidden);
    if (row.expect == kUndecided && std::string(row.desktop) == "Winlogon") {
      // The decision is made once the desktop is the user's again.
      emit window.InChangeDesktopNameSignal("Default");
      // The facts sent while the desktop was locked were kept: it is a first launch outside
      // log-on, so the window shows without being told anything again.
      EXPECT_TRUE(window.isVisible());
    }
  }
}

TEST_F(MainWindowTest, QuitEndsWhatRunsFirst) {
  testsupport::CoreStandin core;
  ASSERT_TRUE(core.Start({"--no-gui"}));
  const struct {
    const char* name;
    bool viewing;
    int users;
    int invitations;
    // The exact signals in order. The quit status leads in each row; what follows depends on what
    // still runs, and OutQuitSignal comes at once only when nothing does.
    std::vector<std::string> out;
  } rows[] = {
      {"nothing runs", false, 0, 0, {kQuit, "OutQuitSignal"}},
      {"host with a participant", false, 1, 0, {kQuit, "OutEndSessionSignal"}},
      {"host with an invitation", false, 0, 1, {kQuit, "OutEndSessionSignal"}},
      {"viewer", true, 0, 0, {kQuit, "OutQuitApplicationNativeClientEndSignal"}},
  };
  // Lists each possible ending, not just the row's own, so that an extra one, such as quitting at
  // once while a session is being ended, makes the comparison fail.
  const std::vector<std::string> quits = {"OutConnectionStatus(\"quit\",null)", "OutQuitSignal",
                                          "OutEndSessionSignal",
                                          "OutQuitApplicationNativeClientEndSignal"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the counts and the viewing state of the row before; otherwise the viewer row would
    // still have the invitation of the third row.
    mainwindowtest::FreshPresence();
    Application window;
    PresenceState* presence = PresenceState::Instance();
    presence->SetUsersCount(row.users);
    presence->SetInvitationsCount(row.invitations);
    if (row.viewing) presence->SetJoinUser(true, true, false, false, false);
    // Attached only now, so that signals sent while the window and presence were being prepared
    // aren't in the record.
    SignalRecorder recorder;
    recorder.RecordEverySignal(&window);
    window.QuitAction()->trigger();
    EXPECT_EQ(Named(recorder, quits), row.out);
    // Whatever is being ended, the window goes to the connection page at once.
    EXPECT_EQ(window.CurrentPage(), window.Connection());
    if (row.users || row.invitations) {
      EXPECT_TRUE(recorder.Lines().contains("OutEndSession(true)"));
    }
  }
}

// The session hub holds no chat panel and no bar until the tab makes them; then it takes both,
// and the chat dock the tab opens is the panel the tab feeds.
TEST_F(MainWindowTest, TheHubTakesTheChatPanelAndItsBarWhenTheTabMakesThem) {
  app_ = std::make_unique<Application>();
  SessionTabWidget* tab = app_->SessionTab();
  SessionWindow* hub = app_->Hub();
  // Both checks are needed: the tab knows of no panel, and none is hanging in the hub either.
  EXPECT_FALSE(tab->ChatPanelMade());
  EXPECT_EQ(hub->findChild<SessionChatPanel*>(), nullptr);
  tab->EnsureBars();
  ASSERT_TRUE(tab->ChatPanelMade());
  // findChild searches the hub's descendants, so equality shows that the panel was put into the
  // hub and that it is the one the tab feeds.
  EXPECT_EQ(hub->findChild<SessionChatPanel*>(), tab->ChatWidget());
  EXPECT_TRUE(hub->isAncestorOf(tab->HubSessionBar()));
  // A child counts as visible only if its parents are, so the hub has to be on screen before the
  // panel can be checked.
  hub->show();
  tab->ShowChatSessionWidget();
  EXPECT_TRUE(tab->ChatWidget()->isVisible());
}

TEST_F(MainWindowTest, ProgramCloseQuitsAndDestructionTakesTheChildren) {
  app_ = std::make_unique<Application>();
  app_->show();
  SignalRecorder recorder;
  recorder.RecordEverySignal(app_.get());
  // A close called from code, as opposed to one asked for by the window manager, which only hides
  // the window to the tray.
  app_->close();
  // Not the window manager's close: the client quits; the window itself is never destroyed.
  EXPECT_EQ(Named(recorder, {kQuit, "OutQuitApplicationSignal", "OutVisibleWindowApplicationSignal"}),
            (std::vector<std::string>{kQuit, "OutQuitApplicationSignal"}));
  // QPointer turns null when its object is destroyed, so the checks after the reset are sound
  // where plain pointers would dangle.
  QPointer<SessionWindow> hub = app_->Hub();
  QPointer<RatingWidget> rating = app_->Rating();
  QPointer<StatusProfileWidget> presence = StatusProfileWidget::Instance();
  // The hub is on screen when the main window goes, so the test covers a hub that is open as well
  // as owned.
  hub->show();
  app_.reset();
  EXPECT_TRUE(hub.isNull());
  EXPECT_TRUE(rating.isNull());
  // The profile widget is reached as a singleton but belongs to the window and goes with it.
  EXPECT_TRUE(presence.isNull());
}

// What the children ask leaves the window under the name the output controller connects, in the
// order asked; what the core says reaches the children.
TEST_F(MainWindowTest, ChildrenRequestsLeaveTheWindowAndNewsReachesThem) {
  app_ = std::make_unique<Application>();
  SessionTabWidget* tab = app_->SessionTab();
  ContactTabWidget* contacts = app_->ContactTab();
  SignalRecorder recorder;
  recorder.RecordEverySignal(app_.get());
  // An empty object serves as the payload for three of the requests; the test is about which
  // signals pass, not about what they carry.
  const Json::Value rect(Json::objectValue);
  emit tab->OutKickSignal("t1");
  emit tab->OutPrivilegesSignal("t1", "control");
  emit tab->OutChangeSharedScreenAreaSignal(1, QRect(1, 2, 3, 4));
  emit tab->OutEraseAllDrawingsSignal();
  emit tab->OutSessionTerminatedSignal();
  emit contacts->OutInviteContactSignal(rect);
  emit contacts->OutJoinUserSignal(rect);
  emit PresenceState::Instance()->OutSaveOldUserStatusSignal(rect);
  QStringList names;
  for (const auto& signal : recorder.Signals()) names << signal.name;
  // The full list, so an extra or missing relay fails. Two requests change their name on the way:
  // OutSessionTerminatedSignal leaves as InSessionTerminatedSignal and OutInviteContactSignal as
  // OutContactMessageSignal. The rest keep theirs.
  EXPECT_EQ(names, (QStringList{"OutKickSignal", "OutPrivilegesSignal",
                                "OutChangeSharedScreenAreaSignal", "OutEraseAllDrawingsSignal",
                                "InSessionTerminatedSignal", "OutContactMessageSignal",
                                "OutJoinUserSignal", "OutSaveOldUserStatusSignal"}));
  // The arguments survive the relay as well; index 1 is the second signal sent above.
  EXPECT_EQ(recorder.Lines().at(1), "OutPrivileges(\"t1\",\"control\")");

  // Listens to both tabs at once. Two pieces of news give exactly two records, so each reaches
  // just one of the tabs, and only once.
  SignalRecorder inward;
  inward.RecordEverySignal(tab);
  inward.RecordEverySignal(contacts);
  emit app_->InSignalingUrlSignal("https://example.test");
  emit app_->InHostInteractionEscapedSignal();
  QStringList reached;
  for (const auto& signal : inward.Signals()) reached << signal.name;
  EXPECT_EQ(reached, (QStringList{"InSignalingUrlSignal", "InHostInteractionEscapedSignal"}));
  // The participants are the session tab's; their number is the presence's.
  app_->AddRemoteUser(testsupport::Parse(R"({"session_token":"t1","username":"Ann"})"));
  EXPECT_EQ(tab->RemoteUsersCount(), 1);
  // One call updates both places, the tab's list of participants and the presence's count, which
  // quitting uses to decide whether a session must be ended first.
  EXPECT_EQ(PresenceState::Instance()->UsersCount(), 1);
  EXPECT_FALSE(app_->IsSessionBarVisible());
}

// On a display of its own with a window manager: the real close button's message.
class MainWindowOnScreenTest : public mainwindowtest::WindowOnScreenTest {};

TEST_F(MainWindowOnScreenTest, WindowManagerCloseHidesToTheTrayAndTellsTheCore) {
  testsupport::CoreStandin core;
  ASSERT_TRUE(core.Start({"--no-gui"}));
  ASSERT_TRUE(ConfigManager::Instance()->Init());
  ShowSignedIn();
  UiOutputController output;
  output.SetMainWindow(app_.get());
  output.ConnectAllSignals();
  EXPECT_EQ(app_->size(), QSize(420, 600));
  const std::string id = Hex(app_->winId());
  // Asks the X server through xprop, so this tests the property that other programs can read, not
  // the window's own idea of it.
  EXPECT_NE(display_.Run("xprop -id " + id + " _VELNOR_EXCLUDE_FROM_CAPTURE")
                .find("_VELNOR_EXCLUDE_FROM_CAPTURE(CARDINAL) = 1"),
            std::string::npos);
  // Fixed size: the window manager offers neither resizing nor maximising.
  const std::string actions = display_.Run("xprop -id " + id + " _NET_WM_ALLOWED_ACTIONS");
  // The single word covers both the horizontal and the vertical maximise action. The check for the
  // close action after it makes sure that the list was really read, since an empty answer would
  // also lack this word.
  EXPECT_EQ(actions.find("MAXIMIZE"), std::string::npos) << actions;
  EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;

  SignalRecorder recorder;
  recorder.RecordEverySignal(app_.get());
  // wmctrl asks the window manager to close the window, as a click on the close button does. With
  // -i the window is named by its id instead of its title.
  ASSERT_EQ(display_.Status("wmctrl -i -c " + id), 0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !app_->isVisible(); }));
  const auto told = CoreCommandsWhen("visible_window_application", 1);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back()["visible"], false);
  EXPECT_TRUE(Named(recorder, {"OutQuitApplicationSignal", "OutQuitSignal"}).empty());
  // Hiding to the tray must leave the service running, so no stop command may have reached the
  // core.
  EXPECT_TRUE(testsupport::CoreCommands("stop_service").empty());
  // The tray's "Open Velnor" brings it back.
  app_->show();
  EXPECT_TRUE(testsupport::WaitExposed(app_.get()));
}

TEST_F(MainWindowOnScreenTest, HeaderAndPagesArePlacedAndTheMenuOpensBesideIt) {
  ShowSignedIn();
  EXPECT_EQ(app_->Pages()->widget(0), app_->Connection());
  EXPECT_EQ(app_->Pages()->widget(1), app_->SignedInPanel());
  EXPECT_EQ(app_->Pages()->widget(2), app_->ProfilePage());
  EXPECT_EQ(app_->Tabs()->count(), 6);
  EXPECT_EQ(app_->Tabs()->widget(0), app_->ContactTab());
  EXPECT_EQ(app_->Tabs()->widget(1), app_->SessionTab());
  EXPECT_EQ(app_->Tabs()->widget(5), app_->Rating());
  EXPECT_EQ(app_->Tabs()->currentWidget(), app_->ContactTab());

  // The header's row: presence, search field, menu button, left to right, 20 px inside.
  const QRect header = app_->HeaderBar()->geometry();
  const QRect presence = StatusProfileWidget::Instance()->geometry();
  const QRect search = app_->SearchBar()->geometry();
  const QRect button = app_->MenuButton()->geometry();
  EXPECT_EQ(header.top(), 0);
  EXPECT_EQ(presence.left(), 20);
  // QRect::right() is the last pixel inside, so 1 is added to get the first one outside. With the
  // presence at 20 and 40 wide, right() is 59 and the search field starts at 75, leaving a gap of
  // 15.
  EXPECT_EQ(search.left(), presence.right() + 1 + 15);
  EXPECT_EQ(button.left(), search.right() + 1 + 15);
  EXPECT_EQ(button.right() + 1, header.width() - 20);
  EXPECT_EQ(button.size(), QSize(20, 20));
  EXPECT_LT(header.bottom(), app_->Tabs()->geometry().top());
  EXPECT_GT(app_->Tabs()->geometry().height(), 300);

  QStringList texts;
  for (QAction* action : app_->MainMenu()->actions()) {
    // Writes the menu as one line: "-" for a separator, and a trailing "*" for an entry that
    // exists but is hidden. Order, grouping and visibility are then checked in one comparison.
    texts << (action->isSeparator() ? "-" : action->text() + (action->isVisible() ? "" : "*"));
  }
  // Signed in, with remote desktops allowed (as until the core says otherwise).
  EXPECT_EQ(texts.join("|").toStdString(),
            "Preferences|Check for updates...*|-|About|Help|Check this device|Report an issue|"
            "Send feedback|-|Join a remote desktop|-|Quit");
  ScreenshotBothSchemes(app_.get(), "main-window-signed-in");

  // The cog: right-aligned 10 px inside the window, 46 px below its top.
  const QPoint corner = app_->mapToGlobal(QPoint(0, 0));
  // The button is 20 px square, so (10, 10) is its middle. The real pointer is moved there, and
  // the click travels through the X server like a user's.
  ASSERT_TRUE(MoveTo(app_->MenuButton()->mapToGlobal(QPoint(10, 10))));
  ASSERT_TRUE(Click());
  ASSERT_TRUE(ProcessEventsUntil([&] { return app_->MainMenu()->isVisible(); }));
  const QSize menu = app_->MainMenu()->sizeHint();
  // The menu starts at the button's left edge unless it would then pass the right margin, and
  // never less than 10 px inside the left. For a 200 px menu and a button 380 px in, the limit is
  // 420 - 200 - 10 = 210, so it opens at 210.
  EXPECT_EQ(app_->MainMenu()->pos().x(),
            std::max(corner.x() + 10, std::min(corner.x() + 420 - menu.width() - 10,
                                               app_->MenuButton()->mapToGlobal(QPoint()).x())));
  // The button's height of 20 and a gap of 6. With the button 20 px down this gives the 46 px that
  // the menu also uses when it has no anchor.
  EXPECT_EQ(app_->MainMenu()->pos().y(), app_->MenuButton()->mapToGlobal(QPoint()).y() + 20 + 6);
  const QRect area(app_->mapToGlobal(QPoint(0, 0)), app_->size());
  // The menu is a window of its own and may reach past the main window, so the picture covers both
  // rectangles.
  EXPECT_TRUE(testsupport::SaveScreenshot(testsupport::ScreenShot(area.adjusted(0, 0, 0, 0).united(app_->MainMenu()->geometry())),
                                          "main-window-menu"));
  // Has to be hidden before the next opening, or the wait that follows would be met by the menu
  // still on screen.
  app_->MainMenu()->hide();
  // Without an anchor: 46 px below the window's top; from an anchor low in the window: above it.
  app_->OpenMenu(nullptr);
  ASSERT_TRUE(ProcessEventsUntil([&] { return app_->MainMenu()->isVisible(); }));
  EXPECT_EQ(app_->MainMenu()->pos(),
            QPoint(std::max(corner.x() + 10, corner.x() + 420 - menu.width() - 10),
                   corner.y() + 46));
  app_->MainMenu()->hide();
  auto* low = new QWidget(app_.get());
  // Below this anchor the menu would start at 540 + 20 + 6 = 566, with 34 px of the 600 px window
  // left, so it has to open upwards.
  low->setGeometry(100, 540, 50, 20);
  low->show();
  app_->OpenMenu(low);
  ASSERT_TRUE(ProcessEventsUntil([&] { return app_->MainMenu()->isVisible(); }));
  // The menu's lower edge ends 6 px above the anchor: a 300 px menu starts at 540 - 300 - 6 = 234.
  // The x of 100 expects no shift to the left, which holds for menus up to 310 px wide.
  EXPECT_EQ(app_->MainMenu()->pos(),
            QPoint(corner.x() + 100, corner.y() + 540 - menu.height() - 6));
  // Hiding the window takes its menu with it.
  app_->hide();
  EXPECT_FALSE(app_->MainMenu()->isVisible());
}

// Each page of the contacts tab fills the tab's scroll area without a scroll bar, in both schemes
// (pictures of each, for a person to compare).
TEST_F(MainWindowOnScreenTest, EachContactPageFillsTheTabWithoutAScrollBar) {
  ShowSignedIn();
  ContactTabWidget* tab = app_->ContactTab();
  ContactListWidget* list = tab->List();
  const struct {
    const char* name;
    // Brings the page up the way the program would: mostly by a signal of the contact list, which
    // the tab answers by changing its page.
    std::function<void()> show;
    // A function rather than a pointer, so that the page is asked for only after the row's action
    // has run.
    std::function<QWidget*()> page;
  } rows[] = {
      {"list", [tab] { tab->Init(); }, [tab] { return tab->ListPage(); }},
      {"empty", [list] { emit list->OutContactListRetrievedYetSignal(); },
       [tab] { return tab->EmptyPage(); }},
      {"no-result", [list] { emit list->OutNoSearchResultSignal(); },
       [tab] { return tab->NoResultPage(); }},
      {"invite", [list] { emit list->OutInviteContactSignal(true, "ada@example.com", true); },
       [tab] { return tab->InvitePage(); }},
      {"server-disconnected",
       [tab] { tab->SetServerAvailability("server_not_available_and_in_call_state_host"); },
       [tab] { return tab->ServerDisconnectedPage(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.show();
    // The condition is never true, so this lets the full 100 ms pass for the layout to settle
    // before sizes are compared.
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    QWidget* page = row.page();
    EXPECT_EQ(tab->CurrentPage(), page);
    EXPECT_TRUE(page->isVisible());
    QScrollArea* area = tab->ScrollArea();
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    // Equal sizes rule out both faults: content larger than the view, which would need scrolling,
    // and content smaller, which would leave a gap.
    EXPECT_EQ(area->widget()->size(), area->viewport()->size());
    EXPECT_EQ(page->width(), area->viewport()->width());
    ScreenshotBothSchemes(app_.get(), std::string("main-window-contact-page-") + row.name);
  }
  // The last row left the tab in its server-disconnected state; this ends it before the window is
  // taken down.
  tab->SetServerAvailability("server_is_available");
}

}  // namespace
