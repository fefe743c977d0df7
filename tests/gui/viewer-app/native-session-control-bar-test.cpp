// The viewer's control bar: which controls show for which state, the screen entries of its
// "More" menu, the one-time hints one after another, and a bar docked in a real screen window
// that drives its window.
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "common/session/session-command.h"
#include "gui/app/config-manager.h"
#include "gui/main/onboarding.h"
#include "gui/session/share-buttons.h"
#include "gui/toolkit/callout.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/session-badges.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer-app/session-bar-timings.h"
#include "gui/viewer/admin-share-widget.h"
#include "gui/viewer/app-bar-menu-item-widget.h"
#include "gui/viewer/interaction-mode-widget.h"
#include "gui/viewer/presenter-restriction-widget.h"
#include "gui/viewer/screen-share-window.h"
#include "gui/viewer/screen-share-windows.h"
#include "gui/viewer/session-quality-widget.h"
#include "gui/viewer/share-window-size-entries.h"
#include "support/color-schemes.h"
#include "support/json.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/widget-app.h"

using testsupport::Parse;
using testsupport::ProcessEventsUntil;

namespace {

// Builds viewer control bars as real widgets and checks what they show, emit and offer. State
// setters are applied and the visible controls, menu entries and signals compared with tables. The
// hint tests put bars in an exposed window and follow the callouts from one control to the next,
// and the docked tests let ScreenShareWindows create a window and ask a provider for its bar.
// Timings and configuration are global, so the fixture resets the timings on both sides of a test
// and drops the configuration afterwards. The recording pipe must be serving before a hint is
// marked seen, because that is saved to the core.
class BarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip only leaves this function. GoogleTest then omits the test body but still runs
    // TearDown, which therefore has to cope with a pipe that was never served. A derived SetUp
    // must check for the skip itself.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the bar is a widget on a display";
    ASSERT_NE(testsupport::App(), nullptr);
    CurrentSessionBarTimings() = SessionBarTimings();
    // The seen hints are saved to the core.
    core_.SetReply("update_config_file", testsupport::StatusReply("ok"));
    // Started after the reply is set, so that even the first save gets its "ok".
    core_.Serve();
  }
  void TearDown() override {
    CurrentSessionBarTimings() = SessionBarTimings();
    // Dropped while the pipe still serves, and before the next test, which gets a new instance.
    ConfigManager::DeleteInstance();
    core_.Stop();
  }

  testsupport::RecordingPipe core_{kServicePipe};
};

// Whether the menu entry that shows `row` is visible.
bool RowShown(QMenu* menu, QWidget* row) {
  // A widget row sits in a menu inside a QWidgetAction. The action's flag is asked, because the
  // row itself is not visible while the menu is closed.
  for (QAction* action : menu->actions()) {
    auto* entry = qobject_cast<QWidgetAction*>(action);
    // Plain entries and separators give null in the cast and are passed over.
    if (entry && entry->defaultWidget() == row) return entry->isVisible();
  }
  // A row that is not in the menu at all counts as hidden.
  return false;
}

// The names of the controls the bar shows now.
std::set<std::string> Shown(NativeSessionControlBar& bar) {
  // The bars in the table test are never shown, so isVisible() would be false for every widget.
  // isVisibleTo(&bar) tells whether the control would appear if the bar did. Actions carry a flag
  // of their own and are asked directly.
  const std::pair<const char*, bool> controls[] = {
      {"admin", bar.AdminShareWidget()->isVisibleTo(&bar)},
      {"share", bar.ShareButton()->isVisibleTo(&bar)},
      {"restriction", bar.RestrictionWidget()->isVisibleTo(&bar)},
      {"swap", bar.SwapButton()->isVisibleTo(&bar)},
      {"take", bar.TakePresenterAction()->isVisible()},
      {"draw", bar.DrawMenu()->menuAction()->isVisible()},
      {"mode", bar.InteractionModeWidget()->isVisibleTo(&bar)},
      {"quality", bar.QualityWidget()->isVisibleTo(&bar)},
      {"spectator", bar.SpectatorButton()->isVisibleTo(&bar)},
      {"fullscreen", bar.FullscreenAction()->isVisible()},
      {"fit", RowShown(bar.MoreMenu(), bar.ScaleToFitRow())},
      {"zoom", RowShown(bar.MoreMenu(), bar.ZoomRow())},
      {"statistics", bar.StatisticsAction()->isVisible()},
      {"ctrlaltdel", bar.CtrlAltDelAction()->isVisible()},
      {"modifiers", bar.ModifierKeysAction()->isVisible()},
  };
  std::set<std::string> shown;
  for (const auto& [name, visible] : controls) {
    if (visible) shown.insert(name);
  }
  return shown;
}

// Every case states the complete set of controls, so one that appears unexpectedly fails just like
// one that is lacking.
TEST_F(BarTest, ControlsFollowTheStateFlags) {
  using Setter = std::function<void(NativeSessionControlBar&)>;
  struct Case {
    const char* name;
    // Applied in the order written, which matters for the last case: it turns the window bar on
    // and then off again.
    std::vector<Setter> setters;
    std::set<std::string> shown;
  };
  const Setter noMesh = [](NativeSessionControlBar& b) { b.SetMeshCapable(false); };
  const Setter windowBar = [](NativeSessionControlBar& b) { b.SetWindowBar(true); };
  const Setter audioOnly = [](NativeSessionControlBar& b) { b.SetAudioOnly(true); };
  const Setter ownShare = [](NativeSessionControlBar& b) { b.SetOwnScreenShared(true); };
  // What a bar shows with no flag set. Most cases are written as a difference from this set.
  const std::set<std::string> viewing = {"share", "mode",       "quality",    "fullscreen", "fit",
                                         "zoom",  "statistics", "ctrlaltdel", "modifiers"};
  // Takes the base set by value, adds first and removes afterwards, so a name in both lists ends
  // up absent. For example, viewing has 9 names, and adding "swap" and "take" and removing "share"
  // gives 10.
  auto with = [&](std::set<std::string> names, std::set<std::string> add,
                  std::set<std::string> remove) {
    for (const auto& n : add) names.insert(n);
    for (const auto& n : remove) names.erase(n);
    return names;
  };
  // Lacks the bar's own fullscreen, fit and zoom, for which a screen window has separate entries,
  // and also Ctrl+Alt+Del.
  const std::set<std::string> screenWindow = {"share", "mode", "quality", "statistics",
                                              "modifiers"};
  // Each case that uses this set also removes "modifiers", so just the share button is left.
  const std::set<std::string> noView = {"share", "modifiers"};
  // The cases with two flags fix which one wins. The window bar overrides audio only and hides the
  // administrator's control, audio only hides the spectator button, and a screen window without
  // mesh offers neither share nor swap.
  const Case cases[] = {
      {"defaults", {}, viewing},
      {"no mesh: the swap instead of sharing",
       {noMesh},
       with(viewing, {"swap", "take"}, {"share"})},
      {"no mesh in a screen window: no swap",
       {noMesh, windowBar},
       with(screenWindow, {}, {"share"})},
      {"own share: restriction and drawing",
       {ownShare},
       with(viewing, {"restriction", "draw"}, {})},
      {"own share without mesh: drawing only",
       {ownShare, noMesh},
       with(viewing, {"draw", "swap", "take"}, {"share"})},
      {"audio only", {audioOnly}, with(noView, {}, {"modifiers"})},
      {"audio only in a screen window", {audioOnly, windowBar}, screenWindow},
      {"host window closed",
       {[](NativeSessionControlBar& b) { b.SetHostWindowClosed(true); }},
       with(noView, {}, {"modifiers"})},
      {"outside the viewer",
       {[](NativeSessionControlBar& b) { b.SetOutsideViewer(true); }},
       with(viewing, {}, {"fullscreen", "fit", "zoom", "statistics"})},
      {"administrator",
       {[](NativeSessionControlBar& b) { b.SetAdministrator(true); }},
       with(viewing, {"admin"}, {})},
      {"administrator in a screen window",
       {[](NativeSessionControlBar& b) { b.SetAdministrator(true); }, windowBar},
       screenWindow},
      {"spectator",
       {[](NativeSessionControlBar& b) { b.SetSpectator(true); }},
       with(viewing, {"spectator"}, {})},
      {"spectator in audio only",
       {[](NativeSessionControlBar& b) { b.SetSpectator(true); }, audioOnly},
       with(noView, {}, {"modifiers"})},
      {"interaction not allowed",
       {[](NativeSessionControlBar& b) { b.SetInteractionAllowed(false); }},
       with(viewing, {}, {"mode"})},
      {"interaction not allowed in a screen window",
       {[](NativeSessionControlBar& b) { b.SetInteractionAllowed(false); }, windowBar},
       with(screenWindow, {}, {"mode"})},
      {"quality not allowed",
       {[](NativeSessionControlBar& b) { b.SetQualityAllowed(false); }},
       with(viewing, {}, {"quality"})},
      {"no Ctrl+Alt+Del",
       {[](NativeSessionControlBar& b) { b.SetCtrlAltDelAllowed(false); }},
       with(viewing, {}, {"ctrlaltdel"})},
      {"a screen window back to a plain bar",
       {windowBar, [](NativeSessionControlBar& b) { b.SetWindowBar(false); }},
       viewing},
  };
  for (const Case& c : cases) {
    // A new bar for each case, so no flag carries over from the one before.
    NativeSessionControlBar bar(true);
    for (const Setter& set : c.setters) set(bar);
    EXPECT_EQ(Shown(bar), c.shown) << c.name;
  }
  // Only a change of the audio-only state touches the title.
  NativeSessionControlBar bar(true);
  EXPECT_FALSE(bar.TitleLabel()->isVisibleTo(&bar));
  bar.SetAudioOnly(true);
  EXPECT_TRUE(bar.TitleLabel()->isVisibleTo(&bar));
  bar.SetAudioOnly(false);
  EXPECT_FALSE(bar.TitleLabel()->isVisibleTo(&bar));
  NativeSessionControlBar docked(false);
  // associatedObjects() lists what an action has been added to. The user list is in the "More"
  // menu only of the bar built with true.
  EXPECT_FALSE(docked.UserListAction()->associatedObjects().contains(docked.MoreMenu()));
  EXPECT_TRUE(bar.UserListAction()->associatedObjects().contains(bar.MoreMenu()));
}

// The texts of the menu's entries from the top, separators as "-".
QStringList MenuTexts(QMenu* menu, int count) {
  QStringList texts;
  // mid() stops at the end of the list, so a menu with fewer entries gives a shorter result
  // instead of failing.
  for (QAction* action : menu->actions().mid(0, count)) {
    texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  return texts;
}

TEST_F(BarTest, ScreenEntriesSkipTheCurrentScreen) {
  NativeSessionControlBar bar(true);
  std::vector<QString> chosen;
  QObject::connect(&bar, &NativeSessionControlBar::ShowScreenSignal,
                   [&](const QString& key) { chosen.push_back(key); });
  Menu* menu = bar.MoreMenu();
  // The first of the bar's own entries. It serves below as the marker that follows directly after
  // the screen entries.
  const QStringList plain = MenuTexts(menu, 1);
  ASSERT_EQ(plain, QStringList{"Toggle fullscreen"});

  struct Case {
    const char* name;
    QString shareKey, shownKey;
    NativeSessionControlBar::ScreenList screens;
    QStringList entries;  // with their separator
  };
  // The "&" in a name is there on purpose: Qt menus read a single one as a shortcut mark, so the
  // expected entry has it doubled. The key "abc/2" stands for a further share of "abc" and reads
  // "Show Ann's window", without "'s screen".
  const NativeSessionControlBar::ScreenList three = {
      {"0", "Host"}, {"abc", "Ann & Bob"}, {"abc/2", "Ann's window"}};
  // With an empty shown key the bar's own share is left out. Once a shown key is set, that one is
  // left out instead, so in the second case "0" is listed again.
  const Case cases[] = {
      {"the viewer's own screen skipped",
       "0",
       "",
       three,
       {"Show Ann && Bob's screen", "Show Ann's window", "-"}},
      {"the shown screen skipped",
       "0",
       "abc",
       three,
       {"Show Host's screen", "Show Ann's window", "-"}},
      {"a further share skipped",
       "abc",
       "abc/2",
       three,
       {"Show Host's screen", "Show Ann && Bob's screen", "-"}},
      {"nothing else to show", "0", "", {{"0", "Host"}}, {}},
      {"nothing at all", "0", "", {}, {}},
  };
  for (const Case& c : cases) {
    bar.SetShareKey(c.shareKey);
    bar.SetShownShareKey(c.shownKey);
    bar.SetScreens(c.screens);
    QStringList entries;
    for (QAction* entry : bar.ScreenEntries()) {
      entries << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    }
    // With nothing left to show there must be no separator either, as the last two cases demand.
    EXPECT_EQ(entries, c.entries) << c.name;
    // They lead the menu, followed by its own entries.
    EXPECT_EQ(MenuTexts(menu, c.entries.size() + 1), c.entries + plain) << c.name;
    // Leaves out the separator: three screens with one skipped give three actions and a count of
    // 2.
    const int count = c.entries.isEmpty() ? 0 : c.entries.size() - 1;
    EXPECT_EQ(bar.ShareCountBadge()->isVisibleTo(&bar), count > 0) << c.name;
    // The number is compared only above one. The cases here give either 2 or 0.
    if (count > 1) {
      EXPECT_EQ(bar.ShareCountBadge()->text(), QString::number(count)) << c.name;
    }
  }

  // Choosing an entry names its share; the entries of the last build go once the loop runs.
  bar.SetShownShareKey("");
  bar.SetScreens(three);
  // Two entries and their separator, since the share key is still "0" from the last case. The
  // calls to at() below rely on this.
  ASSERT_EQ(bar.ScreenEntries().size(), 3);
  // A QPointer turns null when its object is deleted, which lets the test tell an entry taken out
  // of the menu from one that is gone.
  QPointer<QAction> old = bar.ScreenEntries().at(0);
  // Index 1 is "abc/2", because the host's own screen is skipped and "abc" comes first.
  bar.ScreenEntries().at(1)->trigger();
  EXPECT_EQ(chosen, std::vector<QString>{"abc/2"});
  bar.SetScreens(three);
  // The old entry leaves the menu at once, while the object still exists until its deferred
  // deletion is delivered.
  EXPECT_FALSE(menu->actions().contains(old.data()));
  // Delivers pending deleteLater() calls right here, without returning to an outer event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old.isNull());
  // A peer's name stays plain text: the "&" shows as itself.
  EXPECT_EQ(bar.ScreenEntries().at(0)->iconText(), "Show Ann & Bob's screen");
}

TEST_F(BarTest, AScreenWindowBarGetsItsEntriesAndRelaysOnce) {
  NativeSessionControlBar bar(true);
  bar.SetShareKey("abc");
  std::vector<std::string> relayed;
  QObject::connect(&bar, &NativeSessionControlBar::WindowFullscreenSignal,
                   [&] { relayed.push_back("fullscreen"); });
  QObject::connect(&bar, &NativeSessionControlBar::WindowScaleToFitSignal,
                   [&] { relayed.push_back("fit"); });
  // The signal carries the zoom in percent, so the list shows the value as well as the fact that
  // it was sent.
  QObject::connect(&bar, &NativeSessionControlBar::WindowOriginalSizeSignal,
                   [&](uint zoom) { relayed.push_back("original " + std::to_string(zoom)); });
  QObject::connect(
      &bar, &NativeSessionControlBar::WindowInteractionModeSignal,
      [&](const Json::Value& mode) { relayed.push_back("mode " + mode["type"].asString()); });
  QObject::connect(
      &bar, &NativeSessionControlBar::WindowQualitySignal,
      [&](const QString& quality) { relayed.push_back("quality " + quality.toStdString()); });

  bar.SetWindowBar(true);
  ShareWindowSizeEntries* entries = bar.WindowSizeEntries();
  ASSERT_NE(entries, nullptr);
  // Calling it again must neither build new entries nor connect the relays twice. The exact list
  // of relayed signals below would show each one doubled.
  bar.SetWindowBar(true);
  EXPECT_EQ(bar.WindowSizeEntries(), entries);
  // The entries stand at the top, the bar's own view entries are hidden.
  EXPECT_EQ(bar.MoreMenu()->actions().first(), entries->FullscreenAction());
  int fullscreens = 0;
  for (QAction* action : bar.MoreMenu()->actions()) {
    if (action->text() == "Toggle fullscreen") ++fullscreens;
  }
  // One is the window's entry and the other the bar's own, which stays in the menu but hidden. A
  // third would mean that the second call had added entries again.
  EXPECT_EQ(fullscreens, 2);
  EXPECT_FALSE(bar.FullscreenAction()->isVisible());

  entries->FullscreenAction()->trigger();
  entries->ZoomRow()->SetZoom(150, true);
  entries->SelectScaleToFit();
  // Looks the mode up by type and not by position, and the lookup can give null, so it is checked
  // before use.
  QAction* draw = bar.InteractionModeWidget()->ActionOf("draw");
  ASSERT_NE(draw, nullptr);
  draw->trigger();
  bar.QualityWidget()->Entries().at(0)->trigger();
  // One signal for each of the five actions, in the order they were made. The first quality entry
  // is "best_image".
  EXPECT_EQ(relayed, std::vector<std::string>(
                         {"fullscreen", "original 150", "fit", "mode draw", "quality best_image"}));
  // The mode was applied to the bar's own widget first.
  EXPECT_EQ(bar.InteractionModeWidget()->CurrentType(), "draw");
  // Turning the flag off later keeps the entries and the relays.
  bar.SetWindowBar(false);
  EXPECT_EQ(bar.WindowSizeEntries(), entries);
  // Empties the list so that the single "fullscreen" below can only come from the trigger after
  // the flag was turned off.
  relayed.clear();
  entries->FullscreenAction()->trigger();
  EXPECT_EQ(relayed, std::vector<std::string>{"fullscreen"});
}

// The callout on screen for `key`, or null.
Callout* LiveCallout(QWidget* window, const QString& key, QWidget* anchor) {
  // Asks the onboarding state first, because a callout widget does not tell here which hint it
  // belongs to.
  if (!Onboarding::IsCalloutAnchoredTo(key, anchor)) return nullptr;
  for (Callout* callout : window->findChildren<Callout*>()) {
    // Being a child of the window is not enough, as a withdrawn callout may still exist. It must
    // be visible and point at the expected control.
    if (callout->isVisible() && callout->Anchor() == anchor) return callout;
  }
  return nullptr;
}

// The texts the callout shows: its title and its text.
QStringList TextsOf(Callout* callout) {
  QStringList texts;
  for (QLabel* label : callout->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// Follows the whole chain: swap_presenter, host_share, guest_interaction_mode, video_quality and
// finally guest_share. A hint whose control is hidden is passed over without being marked seen.
TEST_F(BarTest, HintsComeOneAfterAnother) {
  // Shortens the pause before a hint so the test does not wait for the normal one. The fixture
  // restores the default.
  CurrentSessionBarTimings().hintDelayMs = 20;
  QWidget window;
  window.resize(900, 300);
  auto* layout = new QVBoxLayout(&window);
  auto* bar = new NativeSessionControlBar(true);
  layout->addWidget(bar);
  layout->addStretch();
  // Without mesh the swap button takes the place of the share button, so the chain starts at the
  // swap. Administrator rights make the host share control available.
  bar->SetMeshCapable(false);
  bar->SetAdministrator(true);
  bar->AdminShareWidget()->SetHostDisplayName("Ann");

  // Hidden: nothing is offered.
  bar->ShowShareHints();
  // The window has not been shown yet, so the request just made must not bring up a callout.
  EXPECT_FALSE(Onboarding::HasCalloutInWindow(&window));

  ASSERT_TRUE(testsupport::WaitExposed(&window));
  Callout* callout = nullptr;
  // The condition stores the callout as it tests it, so once the wait succeeds the pointer is the
  // one on screen. Every later wait in this test does the same.
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return (callout = LiveCallout(&window, "swap_presenter", bar->SwapButton())); }));
  EXPECT_TRUE(TextsOf(callout).contains("Swap the presenter role"))
      << TextsOf(callout).join("|").toStdString();

  // The user closes it: seen, and the next control's hint follows; the share button is hidden,
  // so the host share is next, with the host's name.
  callout->findChild<PushButton*>()->click();
  EXPECT_TRUE(Onboarding::IsSeen("swap_presenter"));
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return (callout = LiveCallout(&window, "host_share", bar->AdminShareWidget())); }));
  EXPECT_TRUE(TextsOf(callout).contains("Change what Ann remotely shares"))
      << TextsOf(callout).join("|").toStdString();

  // Using the control dismisses its hint, and the chain goes on.
  emit bar->AdminShareWidget()->MenuShownSignal();
  // Using a control counts as having seen its hint, just as closing the callout does.
  EXPECT_TRUE(Onboarding::IsSeen("host_share"));
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return (callout = LiveCallout(&window, "guest_interaction_mode", bar->InteractionModeWidget()));
  }));
  EXPECT_TRUE(TextsOf(callout).contains("Interact with the screen"))
      << TextsOf(callout).join("|").toStdString();

  // Hiding the bar withdraws it unseen; it comes back when the bar shows again.
  bar->hide();
  EXPECT_FALSE(
      Onboarding::IsCalloutAnchoredTo("guest_interaction_mode", bar->InteractionModeWidget()));
  // Being withdrawn with the bar does not count as seen, which is what lets the hint return below.
  EXPECT_FALSE(Onboarding::IsSeen("guest_interaction_mode"));
  bar->show();
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return (callout = LiveCallout(&window, "guest_interaction_mode", bar->InteractionModeWidget()));
  }));
  callout->findChild<PushButton*>()->click();
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return (callout = LiveCallout(&window, "video_quality", bar->QualityWidget())); }));
  EXPECT_TRUE(TextsOf(callout).contains("Adjust the video quality"))
      << TextsOf(callout).join("|").toStdString();
  emit bar->QualityWidget()->MenuShownSignal();
  EXPECT_TRUE(Onboarding::IsSeen("video_quality"));
  // The share button has been hidden all along, so its hint was passed over and stays available.
  EXPECT_FALSE(Onboarding::IsSeen("guest_share"));
  EXPECT_FALSE(Onboarding::HasCalloutInWindow(&window));

  // With mesh the share button shows, and its hint is the one left.
  bar->SetMeshCapable(true);
  // No call to ShowShareHints is needed here: the button's appearance is enough to bring up its
  // hint.
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return (callout = LiveCallout(&window, "guest_share", bar->ShareButton())); }));
  EXPECT_TRUE(TextsOf(callout).contains("You can share too"))
      << TextsOf(callout).join("|").toStdString();
  emit bar->ShareButton()->RequestSharingInformationSignal();
  EXPECT_TRUE(Onboarding::IsSeen("guest_share"));
}

// The tip that the host's app is out of date shows only while the host lacks several presenters,
// and goes, unseen, once the host turns out to have them.
TEST_F(BarTest, TheOutOfDateTipOnlyWhileTheHostLacksSeveralPresenters) {
  CurrentSessionBarTimings().hintDelayMs = 20;
  // With the other hints already seen, swap_presenter is the only one left, so any callout in the
  // window must be this tip.
  for (const char* other : {"guest_share", "host_share", "guest_interaction_mode", "video_quality"}) {
    Onboarding::MarkSeen(other);
  }
  QWidget window;
  window.resize(900, 300);
  auto* layout = new QVBoxLayout(&window);
  auto* bar = new NativeSessionControlBar(true);
  layout->addWidget(bar);
  layout->addStretch();
  ASSERT_TRUE(testsupport::WaitExposed(&window));

  // A host with several presenters: no swap, no tip.
  EXPECT_TRUE(bar->SwapButton()->isHidden());
  // Asked for outright in an exposed window, so the lack of a callout is due to the hidden swap
  // button and not to the bar being hidden.
  bar->ShowShareHints();
  EXPECT_FALSE(Onboarding::HasCalloutInWindow(&window));

  bar->SetMeshCapable(false);
  Callout* callout = nullptr;
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return (callout = LiveCallout(&window, "swap_presenter", bar->SwapButton())); }));
  EXPECT_TRUE(TextsOf(callout).contains(
      "The host's Velnor app is out of date. Let them know: once they update it, you can share "
      "your screen alongside theirs and get better performance overall."))
      << TextsOf(callout).join("|").toStdString();

  bar->SetMeshCapable(true);
  // Checked without a wait: the tip must be withdrawn within the call that hides its button.
  EXPECT_FALSE(Onboarding::IsCalloutAnchoredTo("swap_presenter", bar->SwapButton()));
  EXPECT_FALSE(Onboarding::HasCalloutInWindow(&window));
  EXPECT_FALSE(Onboarding::IsSeen("swap_presenter"));
  // The tip is still unseen, so only the hidden button keeps it from being offered again.
  bar->ShowShareHints();
  EXPECT_FALSE(Onboarding::HasCalloutInWindow(&window));
}

// Two bars in one window: one bar's hint shows, the other's waits behind it. Closing the window
// withdraws the shown hint while the second bar is not hidden yet; the waiting one must not be
// shown in the departing window.
TEST_F(BarTest, AWindowOfTwoBarsClosesWithItsHintsWaiting) {
  CurrentSessionBarTimings().hintDelayMs = 20;
  // Hiding and destroying take the bars down in different ways, so both are tried with the same
  // arrangement.
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "hidden");
    // Held by a pointer so that one round can destroy the window in the middle of the test. Layout
    // and bars are its children and go with it.
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    auto* first = new NativeSessionControlBar(true);
    first->SetAdministrator(true);
    auto* second = new NativeSessionControlBar(false);
    // Gives the second bar a hint of its own, swap_presenter, while the first bar, which has mesh,
    // begins with guest_share.
    second->SetMeshCapable(false);
    layout->addWidget(first);
    layout->addWidget(second);
    ASSERT_TRUE(testsupport::WaitExposed(window.get()));
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return Onboarding::IsCalloutAnchoredTo("guest_share", first->ShareButton());
    }));
    // The second bar offers its hint now: it waits behind the first's.
    second->ShowShareHints();
    // Only one callout is up in a window at a time, so the second bar's hint has to wait.
    EXPECT_FALSE(Onboarding::IsCalloutAnchoredTo("swap_presenter", second->SwapButton()));

    if (destroy) {
      window.reset();
    } else {
      window->hide();
      // Asked only in this branch, since after the reset there is no window left to ask about.
      EXPECT_FALSE(Onboarding::HasCalloutInWindow(window.get()));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Looks through all widgets of the application, which also works when the window has been
    // destroyed and would find a callout that outlived it.
    for (QWidget* widget : QApplication::allWidgets()) {
      auto* callout = qobject_cast<Callout*>(widget);
      EXPECT_FALSE(callout && callout->isVisible()) << "a hint is still on screen";
    }
    // Neither hint was closed or used, so both stay unseen. The second round depends on that,
    // because it waits for guest_share to appear again.
    EXPECT_FALSE(Onboarding::IsSeen("guest_share"));
    EXPECT_FALSE(Onboarding::IsSeen("swap_presenter"));
  }
}

// A screen window of the windows manager with a viewer bar docked in it.
class DockedBarTest : public BarTest {
 protected:
  void SetUp() override {
    BarTest::SetUp();
    // A skip or failure in the base SetUp only returns from that function, so without this check
    // the windows would be created with no display.
    if (IsSkipped() || HasFatalFailure()) return;
    // Commands are kept as compact JSON text instead of going to a pipe, so a test can search them
    // directly.
    encoder_ = std::make_unique<SessionCommandEncoder>(
        [this](const Json::Value& command) { commands_.push_back(WriteCompactJson(command)); });
    manager_ = std::make_unique<ScreenShareWindows>();
    // The manager gets a plain pointer, so the encoder has to outlive it. TearDown resets the
    // manager first, and the encoder is declared before it.
    manager_->SetEncoderAndView(encoder_.get(), nullptr);
    // Must be set before presenters are given, because the manager asks for a bar when it makes a
    // window.
    manager_->SetBarProvider([this](const QString& token, const QString& key,
                                    ScreenShareWindow* window) {
      bar_ = new NativeSessionControlBar(true);
      // The provider connects the bar to its window, as the viewer application's does.
      ConnectBarToWindow(bar_.data(), window);
      bar_->SetWindowBar(true);
      bar_->SetShareKey(key);
      // Records every request, so a test can check that one window asked for exactly one bar.
      asked_ << token + " " + key;
      return bar_;
    });
  }
  void TearDown() override {
    // The windows and their bars go first, while the configuration and the pipe that the base
    // TearDown removes are still there.
    manager_.reset();
    BarTest::TearDown();
  }

  std::vector<std::string> commands_;
  std::unique_ptr<SessionCommandEncoder> encoder_;
  std::unique_ptr<ScreenShareWindows> manager_;
  // The window deletes the bar, so a plain pointer would dangle. This one turns null, which the
  // test uses to prove the ownership.
  QPointer<NativeSessionControlBar> bar_;
  QStringList asked_;
};

TEST_F(DockedBarTest, TheBarDrivesItsWindowAndShowsItsRestriction) {
  // Given before the window exists, so it must be kept and applied when the presenter's window and
  // bar are made.
  manager_->SetShareInfo("abc", Parse(R"({"mode":"draw"})"));
  manager_->SetPresenters(Parse(R"([{"session_token":"abc","username":"Ann"}])"));
  ASSERT_EQ(asked_, QStringList{"abc abc"});
  ASSERT_FALSE(bar_.isNull());
  ScreenShareWindow* window = manager_->WindowOf("abc");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(bar_->window(), window);
  ASSERT_TRUE(testsupport::WaitExposed(window));

  // The presenter's restriction reached the bar's interaction mode through the window.
  EXPECT_FALSE(bar_->InteractionModeWidget()->Button()->isEnabled());
  EXPECT_EQ(bar_->InteractionModeWidget()->IconPath(), ":/calls/control_draw");
  // With "draw" the button was disabled. Allowing "control" must enable it in the bar that is
  // already docked.
  window->SetRestriction(Parse(R"({"mode":"control"})"));
  EXPECT_TRUE(bar_->InteractionModeWidget()->Button()->isEnabled());

  // Zoom and scale.
  ShareWindowSizeEntries* entries = bar_->WindowSizeEntries();
  ASSERT_NE(entries, nullptr);
  entries->ZoomRow()->SetZoom(150, true);
  // Choosing a zoom switches the window from fitting to original size, and selecting the fit below
  // switches it back.
  EXPECT_TRUE(window->OriginalSizeShown());
  EXPECT_EQ(window->Zoom(), 150);
  entries->SelectScaleToFit();
  EXPECT_FALSE(window->OriginalSizeShown());

  // Quality: asked of the presenter, and the quality the window shows marks the bar.
  commands_.clear();
  bar_->QualityWidget()->Entries().at(1)->trigger();
  ASSERT_EQ(commands_.size(), 1u);
  EXPECT_NE(commands_[0].find(R"("command":"send_screen_quality")"), std::string::npos);
  EXPECT_NE(commands_[0].find(R"("quality":"compromise")"), std::string::npos);
  // The opposite direction: what the window reports marks the bar. "best_performance" gives "SD"
  // although "compromise" was asked for just before, so the badge follows the report and not the
  // request.
  manager_->ShowQuality("abc", "best_performance");
  EXPECT_EQ(bar_->QualityWidget()->BadgeText(), "SD");

  // Fullscreen, clicked in the bar's menu.
  Menu* menu = bar_->MoreMenu();
  // popup() returns at once, whereas exec() would block the test until the menu closed.
  menu->popup(window->mapToGlobal(QPoint(40, 40)));
  ASSERT_TRUE(ProcessEventsUntil([&] { return menu->isVisible(); }));
  // The click comes from outside the program, so the centre of the entry is needed in screen
  // coordinates.
  const QPoint at = menu->mapToGlobal(menu->actionGeometry(entries->FullscreenAction()).center());
  // Sends a real pointer click through the X server, which takes the path of a user's click,
  // including the closing of the menu. With --sync the click waits until the pointer has moved.
  const std::string click = "xdotool mousemove --sync " + std::to_string(at.x()) + " " +
                            std::to_string(at.y()) + " click 1 >/dev/null 2>&1";
  // Blocks until the tool has finished. The click is handled only when the loop runs in the next
  // line.
  ASSERT_EQ(std::system(click.c_str()), 0);
  EXPECT_TRUE(ProcessEventsUntil([&] { return window->isFullScreen(); }));
  EXPECT_FALSE(menu->isVisible());
  entries->FullscreenAction()->trigger();
  EXPECT_TRUE(ProcessEventsUntil([&] { return !window->isFullScreen(); }));

  // The window owns its bar.
  manager_.reset();
  // The bar may be removed by deleteLater(), so pending deletions are delivered before the pointer
  // is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(bar_.isNull());
}

TEST_F(BarTest, ScreenshotsLightAndDark) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(12, 12, 12, 12);
  auto* standalone = new NativeSessionControlBar(true);
  // The flags are chosen to bring out controls that are hidden by default: the host share,
  // restriction, drawing and spectator ones.
  standalone->SetAdministrator(true);
  standalone->SetOwnScreenShared(true);
  standalone->SetSpectator(true);
  standalone->DurationWidget()->SetDuration("12:34");
  standalone->DurationWidget()->ShowRecording();
  standalone->SetScreens({{"0", "Host"}, {"abc", "Ann"}, {"abc/1", "Notes"}});
  standalone->SetShareKey("0");
  auto* docked = new NativeSessionControlBar(false);
  // The second bar shows the other variant in the same picture, with the swap instead of the share
  // button and without the viewer's own size entries.
  docked->SetOutsideViewer(true);
  docked->SetMeshCapable(false);
  docked->TitleLabel()->SetText("Ann");
  layout->addWidget(standalone);
  layout->addWidget(docked);
  window.move(60, 60);
  ASSERT_TRUE(testsupport::WaitExposed(&window));
  // The same window is rendered once for each scheme, and the scheme's name keeps the pictures
  // apart.
  for (const auto& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    // The standalone bar leaves its background to its window.
    window.setStyleSheet(ColorManager::Instance()->ResolveTokens(
        QStringLiteral(".QWidget { background-color:@panel; }")));
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.isVisible(); }));
    testsupport::SaveRendered(&window, std::string("viewer-session-bar-") + scheme.name);
  }
  // The scheme is global, so it is set back after the loop and does not stay at the last one
  // rendered.
  testsupport::SetScheme(1);
  EXPECT_FALSE(standalone->SwapButton()->icon().isNull() && docked->SwapButton()->icon().isNull());
}

}  // namespace
