// The host's session bar in a participant's screen window: made as the session tab makes it
// (standalone, set up for the participant, given its owner), its entries, its fixed title, the
// link quality it reads from the store, the statistics and modifier-keys entries, the viewer's
// mode and quality choices; then docked by the screen-window manager in a real window on a display
// of its own, where its size entries act on the window, and pictured in both schemes.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidgetAction>

#include "common/session/session-command.h"
#include "gui/app/config-manager.h"
#include "gui/app/link-metrics-store.h"
#include "gui/app/presence-state.h"
#include "gui/host-session/host-session-control-bar.h"
#include "gui/host-session/session-bar-widget.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/session/session-control-bar.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/session-badges.h"
#include "gui/viewer/app-bar-menu-item-widget.h"
#include "gui/viewer/interaction-mode-widget.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/screen-share-windows.h"
#include "gui/viewer/session-bar-frame.h"
#include "gui/viewer/session-quality-widget.h"
#include "gui/viewer/share-window-size-entries.h"
#include "support/color-schemes.h"
#include "support/desktop-picture.h"
#include "support/json.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::DesktopPicture;
using testsupport::Parse;
using testsupport::ProcessEventsUntil;

// The entries of a menu as a person reads them: separators as "---", submenus with " >", the
// rows of widgets by their text; hidden entries left out.
QStringList EntryList(const QMenu* menu) {
  QStringList entries;
  for (QAction* action : menu->actions()) {
    // Asks the action's own visibility, not the menu's, so a menu that was not opened can be read
    // as well.
    if (!action->isVisible()) continue;
    if (action->isSeparator()) {
      entries << "---";
    } else if (action->menu()) {
      entries << action->menu()->title() + " >";
    } else if (auto* row = qobject_cast<QWidgetAction*>(action)) {
      // A row with some other widget becomes "?" instead of being dropped, so an unexpected row
      // still shows up as a difference.
      auto* item = qobject_cast<NCAppBarMenuItemWidget*>(row->defaultWidget());
      entries << (item ? item->Text() : QStringLiteral("?"));
    } else {
      entries << action->text();
    }
  }
  return entries;
}
// One string for the whole menu, so a failed comparison prints both lists in full. Joined() uses
// the same separator, which lets an expected list be compared with this text.
std::string Entries(const QMenu* menu) { return EntryList(menu).join(" | ").toStdString(); }
std::string Joined(const QStringList& texts) { return texts.join(" | ").toStdString(); }

// Applies one configuration record to the process-wide ConfigManager, as a changed setting would
// come in. The value outlives the test, which is why the fixture's SetUp puts it back to null.
void SetModifierKeysSetting(const Json::Value& value) {
  Json::Value record;
  record["configuration_type"] = "native_client";
  record["configuration_key"] = "enable_modifier_keys";
  record["configuration_value"] = value;
  ConfigManager::Instance()->ApplySetting(record);
}

// One "link_metrics" element.
Json::Value Link(const char* side, const char* token, const Json::Value& sample) {
  // The sample goes in unchecked, so a case can also hand over something that is no object, such
  // as the number 7.
  Json::Value link;
  link["side"] = side;
  link["session_token"] = token;
  link["sample"] = sample;
  return link;
}

// The bar as the session tab makes it for a participant's screen window.
std::unique_ptr<SessionBarWidget> MakeWindowBar(const QString& token, const QString& name,
                                                const QString& email) {
  auto bar = std::make_unique<SessionBarWidget>(true);
  bar->SetupAsWindowBar(name, email);
  // The owner comes after the setup, as in the session tab. The token ties the bar to one
  // participant: with "t-zoe", only links reported for that token move its quality indicator.
  bar->SetWindowOwner(token);
  return bar;
}

// For bars made without a screen window, on the offscreen platform. The bars read process-wide
// stores, so each test starts with both sides of the link store cleared and the modifier-keys
// setting at null.
class WindowBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::OffscreenApp(), nullptr);
    // The quality shown depends on earlier samples as well as the last one, so samples left by
    // another test would shift the levels.
    LinkMetricsStore::Instance()->ClearSide("host");
    LinkMetricsStore::Instance()->ClearSide("guest");
    SetModifierKeysSetting(Json::Value());
  }
  void TearDown() override {
    PresenceState::DeleteInstance();
  }
};

TEST_F(WindowBarTest, SetupShowsTheParticipantAndTheViewerControls) {
  SessionBarWidget bar(true);
  HostSessionControlBar* control = bar.ControlBar();
  EXPECT_FALSE(bar.IsWindowBar());
  // The bar itself is not shown in this test, so isVisible() would be false for every child.
  // isVisibleTo() tells whether the child would show if the bar did.
  EXPECT_FALSE(control->ViewerInteractionMode()->isVisibleTo(&bar));
  // The name carries an accent and markup on purpose: the owner's name must come back unchanged,
  // while the tooltip must hold it escaped.
  bar.SetupAsWindowBar("Zoé <b>Ortiz</b>", "zoe@example.com");
  bar.SetWindowOwner("t-zoe");

  EXPECT_TRUE(bar.IsWindowBar());
  EXPECT_EQ(bar.WindowOwner(), "t-zoe");
  EXPECT_EQ(bar.OwnerName(), "Zoé <b>Ortiz</b>");
  EXPECT_TRUE(control->TitleLabel()->isVisibleTo(&bar));
  EXPECT_TRUE(control->ProductAvatar()->isVisibleTo(&bar));
  EXPECT_FALSE(control->UsersIcon()->isVisibleTo(&bar));
  EXPECT_FALSE(control->WaitingWidget()->isVisibleTo(&bar));
  // The viewer's controls of the shown screen.
  EXPECT_TRUE(control->ViewerInteractionMode()->isVisibleTo(&bar));
  EXPECT_EQ(control->ViewerInteractionMode()->CurrentType(), "control");
  ASSERT_NE(control->ViewerInteractionMode()->Badge(), nullptr);
  EXPECT_TRUE(control->VideoQuality()->isVisibleTo(&bar));
  EXPECT_EQ(control->VideoQuality()->BadgeText(), "HD");
  // Qt renders a tooltip that looks like rich text as HTML. Unescaped, the <b> in the name would
  // act as a tag instead of being read as part of the name.
  EXPECT_EQ(control->VideoQuality()->toolTip(),
            "Change the video quality of Zoé &lt;b&gt;Ortiz&lt;/b&gt;'s screen");
  ASSERT_NE(control->ConnectionQuality(), nullptr);
  EXPECT_TRUE(control->ConnectionQuality()->isVisibleTo(&bar));
  // No link has been reported for this owner yet, so this is the level an indicator starts with.
  EXPECT_EQ(control->ConnectionQuality()->Quality(), 5);
  EXPECT_TRUE(control->StatisticsAction()->isVisible());
  EXPECT_TRUE(control->ModifierKeysAction()->isVisible());

  // Once only: a second setup adds no second set of entries and keeps the first owner's name.
  const std::string entries = Entries(control->MoreMenu());
  bar.SetupAsWindowBar("Somebody else", "else@example.com");
  EXPECT_EQ(Entries(control->MoreMenu()), entries);
  EXPECT_EQ(bar.OwnerName(), "Zoé <b>Ortiz</b>");
}

// The size entries stand first in a fresh bar. The other presenters' screens stand above them,
// whether the tab gives them before or after the setup (the owner, given after the setup, lays
// them out again); the owner's own screen gets none.
TEST_F(WindowBarTest, EntriesOfTheMoreMenu) {
  // Zoe is the owner, so her screen must yield no entry. Bob has two screens under different
  // tokens: "Bob" becomes "Show Bob's screen", while "Bob's terminal" is used as it stands.
  const QList<QPair<QString, QString>> presenters{
      {"t-zoe", "Zoe"}, {"t-bob", "Bob"}, {"t-bob/sh-screen-2", "Bob's terminal"}};
  const QStringList size{"Toggle fullscreen", "Scale to fit window", "Original size", "---"};
  const QStringList shows{"Show Bob's screen", "Show Bob's terminal", "---"};
  const QStringList rest{"Enable modifier keys", "---", "Add participants", "Get meeting link",
                         "Record session", "User list", "Statistics", "---",
                         "Draw settings >", "Captions >", "AI >", "Hide toolbar",
                         "Preferences"};
  const struct {
    const char* order;
    bool presentersFirst;
    QStringList entries;
  } rows[] = {
      {"as the tab does", false, shows + size + rest},
      {"presenters before the setup", true, shows + size + rest},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.order);
    SessionBarWidget bar(true);
    if (row.presentersFirst) {
      // An owner is needed here already, to leave Zoe's own screen out of the presenters given
      // before the setup.
      bar.SetWindowOwner("t-zoe");
      bar.SetPresenterScreens(presenters);
    }
    bar.SetupAsWindowBar("Zoe", "zoe@example.com");
    bar.SetWindowOwner("t-zoe");
    // The other order: the setup has placed the size entries by now, and the presenters' entries
    // must still go in above them.
    if (!row.presentersFirst) bar.SetPresenterScreens(presenters);
    EXPECT_EQ(Entries(bar.ControlBar()->MoreMenu()), Joined(row.entries));
  }
}

// The participant display of a window bar changes no title and no layout; its chat and record
// entries still follow.
TEST_F(WindowBarTest, ParticipantChangesLeaveTheTitleAndLayoutAlone) {
  auto bar = MakeWindowBar("t-zoe", "Zoe", "zoe@example.com");
  bar->EnterHostCall();
  HostSessionControlBar* control = bar->ControlBar();
  const QString title = bar->windowTitle();
  // The rows run in order on the same bar, and the record entry follows the last change: enabled
  // once somebody joined, disabled while waiting. The rename at the end expects it disabled, as
  // the row before it does.
  const struct {
    const char* operation;
    std::function<void(SessionBarWidget&)> call;
    bool recordEnabled;
  } rows[] = {
      {"one joined", [](SessionBarWidget& b) {
         b.SetSingleUserJoined(Parse(R"({"username":"Amy","email":"amy@example.com"})"));
       }, true},
      {"one waiting", [](SessionBarWidget& b) {
         b.SetSingleUserWaiting(Parse(R"({"username":"Ann"})"));
       }, false},
      {"three joined", [](SessionBarWidget& b) { b.SetUsersJoined(3); }, true},
      {"two waiting", [](SessionBarWidget& b) { b.SetUsersWaiting(2); }, false},
      {"Slack", [](SessionBarWidget& b) { b.SetWaitingForSlackUsers(); }, false},
      {"two joined", [](SessionBarWidget& b) { b.SetUsersJoined(2); }, true},
      {"Teams", [](SessionBarWidget& b) { b.SetWaitingForTeamsUsers(); }, false},
      {"renamed single user", [](SessionBarWidget& b) { b.ChangeUserName("Amelia"); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.operation);
    // Switched off before each call, so finding it enabled afterwards shows that this very call
    // did it.
    control->ChatEntryAction()->setEnabled(false);
    row.call(*bar);
    EXPECT_EQ(bar->windowTitle(), title);
    EXPECT_EQ(control->TitleLabel()->text(), "Zoe");
    EXPECT_TRUE(control->TitleLabel()->isVisibleTo(bar.get()));
    EXPECT_TRUE(control->ProductAvatar()->isVisibleTo(bar.get()));
    EXPECT_FALSE(control->UsersIcon()->isVisibleTo(bar.get()));
    EXPECT_FALSE(control->WaitingWidget()->isVisibleTo(bar.get()));
    EXPECT_EQ(control->RecordAction()->isEnabled(), row.recordEnabled);
    // A rename is no change of who is there, so nothing is asked of the chat entry in that row.
    if (std::string(row.operation) != "renamed single user") {
      EXPECT_TRUE(control->ChatEntryAction()->isEnabled());
    }
  }
}

// The indicator shows the verdict of the owner's link on the host side; any other link, and a
// link without a sample, leaves it as it was.
TEST_F(WindowBarTest, LinkQualityFollowsTheOwnersLinkInTheStore) {
  auto bar = MakeWindowBar("t-zoe", "Zoe", "zoe@example.com");
  // A second bar listening to the same store, to show that Zoe's samples do not reach Bob's
  // indicator.
  auto other = MakeWindowBar("t-bob", "Bob", "bob@example.com");
  NetworkQualityWidget* indicator = bar->ControlBar()->ConnectionQuality();
  NetworkQualityWidget* otherIndicator = other->ControlBar()->ConnectionQuality();
  const Json::Value good = Parse(R"({"rtt_ms":40})");
  const Json::Value fair = Parse(R"({"rtt_ms":300})");
  const Json::Value poor = Parse(R"({"rtt_ms":650})");
  // The rows build on one another and must keep their order. The same 40 ms gives 3 over a relay,
  // 4 with a "srflx" candidate and 5 on a plain link after ten samples. The three rows after the
  // first expect its 3 to stay.
  const struct {
    const char* link;
    std::vector<Json::Value> links;
    int level;
  } rows[] = {
      {"relayed", {Link("host", "t-zoe", Parse(R"({"rtt_ms":40,"relay":true})"))}, 3},
      {"another participant's", {Link("host", "t-amy", good)}, 3},
      {"the viewer side's", {Link("guest", "t-zoe", good)}, 3},
      {"no sample", {Link("host", "t-zoe", Parse("7"))}, 3},
      {"reflexive", {Link("host", "t-zoe", Parse(R"({"rtt_ms":40,"local_type":"srflx"})"))}, 4},
      {"three poor", {Link("host", "t-zoe", poor), Link("host", "t-zoe", poor),
                      Link("host", "t-zoe", poor)}, 1},
      {"three fair after them", {Link("host", "t-zoe", fair), Link("host", "t-zoe", fair),
                                 Link("host", "t-zoe", fair), Link("host", "t-zoe", fair),
                                 Link("host", "t-zoe", fair), Link("host", "t-zoe", fair),
                                 Link("host", "t-zoe", fair), Link("host", "t-zoe", fair)}, 2},
      {"good again", std::vector<Json::Value>(10, Link("host", "t-zoe", good)), 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.link);
    // With the relayed sample gone from the store, the indicator must still show 3: neither the
    // clearing nor a link without a sample resets it. The next row then starts from an empty
    // history on the host side.
    if (std::string(row.link) == "no sample") LinkMetricsStore::Instance()->ClearSide("host");
    Json::Value links(Json::arrayValue);
    for (const Json::Value& link : row.links) links.append(link);
    // All links of a row go in with one call, and the level is read once after the last of them.
    LinkMetricsStore::Instance()->Add(links);
    EXPECT_EQ(indicator->Quality(), row.level);
    EXPECT_EQ(otherIndicator->Quality(), 5) << "Bob's link was never reported";
  }
  // A bar that is gone hears nothing.
  bar.reset();
  // A connection that outlived the bar would now run on a destroyed object, so this sample is for
  // the owner whose bar has just been deleted.
  Json::Value links(Json::arrayValue);
  links.append(Link("host", "t-zoe", poor));
  LinkMetricsStore::Instance()->Add(links);
  EXPECT_EQ(otherIndicator->Quality(), 5);
}

TEST_F(WindowBarTest, StatisticsNameTheParticipantAsShownNow) {
  auto bar = MakeWindowBar("t-zoe", "Zoe", "zoe@example.com");
  testsupport::SignalRecorder recorder;
  // The recorder writes each signal of the bar as its name and arguments. The exact comparison
  // below therefore also fails on a signal too many.
  recorder.RecordEverySignal(bar.get());
  bar->ControlBar()->StatisticsAction()->trigger();
  // Renamed between the two requests: the first must carry the old name, the second the new one,
  // so the name is read when the signal goes out and not kept from the setup.
  bar->SetOwnerName("Zoé Martin");
  // Stands in for a click on the indicator, the second way to the statistics besides the menu
  // entry.
  emit bar->ControlBar()->ConnectionQuality()->ClickedSignal();
  EXPECT_EQ(recorder.Lines(),
            QStringList({R"(WindowStatistics("Zoe"))", R"(WindowStatistics("Zoé Martin"))"}));
  EXPECT_EQ(bar->ControlBar()->TitleLabel()->text(), "Zoé Martin");
  EXPECT_EQ(bar->ControlBar()->VideoQuality()->toolTip(),
            "Change the video quality of Zoé Martin's screen");
}

// The entry starts as the configuration says, follows it, and a click asks for the other state.
TEST_F(WindowBarTest, ModifierKeysEntryFollowsTheSetting) {
  // Not only booleans count: the number 1 switches the entry on, while null and the string "yes"
  // leave it off.
  const struct {
    const char* setting;
    bool checked;
  } rows[] = {{"null", false}, {"true", true}, {"false", false}, {R"("yes")", false}, {"1", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.setting);
    // Set before the bar is made, so the first check covers the starting state. The change further
    // down covers a bar that exists already.
    SetModifierKeysSetting(Parse(row.setting));
    auto bar = MakeWindowBar("t-zoe", "Zoe", "zoe@example.com");
    QAction* entry = bar->ControlBar()->ModifierKeysAction();
    EXPECT_TRUE(entry->isCheckable());
    EXPECT_EQ(entry->isChecked(), row.checked);

    testsupport::SignalRecorder recorder;
    recorder.RecordEverySignal(bar.get());
    // For the row "1": the entry starts checked, this unchecks it, and the click checks it again
    // and announces WindowModifierKeys(true). Only that one signal is expected, so a change of the
    // setting must not be announced as if it were a click.
    SetModifierKeysSetting(!row.checked);
    EXPECT_EQ(entry->isChecked(), !row.checked);
    // Triggering a checkable action toggles it first, so the signal carries the new state.
    entry->trigger();
    EXPECT_EQ(entry->isChecked(), row.checked);
    EXPECT_EQ(recorder.Lines(), QStringList({QStringLiteral("WindowModifierKeys(%1)")
                                                 .arg(row.checked ? "true" : "false")}))
        << "the setting itself is the core's: only the click is announced";
  }
}

TEST_F(WindowBarTest, ModeAndQualityChoicesAreAnnouncedForTheWindow) {
  auto bar = MakeWindowBar("t-zoe", "Zoe", "zoe@example.com");
  NCInteractionModeWidget* mode = bar->ControlBar()->ViewerInteractionMode();
  NCSessionQualityWidget* quality = bar->ControlBar()->VideoQuality();
  testsupport::SignalRecorder recorder;
  // Attached after the bar is made, so signals sent during its setup are not in the list.
  recorder.RecordEverySignal(bar.get());

  mode->ActionOf("spotlight")->trigger();
  EXPECT_EQ(mode->CurrentType(), "spotlight");
  mode->ActionOf("draw")->trigger();
  quality->Entries().at(1)->trigger();
  quality->Entries().at(2)->trigger();
  // The lines compare as exact text because jsoncpp keeps an object's members sorted by key:
  // from_host, spectator_only_enabled, type. The quality entries at 1 and 2 stand for "compromise"
  // and "best_performance".
  EXPECT_EQ(recorder.Lines(),
            QStringList({R"(WindowInteractionMode({"from_host":false,"spectator_only_enabled":false,"type":"spotlight"}))",
                         R"(WindowInteractionMode({"from_host":false,"spectator_only_enabled":false,"type":"draw"}))",
                         R"(WindowQuality("compromise"))", R"(WindowQuality("best_performance"))"}));
  EXPECT_EQ(mode->CurrentType(), "draw");

  // What the window reports back only shows.
  recorder.Clear();
  // A quality the bar does not know, such as "whatever", shows as "SD".
  const struct {
    const char* quality;
    const char* badge;
  } qualities[] = {{"best_image", "HD"}, {"compromise", "MD"}, {"whatever", "SD"}};
  for (const auto& row : qualities) {
    bar->SetWindowQuality(row.quality);
    EXPECT_EQ(quality->BadgeText(), row.badge) << row.quality;
  }
  // In these cases the mode decides, not the forced flag: "none" and "draw" disable the button,
  // "draw" even with forced false, and "control" enables it again.
  bar->SetPresenterRestriction(Parse(R"({"mode":"none","forced":true})"));
  EXPECT_FALSE(mode->Button()->isEnabled());
  bar->SetPresenterRestriction(Parse(R"({"mode":"control"})"));
  EXPECT_TRUE(mode->Button()->isEnabled());
  bar->SetPresenterRestriction(Parse(R"({"mode":"draw","forced":false})"));
  EXPECT_FALSE(mode->Button()->isEnabled());
  // Anything but an object restricts nothing.
  bar->SetPresenterRestriction(Parse(R"("not an object")"));
  EXPECT_TRUE(mode->Button()->isEnabled());
  // Showing a reported quality or restriction must send nothing. Otherwise each report from the
  // window would go back to it as a new choice.
  EXPECT_EQ(recorder.Lines(), QStringList());
}

// ---- In a real screen window ----

constexpr QRect kScreen(0, 0, 1600, 1000);

// A display of its own with openbox; the screen-window manager opens Zoe's screen window and
// asks for its bar, which is made as the session tab makes it.
class ScreenWindowBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before App(), because Qt connects to the display when the application object is made.
    testsupport::StartOwnDisplay(display_, {.monitors = {kScreen}});
    // A skip or a fatal failure inside the helper only returns from the helper, so SetUp has to
    // look for both and stop by itself.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(testsupport::App(), nullptr);
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the windows draw with GLX";
    LinkMetricsStore::Instance()->ClearSide("host");
    // Commands end up in a list instead of being sent, so a test can read what the presenter would
    // be told.
    encoder_ = std::make_unique<SessionCommandEncoder>(
        [this](const Json::Value& command) { commands_.push_back(command); });
    manager_ = std::make_unique<ScreenShareWindows>();
    manager_->SetEncoderAndView(encoder_.get(), nullptr);
    // The manager calls this when a screen window needs its bar. The bar is fully set up and
    // connected to the window before it is handed over, and any token other than "t-zoe" gets
    // Bob's name.
    manager_->SetBarProvider(
        [this](const QString& token, const QString&, ScreenShareWindow* window) -> QObject* {
          auto bar = MakeWindowBar(token, token == "t-zoe" ? "Zoe" : "Bob",
                                   token == "t-zoe" ? "zoe@example.com" : "bob@example.com");
          bar->SetPresenterScreens({{"t-zoe", "Zoe"}, {"t-bob", "Bob"}});
          bar->EnterHostCall();
          // Noted just before the handover, while the bar has no parent yet: visible now, it would
          // be a window of its own on the display. The flag stays set once any bar was seen like
          // that.
          shownUndocked_ = shownUndocked_ || bar->isVisible();
          // Held as QPointer, which turns null when the bar is deleted along with its window.
          bars_.append(bar.get());
          ConnectBarToWindow(bar.get(), window);
          // The fixture gives up ownership here. The bar then belongs to the manager's side, which
          // puts it into the window's bar frame.
          return bar.release();
        });
  }
  void TearDown() override {
    // The manager holds plain pointers to the encoder and a provider that captures this fixture,
    // so it goes first, while both still exist.
    manager_.reset();
    PresenceState::DeleteInstance();
  }

  // Zoe's window, 960 x 600 at (40, 40), mapped and showing a 640 x 360 picture.
  ScreenShareWindow* OpenZoesWindow() {
    // Returns null on failure, as gtest's ASSERT macros work only in functions returning void.
    // Callers must check the result before using the window.
    manager_->SetPresenters(Parse(R"([{"session_token":"t-zoe","username":"Zoe"}])"));
    ScreenShareWindow* window = manager_->WindowOf("t-zoe");
    if (!window) return nullptr;
    window->move(40, 40);
    window->resize(960, 600);
    if (!testsupport::WaitExposed(window)) return nullptr;
    // The pixels live in a member, so the pointer given to UpdateFrame stays valid after this
    // returns. The picture is smaller than the 960 x 600 window, so showing it at its original
    // size visibly changes the window.
    picture_ = DesktopPicture(640, 360);
    window->UpdateFrame(640, 360, picture_.data());
    return window;
  }
  SessionBarWidget* BarOf(ScreenShareWindow* window) const {
    // Entries whose bar is gone are passed over. window() gives the top-level window, so a bar
    // matches only once it is docked somewhere inside the given one.
    for (SessionBarWidget* bar : bars_) {
      if (bar && bar->window() == window) return bar;
    }
    return nullptr;
  }
  // Opens the bar's More menu as its button does, once it is not open already.
  bool OpenMore(SessionBarWidget* bar) {
    Menu* more = bar->ControlBar()->MoreMenu();
    if (!more->isVisible()) bar->OpenMenu();
    // Waits for the menu to be on the display, since the clicks that follow are real pointer
    // events and would hit whatever lies there instead.
    return ProcessEventsUntil([&] { return testsupport::Exposed(more); });
  }
  // Moves the display's real pointer and clicks, in global coordinates. True means only that
  // xdotool succeeded: the click arrives later as an event, so callers wait for its effect with
  // ProcessEventsUntil.
  bool ClickAt(QPoint global) {
    return display_.Status("xdotool mousemove " + std::to_string(global.x()) + " " +
                           std::to_string(global.y()) + " click 1 >/dev/null 2>&1") == 0;
  }
  bool ClickEntry(SessionBarWidget* bar, QAction* entry) {
    Menu* more = bar->ControlBar()->MoreMenu();
    // The order matters: the entry's place is asked for only after the menu is open and laid out,
    // and if it does not open nothing is clicked.
    return OpenMore(bar) && ClickAt(more->mapToGlobal(more->actionGeometry(entry).center()));
  }

  // Members are destroyed in reverse order, so the display, declared first, goes last, after the
  // windows and bars that were shown on it.
  testsupport::PrivateDisplay display_;
  std::unique_ptr<SessionCommandEncoder> encoder_;
  std::vector<Json::Value> commands_;
  std::unique_ptr<ScreenShareWindows> manager_;
  QList<QPointer<SessionBarWidget>> bars_;
  std::vector<uint8_t> picture_;
  bool shownUndocked_ = false;
};

TEST_F(ScreenWindowBarTest, DockedInTheWindowItDrives) {
  ScreenShareWindow* window = OpenZoesWindow();
  ASSERT_NE(window, nullptr);
  SessionBarWidget* bar = BarOf(window);
  ASSERT_NE(bar, nullptr);
  SessionBarFrame* frame = manager_->BarFrameOf("t-zoe");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(bar->parentWidget(), frame);
  // Not a window of its own before it is docked, shown once it is.
  EXPECT_FALSE(shownUndocked_);
  EXPECT_TRUE(ProcessEventsUntil([&] { return bar->isVisible() && frame->isVisible(); }));
  EXPECT_TRUE(bar->IsWindowBar());
  // The first six entries only. Bob has one screen here, so one "Show" entry and a separator
  // precede the three size entries and theirs: 1 + 1 + 3 + 1.
  EXPECT_EQ(Joined(EntryList(bar->ControlBar()->MoreMenu()).mid(0, 6)),
            Joined({"Show Bob's screen", "---", "Toggle fullscreen", "Scale to fit window",
                         "Original size", "---"}));
  const QString title = window->windowTitle();
  bar->SetUsersJoined(4);
  EXPECT_EQ(window->windowTitle(), title);

  // The size entries, clicked in the open menu.
  ShareWindowSizeEntries* size = bar->WindowSizeEntries();
  ASSERT_NE(size, nullptr);
  Menu* more = bar->ControlBar()->MoreMenu();
  QAction* zoomEntry = nullptr;
  QAction* scaleEntry = nullptr;
  // The zoom and scale rows are widgets inside the menu, but a click needs the action that holds
  // them, whose geometry the menu knows. The action is found by its default widget.
  for (QAction* action : more->actions()) {
    auto* row = qobject_cast<QWidgetAction*>(action);
    if (row && row->defaultWidget() == size->ZoomRow()) zoomEntry = action;
    if (row && row->defaultWidget() == size->ScaleRow()) scaleEntry = action;
  }
  ASSERT_NE(zoomEntry, nullptr);
  ASSERT_NE(scaleEntry, nullptr);
  ASSERT_TRUE(ClickEntry(bar, zoomEntry));
  // The window must shrink from 960 x 600 to the picture's own 640 x 360.
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return window->OriginalSizeShown() && window->size() == QSize(640, 360);
  })) << window->width() << "x" << window->height();
  // Opens the menu again if the last click closed it and leaves it alone if not, so the test does
  // not depend on which entries close it.
  ASSERT_TRUE(OpenMore(bar));
  QPushButton* zoomIn = size->ZoomRow()->ZoomInButton();
  ASSERT_TRUE(ClickAt(zoomIn->mapToGlobal(zoomIn->rect().center())));
  // One step up goes from 100 to 125 percent, and the window grows with the picture: 640 * 1.25 =
  // 800 and 360 * 1.25 = 450.
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return window->Zoom() == 125 && window->size() == QSize(800, 450);
  })) << window->Zoom() << " " << window->width() << "x" << window->height();
  ASSERT_TRUE(ClickEntry(bar, scaleEntry));
  EXPECT_TRUE(ProcessEventsUntil([&] { return !window->OriginalSizeShown(); }));
  // Any menu left open is closed first, so the fullscreen entry is clicked in a freshly opened
  // one.
  if (more->isVisible()) more->close();
  ASSERT_TRUE(ClickEntry(bar, size->FullscreenAction()));
  EXPECT_TRUE(ProcessEventsUntil([&] { return window->isFullScreen(); }));
  // The same entry also leads back. It is triggered directly here, so no menu has to be found on a
  // window that fills the screen.
  size->FullscreenAction()->trigger();
  EXPECT_TRUE(ProcessEventsUntil([&] { return !window->isFullScreen(); }));

  // The viewer's mode and quality for this screen reach the window and the presenter.
  bar->ControlBar()->ViewerInteractionMode()->ActionOf("spotlight")->trigger();
  // The choice goes from the bar's signal through the connections made in the provider to the
  // window, which keeps the mode as JSON.
  EXPECT_EQ(window->InteractionMode()["type"], "spotlight");
  testsupport::SignalRecorder managerSignals;
  managerSignals.RecordEverySignal(manager_.get());
  // Drops what was sent while the window opened, so the count below covers just the quality
  // choice.
  commands_.clear();
  // One choice must come out twice: as the manager's signal naming the presenter, and as exactly
  // one command with the quality in its payload.
  bar->ControlBar()->VideoQuality()->Entries().at(1)->trigger();
  EXPECT_EQ(managerSignals.Lines(), QStringList({R"(PresenterQualityAsked("t-zoe","compromise"))"}));
  ASSERT_EQ(commands_.size(), 1u);
  EXPECT_EQ(commands_[0]["command"], "send_screen_quality");
  EXPECT_EQ(commands_[0]["payload"]["quality"], "compromise");
  // The way back: a quality reported for the token must reach the badge of the bar docked in that
  // presenter's window.
  manager_->ShowQuality("t-zoe", "best_image");
  EXPECT_EQ(bar->ControlBar()->VideoQuality()->BadgeText(), "HD");
  // The presenter's restriction reaches the bar through its window.
  manager_->SetShareInfo("t-zoe", Parse(R"({"mode":"draw","forced":true})"));
  EXPECT_FALSE(bar->ControlBar()->ViewerInteractionMode()->Button()->isEnabled());
  manager_->SetShareInfo("t-zoe", Parse(R"({"mode":"control"})"));
  EXPECT_TRUE(bar->ControlBar()->ViewerInteractionMode()->Button()->isEnabled());
}

// A viewer-mode shortcut reaches the bar of the active screen window only.
TEST_F(ScreenWindowBarTest, ViewerModeShortcutReachesTheActiveWindowsBar) {
  manager_->SetPresenters(Parse(
      R"([{"session_token":"t-zoe","username":"Zoe"},{"session_token":"t-bob","username":"Bob"}])"));
  ScreenShareWindow* zoe = manager_->WindowOf("t-zoe");
  ScreenShareWindow* bob = manager_->WindowOf("t-bob");
  ASSERT_NE(zoe, nullptr);
  ASSERT_NE(bob, nullptr);
  ASSERT_TRUE(testsupport::WaitExposed(zoe));
  ASSERT_TRUE(testsupport::WaitExposed(bob));
  SessionBarWidget* zoeBar = BarOf(zoe);
  SessionBarWidget* bobBar = BarOf(bob);
  ASSERT_NE(zoeBar, nullptr);
  ASSERT_NE(bobBar, nullptr);
  zoe->BringToFront();
  // The window manager hands over the focus in its own time. Sent before Zoe's window is active,
  // the shortcut could miss her bar.
  ASSERT_TRUE(ProcessEventsUntil([&] { return zoe->isActiveWindow(); }));
  testsupport::SignalRecorder recorder;
  // Both bars write to one recorder, so a single line proves the other bar silent, and the sender
  // tells which one spoke.
  recorder.RecordEverySignal(zoeBar);
  recorder.RecordEverySignal(bobBar);
  // Sends the signal that a detected shortcut gives, without pressing keys. It is shared by the
  // whole process, so both bars could react.
  emit ShortcutsManager::Instance()->ShortcutSignal(
      Parse(R"({"type":"viewer_draw_mode","event":"detected","hook":"native_client_hook"})"));
  EXPECT_EQ(recorder.Lines(),
            QStringList({R"(WindowInteractionMode({"from_host":false,"spectator_only_enabled":false,"type":"draw"}))"}));
  EXPECT_EQ(recorder.Signals().value(0).sender, zoeBar);
  EXPECT_EQ(zoe->InteractionMode()["type"], "draw");
  // Bob's window may have no mode yet or some other one. Either will do as long as it is not
  // "draw".
  EXPECT_TRUE(bob->InteractionMode().isNull() || bob->InteractionMode()["type"] != "draw");
}

// Zoe's window with its bar, then with the More menu open, in both schemes, for a person to look
// at.
TEST_F(ScreenWindowBarTest, ScreenshotsLightAndDark) {
  ScreenShareWindow* window = OpenZoesWindow();
  ASSERT_NE(window, nullptr);
  SessionBarWidget* bar = BarOf(window);
  ASSERT_NE(bar, nullptr);
  Json::Value links(Json::arrayValue);
  for (int i = 0; i < 3; ++i) links.append(Link("host", "t-zoe", Parse(R"({"rtt_ms":300})")));
  LinkMetricsStore::Instance()->Add(links);
  bar->SetRecordState("started", true);
  bar->SetStatusText("04:12");
  SessionBarFrame* frame = manager_->BarFrameOf("t-zoe");
  ASSERT_NE(frame, nullptr);
  for (const auto& [scheme, name] : testsupport::kSchemes) {
    SCOPED_TRACE(name);
    testsupport::SetScheme(scheme);
    // Declared outside the wait, so the picture saved is the very one that passed the check.
    QImage shot;
    // The picture shows left of the light window, and the bar's panel is in the scheme's colour.
    EXPECT_TRUE(ProcessEventsUntil([&] {
      shot = testsupport::RootImage();
      if (shot.isNull()) return false;
      // Two points are probed: one inside the shared picture, which must be blue, and one 6 px
      // from the frame's right edge at half its height. The panel's lightness must exceed 200 in
      // scheme 1 and stay below 100 in the other, so a half-finished change matches neither.
      const QColor picture = shot.pixelColor(window->mapToGlobal(QPoint(40, 400)));
      const int panel =
          shot.pixelColor(frame->mapToGlobal(QPoint(frame->width() - 6, frame->height() / 2)))
              .lightness();
      return picture.blue() > 150 && picture.red() < 60 && (scheme == 1 ? panel > 200 : panel < 100);
    }));
    EXPECT_TRUE(testsupport::SaveScreenshot(shot.copy(window->frameGeometry()),
                                            "window-bar-" + std::string(name)));
    ASSERT_TRUE(OpenMore(bar));
    Menu* more = bar->ControlBar()->MoreMenu();
    EXPECT_TRUE(ProcessEventsUntil([&] {
      shot = testsupport::RootImage();
      return !shot.isNull();
    }));
    // The menu can reach beyond the window, so the cut covers the rectangle around both.
    EXPECT_TRUE(testsupport::SaveScreenshot(
        shot.copy(window->frameGeometry().united(more->geometry())),
        "window-bar-menu-" + std::string(name)));
    // Closed again, so that the next scheme's first picture shows the window without the menu.
    more->close();
  }
  // Ends on the light scheme, so a later test in the same process does not start with the last one
  // shown here.
  testsupport::SetScheme(1);
}

}  // namespace
