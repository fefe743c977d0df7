// The interaction-mode control: the viewer's picks, the host's modes, mirrored records and the
// presenter's restrictions, as tables of steps and the state they leave; then a real pick and
// the statistics it sends to the core stand-in.

#include "gui/viewer/interaction-mode-widget.h"

#include <string>
#include <vector>

#include <QAction>
#include <QGraphicsEffect>

#include <gtest/gtest.h>

#include <json/writer.h>

#include "bar-test-support.h"
#include "gui/app/capture-exclusion.h"
#include "gui/app/config-manager.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/app/nc-global-data.h"
#include "support/core-standin.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using toolkittest::ProcessEventsUntil;

// One step: "pick" (the action of a type), "host", "mirror", "restrict", "shortcut" (with JSON),
// "reset", "avatar" (with a name).
struct Step {
  // RunStep compares this with a fixed set of words and has no final else, so a misspelt kind is
  // skipped silently and the case goes on with one step fewer.
  const char* kind;
  // An action type for "pick", a display name for "avatar" and JSON text for "host", "mirror",
  // "restrict" and "shortcut"; "reset" ignores it.
  std::string argument;
};

// Apart from the records, which pile up over all the steps, these fields describe the widget once
// the last step has run, so a state passed through on the way shows only in the records.
struct Expected {
  // The viewer's own choice, not the mode in force: after picking draw and then getting spotlight
  // from the host it is still "draw", while the icon and the bold action show spotlight.
  const char* type;       // "current_type"
  // Follows the spectator fields of host and mirrored records. A presenter restriction leaves it
  // false, even where the tooltip reads "Spectator only mode".
  bool spectatorOnly;     // "current_spectator_only_enabled"
  const char* icon;
  bool enabled;
  // Empty when no action is bold, as after the host type "laser", which matches none of the three
  // actions.
  const char* bold;       // text of the bold actions, in menu order
  const char* tooltip;
  // Order counts. Picks and accepted host records add entries here; mirrored records,
  // restrictions, avatars and resets add none in these cases.
  std::vector<std::string> records;  // every OutInteractionModeChanged, compact JSON
};

// One row of the table: the steps run in order on a widget of their own, and the name labels any
// failure among the checks.
struct Case {
  const char* name;
  std::vector<Step> steps;
  Expected expected;
};

// Turns a table row's step into the call that the rest of the program would make, so that the
// cases can be written as plain data. The JSON arguments are parsed here, at the moment the step
// runs.
void RunStep(NCInteractionModeWidget& widget, const Step& step) {
  const std::string kind = step.kind;
  if (kind == "pick") {
    // Triggering the action directly needs neither an open menu nor a visible widget, which keeps
    // the table free of real input; the click tests further down take the way through the menu.
    widget.ActionOf(QString::fromStdString(step.argument))->trigger();
  } else if (kind == "host") {
    // A mode other than control disables the button and is reported with from_host true. A return
    // to control enables it again and reports the viewer's kept choice: draw, host spotlight, host
    // control ends with a record for draw.
    widget.InHostInteractionMode(testsupport::Parse(step.argument));
  } else if (kind == "mirror") {
    // Takes over a state without reporting it back. Without from_host the type becomes the
    // viewer's choice; with from_host the choice stays. A mirrored control from the host shows the
    // shared icon even when the choice is draw, unlike the same mode through
    // InHostInteractionMode, which brings the draw icon back.
    widget.ApplyInteractionMode(testsupport::Parse(step.argument));
  } else if (kind == "restrict") {
    // Lies over the chosen mode without replacing it: after picking draw, a restriction to "draw"
    // and then one to "control" leave the button enabled with draw still chosen, and no further
    // record.
    widget.ApplyPresenterRestriction(testsupport::Parse(step.argument));
  } else if (kind == "shortcut") {
    // One entry point for both events: "detected" picks a mode, as in the table, and "changed"
    // only refreshes the action's key sequence, as in the shortcut test below.
    widget.OnShortcut(testsupport::Parse(step.argument));
  } else if (kind == "reset") {
    // Puts the type, icon and bold action back to shared control but leaves the button and tooltip
    // alone: after a host spotlight the button is still disabled and still says "Spotlight mode
    // from host". No record is sent.
    widget.ResetToSharedControl();
  } else if (kind == "avatar") {
    // The name is what the cases vary, because the tooltips quote it; the address is the same in
    // each of them.
    widget.SetUserAvatar("owner@example.com", QString::fromStdString(step.argument));
  }
}

// Joins the labels of all bold actions, so comparing with a single label also proves that the
// other two are not bold.
QString BoldActions(const NCInteractionModeWidget& widget) {
  QStringList bold;
  for (const char* type : {"control", "spotlight", "draw"}) {
    if (widget.ActionOf(type)->font().bold()) bold << widget.ActionOf(type)->text();
  }
  return bold.join(",");
}

class InteractionModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs the application object before the first widget is constructed.
    toolkittest::App();
    // The global data is shared by the whole process, so an id set by another test would still be
    // there when these cases pick modes.
    NCGlobalData::Instance()->SetSessionId({});  // no statistics leave in these tables
  }
};

TEST_F(InteractionModeTest, StepsLeaveTheirState) {
  const char* kShared = ":/calls/control_shared";
  const char* kSpot = ":/calls/control_spotlight";
  const char* kDraw = ":/calls/control_draw";
  // Shown when acting is barred without force: spectator only from the host, or a restriction to
  // "none".
  const char* kNone = ":/calls/control_none";
  // Shown when the record or the restriction carries the forced flag, whatever mode it names.
  const char* kSpectator = ":/calls/control_spectator";
  // Each row builds on the split between the viewer's choice and what is imposed over it. Rows
  // that differ in one step belong together: with and without "spectator_only_forced", for
  // instance, the icon changes from kNone to kSpectator and the tooltip stops naming the owner.
  const std::vector<Case> kCases = {
      {"a new widget", {}, {"control", false, kShared, true, "Shared control", "Interaction mode", {}}},
      {"the viewer picks draw",
       {{"pick", "draw"}},
       {"draw", false, kDraw, true, "Draw mode", "Interaction mode",
        {R"({"from_host":false,"spectator_only_enabled":false,"type":"draw"})"}}},
      {"draw, then the host imposes spotlight",
       {{"pick", "draw"}, {"host", R"({"type":"spotlight"})"}},
       {"draw", false, kSpot, false, "Spotlight mode", "Spotlight mode from host",
        {R"({"from_host":false,"spectator_only_enabled":false,"type":"draw"})",
         R"({"from_host":true,"spectator_only_enabled":false,"type":"spotlight"})"}}},
      {"draw, spotlight from the host, then back to control",
       {{"pick", "draw"}, {"host", R"({"type":"spotlight"})"}, {"host", R"({"type":"control"})"}},
       {"draw", false, kDraw, true, "Draw mode", "Interaction mode",
        {R"({"from_host":false,"spectator_only_enabled":false,"type":"draw"})",
         R"({"from_host":true,"spectator_only_enabled":false,"type":"spotlight"})",
         R"({"from_host":false,"spectator_only_enabled":false,"type":"draw"})"}}},
      {"spectator only, not forced, while spotlight is the choice",
       {{"pick", "spotlight"}, {"host", R"({"spectator_only_enabled":true})"}},
       {"spotlight", true, kNone, false, "Spotlight mode", "Spectator only mode",
        {R"({"from_host":false,"spectator_only_enabled":false,"type":"spotlight"})",
         R"({"from_host":true,"spectator_only_enabled":true,"type":"spotlight"})"}}},
      {"spectator only, forced",
       {{"avatar", "Ann"}, {"host", R"({"spectator_only_enabled":true,"spectator_only_forced":true})"}},
       {"control", true, kSpectator, false, "Shared control", "Spectator only mode",
        {R"({"from_host":true,"spectator_only_enabled":true,"type":"control"})"}}},
      {"spectator only, not forced, names the owner",
       {{"avatar", "Ann"}, {"host", R"({"spectator_only_enabled":true})"}},
       {"control", true, kNone, false, "Shared control", "Ann does not let you act on their screen",
        {R"({"from_host":true,"spectator_only_enabled":true,"type":"control"})"}}},
      {"a host type outside the list changes the fonts only",
       {{"host", R"({"type":"laser"})"}},
       {"control", false, kShared, true, "", "Interaction mode", {}}},
      {"a wrong type in the host record reads as absent",
       {{"host", R"({"type":7,"spectator_only_enabled":"yes"})"}},
       {"control", false, kShared, true, "Shared control", "Interaction mode",
        {R"({"from_host":false,"spectator_only_enabled":false,"type":"control"})"}}},
      {"a shortcut while the host imposes a mode does nothing",
       {{"host", R"({"type":"draw"})"}, {"shortcut", R"({"type":"viewer_spotlight_mode","event":"detected"})"}},
       {"control", false, kDraw, false, "Draw mode", "Draw mode from host",
        {R"({"from_host":true,"spectator_only_enabled":false,"type":"draw"})"}}},
      {"a detected shortcut picks",
       {{"shortcut", R"({"type":"viewer_draw_mode","event":"detected"})"}},
       {"draw", false, kDraw, true, "Draw mode", "Interaction mode",
        {R"({"from_host":false,"spectator_only_enabled":false,"type":"draw"})"}}},
      {"an unknown shortcut does nothing",
       {{"shortcut", R"({"type":"chat","event":"detected"})"}},
       {"control", false, kShared, true, "Shared control", "Interaction mode", {}}},
      {"the owner's avatar while the host imposes draw keeps the tooltip, control names the owner",
       {{"host", R"({"type":"draw"})"}, {"avatar", "Ann"}},
       {"control", false, kDraw, false, "Draw mode", "Draw mode from host",
        {R"({"from_host":true,"spectator_only_enabled":false,"type":"draw"})"}}},
      {"... and after the host returns to control",
       {{"host", R"({"type":"draw"})"}, {"avatar", "Ann"}, {"host", R"({"type":"control"})"}},
       {"control", false, kShared, true, "Shared control", "Set the interaction mode on Ann's screen",
        {R"({"from_host":true,"spectator_only_enabled":false,"type":"draw"})",
         R"({"from_host":false,"spectator_only_enabled":false,"type":"control"})"}}},
      {"a mirrored choice becomes the viewer's",
       {{"mirror", R"({"type":"spotlight"})"}},
       {"spotlight", false, kSpot, true, "Spotlight mode", "Interaction mode", {}}},
      {"a mirrored imposed mode keeps the choice",
       {{"pick", "draw"}, {"mirror", R"({"type":"spotlight","from_host":true})"}},
       {"draw", false, kSpot, false, "Spotlight mode", "Spotlight mode from host",
        {R"({"from_host":false,"spectator_only_enabled":false,"type":"draw"})"}}},
      {"a mirrored control from the host keeps the choice",
       {{"pick", "draw"}, {"mirror", R"({"type":"control","from_host":true})"}},
       {"draw", false, kShared, true, "Shared control", "Interaction mode",
        {R"({"from_host":false,"spectator_only_enabled":false,"type":"draw"})"}}},
      {"a mirrored forced spectator record",
       {{"mirror", R"({"spectator_only_enabled":true,"spectator_only_forced":true})"}},
       {"control", true, kSpectator, false, "Shared control", "Spectator only mode", {}}},
      {"a forced restriction shows the spectator icon whatever the mode",
       {{"restrict", R"({"mode":"spotlight","forced":true})"}},
       {"control", false, kSpectator, false, "Shared control", "Spectator only mode", {}}},
      {"a spotlight restriction",
       {{"avatar", "Bo"}, {"restrict", R"({"mode":"spotlight"})"}},
       {"control", false, kSpot, false, "Shared control", "Bo only lets you point at their screen", {}}},
      {"a none restriction",
       {{"restrict", R"({"mode":"none"})"}},
       {"control", false, kNone, false, "Shared control", "Spectator only mode", {}}},
      {"lifting a restriction brings the choice back",
       {{"pick", "draw"}, {"restrict", R"({"mode":"draw"})"}, {"restrict", R"({"mode":"control"})"}},
       {"draw", false, kDraw, true, "Draw mode", "Interaction mode",
        {R"({"from_host":false,"spectator_only_enabled":false,"type":"draw"})"}}},
      {"reset keeps the button's state and tooltip",
       {{"pick", "draw"}, {"host", R"({"type":"spotlight"})"}, {"reset", ""}},
       {"control", false, kShared, false, "Shared control", "Spotlight mode from host",
        {R"({"from_host":false,"spectator_only_enabled":false,"type":"draw"})",
         R"({"from_host":true,"spectator_only_enabled":false,"type":"spotlight"})"}}},
      {"an owner name with markup stays text",
       {{"avatar", "<i>Cy</i>"}},
       {"control", false, kShared, true, "Shared control",
        "Set the interaction mode on &lt;i&gt;Cy&lt;/i&gt;'s screen", {}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new widget for each case, so that no choice, owner name or restriction carries over to the
    // next row.
    NCInteractionModeWidget widget;
    QStringList records;
    // Connected before the first step, so that every record the steps cause is caught, in order.
    QObject::connect(&widget, &NCInteractionModeWidget::OutInteractionModeChangedSignal,
                     [&](const Json::Value& record) {
                       Json::StreamWriterBuilder writer;
                       // An empty indentation makes JsonCpp write one line without spaces. Object
                       // members come out sorted by key, which is why the expected texts run
                       // from_host, spectator_only_enabled, type.
                       writer["indentation"] = "";
                       records << QString::fromStdString(Json::writeString(writer, record));
                     });
    for (const Step& step : c.steps) RunStep(widget, step);
    EXPECT_EQ(widget.CurrentType(), c.expected.type);
    EXPECT_EQ(widget.CurrentSpectatorOnlyEnabled(), c.expected.spectatorOnly);
    EXPECT_EQ(widget.IconPath(), c.expected.icon);
    EXPECT_EQ(widget.Button()->isEnabled(), c.expected.enabled);
    EXPECT_EQ(BoldActions(widget), c.expected.bold);
    EXPECT_EQ(widget.toolTip(), c.expected.tooltip);
    QStringList expected;
    for (const std::string& record : c.expected.records) expected << QString::fromStdString(record);
    // Compares whole lists, so a surplus, missing or misplaced record fails as well as a wrong
    // one.
    EXPECT_EQ(records, expected);
  }
}

TEST_F(InteractionModeTest, WithoutConfiguredShortcutsTheActionsCarryTheDefaults) {
  NCInteractionModeWidget widget;
  EXPECT_EQ(widget.ActionOf("control")->shortcut(), QKeySequence("Ctrl+Alt+Shift+F"));
  EXPECT_EQ(widget.ActionOf("spotlight")->shortcut(), QKeySequence("Ctrl+Alt+Shift+S"));
  EXPECT_EQ(widget.ActionOf("draw")->shortcut(), QKeySequence("Ctrl+Alt+Shift+D"));
  // With the application context the keys work while any window of the program is active, not just
  // the one holding this widget.
  EXPECT_EQ(widget.ActionOf("draw")->shortcutContext(), Qt::ApplicationShortcut);
}

// A "changed" shortcut event gives the action the sequence now configured for its row.
TEST_F(InteractionModeTest, AChangedShortcutReachesItsAction) {
  NCInteractionModeWidget widget;
  // ShortcutsHasChanged is handed the key but not the value, so the setting is stored first. The
  // widget itself learns of the change only from the OnShortcut call that follows each use.
  const auto configure = [](const char* json) {
    Json::Value record(Json::objectValue);
    record["configuration_type"] = "shortcuts";
    record["configuration_key"] = "viewer_draw_mode";
    record["configuration_value"] = testsupport::Parse(json);
    ConfigManager::Instance()->ApplySetting(record);
    ShortcutsManager::Instance()->ShortcutsHasChanged("viewer_draw_mode");
  };
  configure(R"({"portable_text":"Alt+Shift+G","enabled":true})");
  widget.OnShortcut(testsupport::Parse(R"({"type":"viewer_draw_mode","event":"changed"})"));
  EXPECT_EQ(widget.ActionOf("draw")->shortcut(), QKeySequence("Alt+Shift+G"));
  // The event names one row, so the other actions keep their defaults.
  EXPECT_EQ(widget.ActionOf("spotlight")->shortcut(), QKeySequence("Ctrl+Alt+Shift+S"));
  // The same keys, now switched off: the action must end up with an empty sequence, neither the
  // old keys nor the default.
  configure(R"({"portable_text":"Alt+Shift+G","enabled":false})");
  widget.OnShortcut(testsupport::Parse(R"({"type":"viewer_draw_mode","event":"changed"})"));
  EXPECT_TRUE(widget.ActionOf("draw")->shortcut().isEmpty());
  EXPECT_EQ(widget.CurrentType(), "control");  // a change picks nothing
  // Drops the shared configuration with the setting made here, which would otherwise outlast this
  // test and upset those that expect the default keys. The checks above are EXPECTs, so a failure
  // does not skip this line.
  ConfigManager::DeleteInstance();
}

TEST_F(InteractionModeTest, TheBadgeIsGreyedWhileTheButtonIsDisabled) {
  NCInteractionModeWidget widget;
  widget.SetUserAvatar("owner@example.com", "Ann");
  // An ASSERT, because the lines below dereference the badge.
  ASSERT_NE(widget.Badge(), nullptr);
  EXPECT_EQ(widget.Badge()->pos(), QPoint(17, 14));
  EXPECT_EQ(widget.Badge()->graphicsEffect(), nullptr);
  widget.InHostInteractionMode(testsupport::Parse(R"({"type":"draw"})"));
  // A draw mode from the host disables the button, and the effect on the badge is what greys it;
  // null means it is painted normally.
  EXPECT_NE(widget.Badge()->graphicsEffect(), nullptr);
  widget.InHostInteractionMode(testsupport::Parse(R"({"type":"control"})"));
  EXPECT_EQ(widget.Badge()->graphicsEffect(), nullptr);
}

class InteractionModeClickTest : public bartest::BarDisplayTest {
 protected:
  // Clicks the button, then the action of `type` in the menu once it is up; the capture mark of
  // the menu's window as the X server holds it.
  std::optional<uint32_t> PickThroughTheMenu(NCInteractionModeWidget* widget, const char* type) {
    Menu* menu = widget->ModeMenu();
    // Stays empty until the menu has been up and its property read, which is how the wait below
    // knows that the callback ran.
    std::optional<uint32_t> excluded;
    // Set up before the click that opens the menu, so that the callback is already waiting when
    // the menu appears.
    bartest::WhenShown(
        [menu] { return testsupport::Exposed(menu); },
        [&, menu] {
          // Read before the action is clicked, while the menu's window is still up.
          excluded = toolkittest::CardinalProperty(menu->winId(), kCaptureExclusionProperty);
          EXPECT_TRUE(ClickAt(menu, menu->actionGeometry(widget->ActionOf(type)).center()));
        });
    EXPECT_TRUE(Click(widget->Button()));
    // A hidden menu alone would prove nothing, as it is hidden before it opens too; together with
    // a value in excluded it means the menu was shown and has closed again.
    EXPECT_TRUE(ProcessEventsUntil([&] { return excluded.has_value() && !menu->isVisible(); }));
    return excluded;
  }
};

// A pick with a session id sends "interaction_mode_changed" with the id and the mode; one
// before the id is known sends nothing, though the record still leaves.
TEST_F(InteractionModeClickTest, APickSendsItsStatisticOnlyWithASessionId) {
  testsupport::CoreStandin core;
  ASSERT_TRUE(core.Start());
  QWidget window;
  window.resize(200, 100);
  auto* widget = new NCInteractionModeWidget(&window);
  widget->move(80, 20);
  ASSERT_TRUE(Place(&window, QPoint(100, 100)));
  testsupport::SignalRecorder recorder;
  // Attached before the first pick and to every signal, so that the comparison at the end also
  // rules out signals nobody expected.
  recorder.RecordEverySignal(widget);

  // This fixture does not share the SetUp that clears the id for the table tests, so it is cleared
  // here.
  NCGlobalData::Instance()->SetSessionId({});
  // A menu that never came up would leave the result empty, so this also checks that the pick went
  // through the menu.
  EXPECT_EQ(PickThroughTheMenu(widget, "spotlight"), std::optional<uint32_t>(1));
  // The widget gets no call about the new id, so the second pick carries it only if it is looked
  // up at the time of the pick.
  NCGlobalData::Instance()->SetSessionId("session-42");
  EXPECT_EQ(PickThroughTheMenu(widget, "draw"), std::optional<uint32_t>(1));

  ASSERT_TRUE(
      testsupport::WaitFor([] { return !testsupport::CoreCommands("send_statistics").empty(); }));
  const auto sent = testsupport::CoreCommands("send_statistics");
  // Exactly one command for two picks: the one made without an id sent nothing. It also guards the
  // index on the next line.
  ASSERT_EQ(sent.size(), 1u);
  // Both sides are parsed values, so the line break and spaces in the expected text do not matter.
  EXPECT_EQ(sent[0], testsupport::Parse(R"({"type":"send_statistics","data":{
      "type":"interaction_mode_changed","data":{"session_id":"session-42","mode":"draw"}}})"));
  // Both picks leave the same pair, the menu's signal and then the record, which shows that only
  // the statistic depends on the session id.
  EXPECT_EQ(recorder.Lines(),
            QStringList({"MenuShown()",
                         R"(OutInteractionModeChanged({"from_host":false,"spectator_only_enabled":false,"type":"spotlight"}))",
                         "MenuShown()",
                         R"(OutInteractionModeChanged({"from_host":false,"spectator_only_enabled":false,"type":"draw"}))"}));
  EXPECT_EQ(widget->IconPath(), ":/calls/control_draw");
}

// While the host imposes a mode the button is disabled: a click opens nothing.
TEST_F(InteractionModeClickTest, ADisabledButtonOpensNothing) {
  QWidget window;
  window.resize(200, 100);
  auto* widget = new NCInteractionModeWidget(&window);
  widget->move(80, 20);
  ASSERT_TRUE(Place(&window, QPoint(100, 100)));
  // Imposed before the recorder is attached, so the record that this call itself emits does not
  // count against the empty list expected below.
  widget->InHostInteractionMode(testsupport::Parse(R"({"type":"spotlight"})"));
  testsupport::SignalRecorder recorder;
  recorder.RecordEverySignal(widget);
  ASSERT_TRUE(Click(widget->Button()));
  // The click has been handled once a second, later event is: a zero timer after the input.
  ASSERT_TRUE(Xdo("mousemove --sync 5 5"));
  // The button stops being under the mouse only when its leave event is handled, and that comes
  // after the click in the queue. Without this wait the two checks below could pass simply because
  // the click had not arrived yet.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !widget->Button()->underMouse(); }));
  EXPECT_FALSE(widget->ModeMenu()->isVisible());
  // No signal at all: neither MenuShown nor a record.
  EXPECT_TRUE(recorder.Lines().isEmpty());
}

}  // namespace
