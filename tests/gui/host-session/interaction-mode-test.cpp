// The host's interaction mode: what each choice sends to the core and shows, the spectators-only
// flag that only the core's record sets, escape, the configured default and the pause while
// nothing is shared.

#include <gtest/gtest.h>

#include <QAction>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/host-session/interaction-mode-widget.h"
#include "gui/toolkit/push-button.h"
#include "support/json.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

// Runs the widget without a real core. Records and sharing states go in by direct calls, and two
// outputs are watched: recorder_ holds the signals the widget emits, core_ the messages that reach
// the Service pipe. Tests clear both after their preparation, so that a comparison covers one step
// only.
class InteractionModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::OffscreenApp(), nullptr);
    // The pipe must be served before the session id is set, because that call already sends a
    // message, which is awaited below.
    core_.Serve();
    PresenceState::Instance()->SetSessionId("session-7");
    // Starting the session tells the core so.
    ASSERT_TRUE(core_.WaitForType("session_started"));
    // Drops session_started, which would otherwise count towards WaitForCount() and show up in the
    // message lists of the tests.
    core_.Clear();
    owned_ = std::make_unique<InteractionModeWidget>();
    recorder_.RecordEverySignal(owned_.get());
  }
  void TearDown() override {
    // The widget goes first, while the presence state and the pipe still exist. Deleting the
    // presence instance keeps a session or call state set by one test out of the next.
    owned_.reset();
    PresenceState::DeleteInstance();
    core_.Stop();
  }
  // The first `count` Service-pipe messages, compact and sorted: each request has a connection
  // of its own, so the pipe may read them in either order.
  QStringList CoreMessages(std::size_t count) {
    EXPECT_TRUE(core_.WaitForCount(count));
    QStringList lines;
    for (const Json::Value& message : core_.Received()) {
      // JsonCpp writes an object's keys in sorted order, so equal messages give equal text.
      // Removing the spaces also joins words inside string values, so an expected value has to be
      // written without spaces too.
      lines << QString::fromStdString(message.toStyledString()).simplified().remove(' ');
    }
    lines.sort();
    return lines;
  }
  // The Service-pipe message types so far, after a marker has gone the same way: a message sent
  // before the marker has been recorded by then.
  std::vector<std::string> TypesUpToMarker() {
    // Nothing can be awaited for a message that must not come, hence the marker. Clear core_
    // between two uses in one test: a marker still recorded from the first use could end the
    // second wait too early.
    Json::Value marker(Json::objectValue);
    marker["type"] = "marker";
    EXPECT_EQ(SendPipeRequest(kServicePipe, marker, nullptr), PipeRequestStatus::kOk);
    EXPECT_TRUE(core_.WaitForType("marker"));
    std::vector<std::string> types = core_.Types();
    std::erase(types, "marker");
    return types;
  }
  // Joins the texts of all bold entries. None gives an empty string, and two at once give a
  // run-together text that equals no single entry, so one comparison also proves that no other
  // entry is bold.
  QString BoldEntry() const {
    QString bold;
    for (int i = 0; i < InteractionModeWidget::kEntryCount; ++i) {
      const QAction* action = owned_->Action(static_cast<InteractionModeWidget::Entry>(i));
      if (action->font().bold()) bold += action->text();
    }
    return bold;
  }

  testsupport::RecordingPipe core_{kServicePipe};
  // Held by pointer so that SetUp can make the widget after the session has started and TearDown
  // can destroy it before the presence state.
  std::unique_ptr<InteractionModeWidget> owned_;
  InteractionModeWidget& Widget() { return *owned_; }
  testsupport::SignalRecorder recorder_;
};

// Brings an expected record into the form the recorder prints, whatever its key order:
// {"type":"draw","include_host":true} becomes {"include_host":true,"type":"draw"}.
QString Compact(const char* json) {
  return QString::fromStdString(Parse(json).toStyledString()).simplified().remove(' ');
}

// A choice has three effects: a signal with the new record, a statistic and a spectator request.
// In the first row "No control" emits type control and asks for spectators-only with enabled true,
// yet the spotlight icon and bold entry stay, since no record with the flag has come back from the
// core.
TEST_F(InteractionModeTest, EachEntrySendsModeSpectatorRequestAndStatistics) {
  const struct {
    InteractionModeWidget::Entry entry;
    bool spectatorOnly;  // the core's flag before the choice
    const char* record;
    // The value of "enabled" in the request to the core: true for "No control", false for the
    // other entries, whatever the core's flag was before.
    bool spectatorRequest;
    const char* statistic;
    const char* icon;  // shown right after the choice, before any record of the core
    const char* bold;
  } rows[] = {
      {InteractionModeWidget::kNoControl, false, R"({"spectator_only_enabled":false,"type":"control"})",
       true, "no_control", ":/calls/control_spotlight", "Spotlight (guests only)"},
      {InteractionModeWidget::kSharedControl, false,
       R"({"spectator_only_enabled":false,"type":"control"})", false, "free_control",
       ":/calls/control_shared", "Shared control"},
      {InteractionModeWidget::kSpotlight, false,
       R"({"spectator_only_enabled":false,"type":"spotlight"})", false, "spotlight_guests_only",
       ":/calls/control_spotlight", "Spotlight (guests only)"},
      {InteractionModeWidget::kDraw, false, R"({"spectator_only_enabled":false,"type":"draw"})",
       false, "draw_guests_only", ":/calls/control_draw", "Draw (guests only)"},
      {InteractionModeWidget::kDrawTogether, false,
       R"({"include_host":true,"spectator_only_enabled":false,"type":"draw"})", false,
       "draw_together", ":/calls/control_draw_together", "Draw together"},
      // While spectators-only is on, a choice asks the core to end it; the record the widget
      // builds still carries the core's flag, so "No control" stays shown.
      {InteractionModeWidget::kDrawTogether, true,
       R"({"include_host":true,"spectator_only_enabled":true,"type":"draw"})", false,
       "draw_together", ":/calls/control_none", "No control"},
      {InteractionModeWidget::kNoControl, true, R"({"spectator_only_enabled":true,"type":"control"})",
       true, "no_control", ":/calls/control_none", "No control"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.statistic);
    Json::Value start(Json::objectValue);
    // Every row starts from spotlight, so a choice that leaves the display alone can be told from
    // one that changes it.
    start["type"] = "spotlight";
    start["spectator_only_enabled"] = row.spectatorOnly;
    Widget().InHostInteractionChanged(start);
    recorder_.Clear();
    core_.Clear();

    Widget().Action(row.entry)->trigger();

    // The signal is there as soon as trigger() returns, so it is compared without waiting; the
    // pipe messages below have to be awaited.
    EXPECT_EQ(recorder_.Lines(), QStringList{"OutHostInteractionModeChanged(" +
                                             Compact(row.record) + ")"});
    const QString request = row.spectatorRequest ? "true" : "false";
    // The expected lines stand in sorted order, as CoreMessages() returns them: "data" comes
    // before "enabled".
    EXPECT_EQ(CoreMessages(2),
              (QStringList{"{\"data\":{\"data\":{\"mode\":\"" + QString(row.statistic) +
                               "\",\"session_id\":\"session-7\"},\"type\":\"interaction_mode_"
                               "changed\"},\"type\":\"send_statistics\"}",
                           "{\"enabled\":" + request + ",\"type\":\"spectator_mode_only_requested\"}"}));
    EXPECT_EQ(Widget().IconPath(), row.icon);
    EXPECT_EQ(BoldEntry(), row.bold);
  }
}

TEST_F(InteractionModeTest, NoControlIsShownOnlyWhenTheCoreRecordSaysSo) {
  // No record has come in yet, so the choice leaves the initial icon and no bold entry.
  Widget().Action(InteractionModeWidget::kNoControl)->trigger();
  EXPECT_EQ(Widget().IconPath(), ":/calls/control_shared");
  EXPECT_EQ(BoldEntry(), "");

  // The core's record: whatever its type, the flag means "No control".
  Widget().InHostInteractionChanged(Parse(R"({"type":"draw","spectator_only_enabled":true})"));
  EXPECT_EQ(Widget().IconPath(), ":/calls/control_none");
  EXPECT_EQ(BoldEntry(), "No control");
  EXPECT_EQ(Widget().toolTip(), "The participants cannot interact with your screen");
  EXPECT_EQ(Widget().RememberedRecord()["spectator_only_enabled"], true);

  // A type of another kind changes the fonts only.
  Widget().InHostInteractionChanged(Parse(R"({"type":"juggle"})"));
  EXPECT_EQ(BoldEntry(), "");
  EXPECT_EQ(Widget().IconPath(), ":/calls/control_none");
}

// Escape acts on a record of type draw with include_host true: it emits the same record with
// include_host false and keeps the spectators-only flag. Unlike a chosen entry it sends the
// statistic alone, without a spectator request. The last row has include_host but no type, and is
// left alone.
TEST_F(InteractionModeTest, EscapeLeavesOnlyDrawTogether) {
  const struct {
    const char* current;
    const char* emitted;  // empty: nothing
  } rows[] = {
      {R"({"type":"draw","include_host":true,"spectator_only_enabled":false})",
       R"({"include_host":false,"spectator_only_enabled":false,"type":"draw"})"},
      {R"({"type":"draw","include_host":true,"spectator_only_enabled":true})",
       R"({"include_host":false,"spectator_only_enabled":true,"type":"draw"})"},
      {R"({"type":"draw","include_host":false})", ""},
      {R"({"type":"control"})", ""},
      {R"({"include_host":true})", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.current);
    Widget().InHostInteractionChanged(Parse(row.current));
    recorder_.Clear();
    core_.Clear();
    Widget().InEscapeCurrentInteractionMode();
    if (*row.emitted == '\0') {
      EXPECT_TRUE(recorder_.Lines().isEmpty());
      EXPECT_TRUE(TypesUpToMarker().empty());
      continue;
    }
    EXPECT_EQ(recorder_.Lines(),
              QStringList{"OutHostInteractionModeChanged(" + Compact(row.emitted) + ")"});
    ASSERT_TRUE(core_.WaitForCount(1));
    // Stops the test before Received()[0] is read if the list is not exactly this one message.
    ASSERT_EQ(core_.Types(), std::vector<std::string>{"send_statistics"});
    EXPECT_EQ(core_.Received()[0]["data"]["data"]["mode"], "draw_guests_only");
    // Only the second row has the flag set, and there "No control" stays shown. The std::string
    // makes this a comparison of texts; two const char* would compare addresses.
    EXPECT_EQ(Widget().IconPath(), row.emitted == std::string(rows[1].emitted)
                                      ? ":/calls/control_none"
                                      : ":/calls/control_draw");
  }
}

// Takes a Json::Value rather than a string so that a null or a number can be configured too.
// TearDown does not restore the setting, so a test that depends on the default sets its own.
void SetDefaultMode(const Json::Value& value) {
  Json::Value record;
  record["configuration_type"] = "users_options";
  record["configuration_key"] = "default_interaction_mode";
  record["configuration_value"] = value;
  ConfigManager::Instance()->ApplySetting(record);
}

// A known name gives its record, and "draw" writes include_host false explicitly, which choosing
// the Draw entry does not. An unknown name gives a record without a type, while null or a number
// falls back to control.
TEST_F(InteractionModeTest, ResetAppliesTheConfiguredDefault) {
  const struct {
    Json::Value configured;
    const char* record;
  } rows[] = {
      {"control", R"({"spectator_only_enabled":false,"type":"control"})"},
      {"spotlight", R"({"spectator_only_enabled":false,"type":"spotlight"})"},
      {"draw", R"({"include_host":false,"spectator_only_enabled":false,"type":"draw"})"},
      {"draw_together", R"({"include_host":true,"spectator_only_enabled":false,"type":"draw"})"},
      {"juggle", R"({"spectator_only_enabled":false})"},
      {Json::Value(), R"({"spectator_only_enabled":false,"type":"control"})"},
      {Json::Value(3), R"({"spectator_only_enabled":false,"type":"control"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.configured.toStyledString());
    SetDefaultMode(row.configured);
    recorder_.Clear();
    Widget().InResetDefaultInteractionMode();
    EXPECT_EQ(recorder_.Lines(),
              QStringList{"OutHostInteractionModeChanged(" + Compact(row.record) + ")"});
  }
  // A reset emits the signal but sends the core nothing. core_ is not cleared in the loop, so this
  // one check covers all the rows.
  EXPECT_TRUE(TypesUpToMarker().empty());
}

TEST_F(InteractionModeTest, NothingSharedPausesTheModeAndAResetWaitsForSharing) {
  const Json::Value none = Parse(R"({"grab_info":{"grab_mode":"None"}})");
  const Json::Value desktop = Parse(R"({"grab_info":{"grab_mode":"Desktop"}})");
  // Sets the mode to be paused and the flag that each record emitted below carries on.
  Widget().InHostInteractionChanged(
      Parse(R"({"type":"spotlight","spectator_only_enabled":true})"));
  // The rows are one sequence, each starting where the last ended. "none" emits control and
  // disables the widget, and a repeated "none" emits nothing. A missing grab_mode counts as
  // sharing and brings spotlight back. The reset during the second pause stays silent, and the
  // next "desktop" emits the configured draw_together instead of spotlight.
  const struct {
    const char* step;
    QStringList emitted;
    bool enabled;
  } rows[] = {
      {"none", {R"(OutHostInteractionModeChanged({"spectator_only_enabled":true,"type":"control"}))"},
       false},
      {"none", {}, false},
      {"missing", {R"(OutHostInteractionModeChanged({"spectator_only_enabled":true,"type":"spotlight"}))"},
       true},
      {"desktop", {}, true},
      {"none", {R"(OutHostInteractionModeChanged({"spectator_only_enabled":true,"type":"control"}))"},
       false},
      {"reset", {}, false},
      {"desktop",
       {R"(OutHostInteractionModeChanged({"include_host":true,"spectator_only_enabled":true,"type":"draw"}))"},
       true},
  };
  // Configuring a default does not apply it: the first resume still gives spotlight, and only the
  // reset step brings it in.
  SetDefaultMode("draw_together");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    recorder_.Clear();
    const std::string step = row.step;
    if (step == "none") Widget().InCurrentSharingState(none);
    if (step == "desktop") Widget().InCurrentSharingState(desktop);
    if (step == "missing") Widget().InCurrentSharingState(Parse(R"({"grab_info":{}})"));
    if (step == "reset") Widget().InResetDefaultInteractionMode();
    EXPECT_EQ(recorder_.Lines(), row.emitted);
    EXPECT_EQ(Widget().isEnabled(), row.enabled);
  }
  // A disabled widget ignores its entries.
  Widget().InCurrentSharingState(none);
  recorder_.Clear();
  core_.Clear();
  // Disabling a widget does not by itself stop trigger() on a QAction, so this reaches the
  // widget's own handling of the entry.
  Widget().Action(InteractionModeWidget::kDraw)->trigger();
  EXPECT_TRUE(recorder_.Lines().isEmpty());
  EXPECT_TRUE(TypesUpToMarker().empty());
}

TEST_F(InteractionModeTest, SharingStatesAreIgnoredWhileWatchingSomeoneElse) {
  // The fixture's hosted session has to end first; the assertion on the call state then makes sure
  // the sharing state below really meets a viewer. For a host the same state would disable the
  // widget and emit a record.
  PresenceState::Instance()->SetSessionId("");
  PresenceState::Instance()->SetJoinUser(true, true, false, false, false);
  ASSERT_EQ(PresenceState::Instance()->CallState(), PresenceState::NativeClient);
  Widget().InCurrentSharingState(Parse(R"({"grab_info":{"grab_mode":"None"}})"));
  EXPECT_TRUE(Widget().isEnabled());
  EXPECT_TRUE(recorder_.Lines().isEmpty());
}

TEST_F(InteractionModeTest, ShortcutsChooseTheirEntryOnceAndFollowChanges) {
  Widget().OnShortcut(Parse(R"({"type":"draw_input_mode","event":"detected","hook":"host_hook"})"));
  EXPECT_EQ(recorder_.Lines(),
            QStringList{R"(OutHostInteractionModeChanged({"spectator_only_enabled":false,"type":"draw"}))"});
  recorder_.Clear();
  // In turn: another event of a known type, a type that is no interaction mode, no type at all,
  // and a JSON string instead of an object.
  const char* ignored[] = {R"({"type":"draw_input_mode","event":"pressed"})",
                           R"({"type":"chat","event":"detected"})", R"({"event":"detected"})",
                           R"("draw_input_mode")"};
  for (const char* event : ignored) Widget().OnShortcut(Parse(event));
  EXPECT_TRUE(recorder_.Lines().isEmpty());

  // Emptied first, so that the key sequence found afterwards can only have come from the "changed"
  // event. That event renews the shortcut without choosing the entry.
  Widget().Action(InteractionModeWidget::kSpotlight)->setShortcut(QKeySequence());
  Widget().OnShortcut(Parse(R"({"type":"spotlight_input_mode","event":"changed"})"));
  EXPECT_EQ(Widget().Action(InteractionModeWidget::kSpotlight)->shortcut(),
            QKeySequence(QStringLiteral("Ctrl+Alt+S")));
  EXPECT_TRUE(recorder_.Lines().isEmpty());
}

}  // namespace
