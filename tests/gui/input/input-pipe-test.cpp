// The input pipe over its real socket: what each message is answered, which signals it raises
// and what reaches the replay.

#include <gtest/gtest.h>

#include <QStringList>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/input/input-message-ipc-server.h"
#include "input-test-support.h"
#include "support/log-capture.h"
#include "support/signal-recorder.h"

using namespace inputtest;

namespace {

// Drives an InputMessageIPCServer through its pipe while a recording handler stands where the
// replay would be. The fixture joins server, handler and application server, announces two
// participants, and leaves host mode, input mode and desktop to each test. The table test sends
// one message per row. The sequence tests send several on one server, because they are about what
// it remembers between messages. Settings are made first and the recorder is cleared after them;
// once the messages are sent, the handler is drained and posted events are delivered before
// signals and calls are compared.
struct PipeCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // In "synchronized" the first participant to move or press takes the free token and is replayed.
  // In "token" a key from a participant who does not hold the token is dropped, and so is one
  // under a mode the server does not know, such as "free".
  const char* mode;      // input mode
  // On "Winlogon" only a participant the core announced as administrator is replayed. Privileges
  // claimed inside the message do not count: "A" claiming them still gets its pointer shown, but
  // its press goes nowhere.
  const char* desktop;   // input desktop name
  // A host mode of draw or spotlight overrides the "interaction_mode" in the event; under control
  // the participant's own mode applies.
  const char* hostMode;  // host interaction mode, JSON
  const char* message;   // what the core writes
  // "error" is for messages the pipe cannot take: no data, another type, or not an object. An
  // event that is well formed but ignored is still answered "ok", so those rows rest on the two
  // lists below.
  const char* status;    // the reply's "status"
  // In the order raised. An extra signal fails the row just as a missing one does.
  std::vector<std::string> signalLines;
  // For a move: the size of the virtual screen, then the point on it. Empty means that nothing may
  // reach the handler.
  std::vector<std::string> calls;
};

// Participant "A" is an ordinary participant; "B" was given "administrator" by the core.
const char* const kAddA =
    R"({"type":"add_remote_user","username":"Ann","color":"#f00","privileges":"","inputToken":false,"session_token":"A","connection_type":"native"})";

class InputPipeTest : public ::testing::TestWithParam<PipeCase> {
 protected:
  void SetUp() override {
    handler_.Init(nullptr);
    // The server learns of appServer_ here, so this has to come before the participants are
    // announced: a signal emitted with nothing connected is lost.
    ASSERT_TRUE(server_.Init(DesktopChangeObserver::Instance(), &handler_, &appServer_));
    const DesktopGeometry geometry = PrimaryOnTheRight();
    // Handler and server must be given the same screen. The server turns fractions into points on
    // it, and the replay is expected at those points shifted by the screen's origin.
    handler_.SetSharedResource(geometry, geometry.screens[1]);
    server_.UpdateMetrics(geometry, geometry.screens[1]);
    Json::Value a = Parse(kAddA);
    emit appServer_.AddRemoteUserSignal(a);
    // The same object is sent again, so "B" differs from "A" in its token and privileges alone,
    // and even the username is shared. Rows that behave differently for the two therefore depend
    // on the announced privileges.
    a["session_token"] = "B";
    a["privileges"] = "administrator";
    emit appServer_.AddRemoteUserSignal(a);
    // Started only when geometry and participants are in place, so no message can meet a
    // half-prepared server.
    server_.Start(kInputMessagePipe, {.verbose = true});
    recorder_.RecordEverySignal(&server_);
  }
  void TearDown() override {
    // From the source onwards: first no new messages come in, then the server's worker ends, and
    // last the handler's, which the server feeds.
    server_.Stop();
    server_.StopWorker();
    handler_.StopWorker();
  }

  // Members are destroyed in reverse order, so the recorder goes before the server it listens to,
  // the server before the handler and application server it was given pointers to, and the
  // application last.
  ScopedApplication app_;
  RecordingInputHandler handler_;
  ApplicationIPCServer appServer_;
  InputMessageIPCServer server_;
  testsupport::SignalRecorder recorder_;
};

TEST_P(InputPipeTest, AnswersSignalsAndReplays) {
  const PipeCase& c = GetParam();
  server_.InputMode(c.mode);
  server_.ChangeDesktopName(c.desktop);
  server_.HostInteractionChanged(Parse(c.hostMode));
  // Drops whatever the three settings above raised, so that only the message's own signals are
  // compared.
  recorder_.Clear();

  Json::Value reply;
  // kOk says only that a reply came back; the rows that expect "error" pass this line too.
  ASSERT_EQ(SendPipeRequest(kInputMessagePipe, Parse(c.message), &reply), PipeRequestStatus::kOk);
  // The whole reply is compared, so a further field beside "status" would fail here.
  EXPECT_EQ(Compact(reply), std::string(R"({"status":")") + c.status + "\"}");

  // The reply does not show that the replay is finished, so the handler's queue is emptied before
  // its calls are read.
  ASSERT_TRUE(handler_.Drain());
  // Signals queued for this thread are recorded only when its events are delivered; without this
  // the list could be short.
  DeliverPostedEvents();
  QStringList expectedSignals;
  for (const std::string& line : c.signalLines) expectedSignals << QString::fromStdString(line);
  // Joined into one text, which checks the order as well and prints both lists readably on a
  // failure.
  EXPECT_EQ(recorder_.Lines().join("\n").toStdString(), expectedSignals.join("\n").toStdString());
  EXPECT_EQ(handler_.Calls(), c.calls);
}

const char* const kControl = R"({"type":"control"})";

// The shared screen is 1280 x 1024 with its origin at (1920, 0) of a 3200 x 1080 virtual screen.
// So x 0.5 and y 0.5 give (640, 512) in the signal and 1920 + 640 = 2560, 512 in the replay.
// Fractions are clamped to 0..1: 1.5 and -3 become 1 and 0, hence (1280, 0) and 3200, 0, where the
// far edge is the full width, not one less. Text that is no number counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Messages, InputPipeTest,
    ::testing::Values(
        PipeCase{"WithoutData",
                 "synchronized",
                 "Default",
                 kControl,
                 R"({"type":"message_event"})",
                 "error",
                 {},
                 {}},
        PipeCase{"OtherType",
                 "synchronized",
                 "Default",
                 kControl,
                 R"({"type":"input_event","data":{}})",
                 "error",
                 {},
                 {}},
        PipeCase{"NotAnObject", "synchronized", "Default", kControl, R"([1,2])", "error", {}, {}},
        PipeCase{"EmptyEvent",
                 "synchronized",
                 "Default",
                 kControl,
                 R"({"type":"message_event","data":{}})",
                 "ok",
                 {},
                 {}},
        PipeCase{
            "LocalToken",
            "synchronized",
            "Default",
            kControl,
            R"({"type":"message_event","data":{"session_token":"0","type":"mousemove","x":0.5,"y":0.5}})",
            "ok",
            {},
            {}},
        PipeCase{
            "EmptyToken",
            "synchronized",
            "Default",
            kControl,
            R"({"type":"message_event","data":{"session_token":"","type":"mousedown","btn":1,"x":0.5,"y":0.5}})",
            "ok",
            {},
            {}},
        PipeCase{
            "MoveTakesTheFreeToken",
            "synchronized",
            "Default",
            kControl,
            R"({"type":"message_event","data":{"session_token":"A","type":"mousemove","x":0.5,"y":0.5}})",
            "ok",
            {R"(MovePeerMouse("A",640,512))", R"(ChangeInputTokenOwner("A","",true))"},
            {"move 3200 1080 2560 512"}},
        PipeCase{
            "FractionsAsText",
            "synchronized",
            "Default",
            kControl,
            R"({"type":"message_event","data":{"session_token":"A","type":"mousemove","x":"0.5","y":" 0.25"}})",
            "ok",
            {R"(MovePeerMouse("A",640,256))", R"(ChangeInputTokenOwner("A","",true))"},
            {"move 3200 1080 2560 256"}},
        PipeCase{
            "TextThatIsNoNumberIsTheEdge",
            "synchronized",
            "Default",
            kControl,
            R"({"type":"message_event","data":{"session_token":"A","type":"mousemove","x":"abc","y":"nan"}})",
            "ok",
            {R"(MovePeerMouse("A",0,0))", R"(ChangeInputTokenOwner("A","",true))"},
            {"move 3200 1080 1920 0"}},
        PipeCase{
            "OutsideFractionsAreClamped",
            "synchronized",
            "Default",
            kControl,
            R"({"type":"message_event","data":{"session_token":"A","type":"mousemove","x":1.5,"y":-3}})",
            "ok",
            {R"(MovePeerMouse("A",1280,0))", R"(ChangeInputTokenOwner("A","",true))"},
            {"move 3200 1080 3200 0"}},
        PipeCase{
            "UnknownExtraShareHasNoEffect",
            "synchronized",
            "Default",
            kControl,
            R"({"type":"message_event","data":{"session_token":"A","type":"mousedown","btn":1,"share_id":"s-screen-2","x":0.5,"y":0.5}})",
            "ok",
            {},
            {}},
        PipeCase{
            "UsernameSteers",
            "token",
            "Default",
            kControl,
            R"({"type":"message_event","data":{"session_token":"A","type":"mousemove","username":"Ann","x":0,"y":0}})",
            "ok",
            {R"(SteeringPeer("A","Ann",""))", R"(MovePeerMouse("A",0,0))"},
            {}},
        PipeCase{
            "ForgedAdministratorOnTheLockedDesktop",
            "synchronized",
            "Winlogon",
            kControl,
            R"({"type":"message_event","data":{"session_token":"A","privileges":"administrator","type":"mousedown","btn":1,"x":0,"y":0}})",
            "ok",
            {R"(MovePeerMouse("A",0,0))"},
            {}},
        PipeCase{
            "AdministratorByTheCoreOnTheLockedDesktop",
            "synchronized",
            "Winlogon",
            kControl,
            R"({"type":"message_event","data":{"session_token":"B","type":"mousedown","btn":1,"x":0,"y":0}})",
            "ok",
            {R"(MovePeerMouse("B",0,0))", R"(ChangeInputTokenOwner("B","",false))"},
            {"down 1 3200 1080 1920 0"}},
        PipeCase{
            "UnknownParticipantOnTheLockedDesktop",
            "synchronized",
            "Winlogon",
            kControl,
            R"({"type":"message_event","data":{"session_token":"C","privileges":"super_user","type":"keydown","key":65}})",
            "ok",
            {},
            {}},
        PipeCase{
            "HostDrawModeWins",
            "synchronized",
            "Default",
            R"({"type":"draw"})",
            R"({"type":"message_event","data":{"session_token":"A","type":"mousedown","btn":1,"x":0.5,"y":0.5,"interaction_mode":{"type":"control"}}})",
            "ok",
            {R"(InteractionModeChanged("A",{"type":"draw"}))", R"(MovePeerMouse("A",640,512))",
             R"(Draw("A",640,512))"},
            {}},
        PipeCase{
            "KeysAreNotReplayedWhileDrawing",
            "synchronized",
            "Default",
            R"({"type":"draw"})",
            R"({"type":"message_event","data":{"session_token":"A","type":"keydown","key":65}})",
            "ok",
            {},
            {}},
        PipeCase{
            "EraseWholeDrawingWithShiftAlone",
            "synchronized",
            "Default",
            kControl,
            R"({"type":"message_event","data":{"session_token":"A","type":"mousedown","btn":3,"x":0,"y":0,"interaction_mode":{"type":"draw"},"modifiers_json":{"shift":true}}})",
            "ok",
            {R"(InteractionModeChanged("A",{"type":"draw"}))", R"(MovePeerMouse("A",0,0))",
             R"(EraseWholeDrawing("A"))", R"(ShowEraser("A",true))"},
            {}},
        PipeCase{
            "EraseAtThePointWithShiftAndControl",
            "synchronized",
            "Default",
            kControl,
            R"({"type":"message_event","data":{"session_token":"A","type":"mousedown","btn":3,"x":0,"y":0,"interaction_mode":{"type":"draw"},"modifiers_json":{"shift":true,"control":true}}})",
            "ok",
            {R"(InteractionModeChanged("A",{"type":"draw"}))", R"(MovePeerMouse("A",0,0))",
             R"(EraseDrawing("A",0,0))", R"(ShowEraser("A",true))"},
            {}},
        PipeCase{
            "SpotlightMiddleButtonIsIgnored",
            "synchronized",
            "Default",
            R"({"type":"spotlight"})",
            R"({"type":"message_event","data":{"session_token":"A","type":"mousedown","btn":2,"x":0,"y":0}})",
            "ok",
            {R"(InteractionModeChanged("A",{"type":"spotlight"}))", R"(MovePeerMouse("A",0,0))"},
            {}},
        PipeCase{
            "SpotlightLeftButton",
            "synchronized",
            "Default",
            R"({"type":"spotlight"})",
            R"({"type":"message_event","data":{"session_token":"A","type":"mousedown","btn":1,"x":0,"y":0}})",
            "ok",
            {R"(InteractionModeChanged("A",{"type":"spotlight"}))", R"(MovePeerMouse("A",0,0))",
             R"(AddSpotlight("A",1,0,0))"},
            {}},
        PipeCase{
            "TokenModeIgnoresNonHolders",
            "token",
            "Default",
            kControl,
            R"({"type":"message_event","data":{"session_token":"A","type":"keydown","key":65}})",
            "ok",
            {},
            {}},
        PipeCase{
            "UnknownInputMode",
            "free",
            "Default",
            kControl,
            R"({"type":"message_event","data":{"session_token":"A","type":"keydown","key":65}})",
            "ok",
            {},
            {}},
        PipeCase{"FocusOutEndsTheDrawing",
                 "token",
                 "Default",
                 kControl,
                 R"({"type":"message_event","data":{"session_token":"A","type":"focusout"}})",
                 "ok",
                 {R"(ShowEraser("A",false))", R"(StopDrawing("A"))"},
                 {}}),
    [](const ::testing::TestParamInfo<PipeCase>& info) { return std::string(info.param.name); });

}  // namespace

// A change of the host's mode forgets what each participant drew with: the next event reports
// the participant's mode again, and a pen pressed before the change no longer draws.
using InputPipeSequenceTest = InputPipeTest;

// Built with TEST_F on a parameterised fixture, so there is no parameter here and GetParam must
// not be called.
TEST_F(InputPipeSequenceTest, HostModeChangeForgetsModesAndPens) {
  server_.InputMode("synchronized");
  server_.HostInteractionChanged(Parse(kControl));
  recorder_.Clear();
  // An ASSERT inside a lambda leaves only the lambda: a failed send marks the test as failed, but
  // the steps after it still run.
  const auto send = [this](const char* message) {
    Json::Value reply;
    ASSERT_EQ(SendPipeRequest(kInputMessagePipe, Parse(message), &reply), PipeRequestStatus::kOk);
    EXPECT_EQ(Compact(reply), R"({"status":"ok"})");
  };
  const char* const kPenDown =
      R"({"type":"message_event","data":{"session_token":"A","type":"mousedown","btn":1,"x":0,"y":0,"interaction_mode":{"type":"draw"}}})";
  const char* const kPenMove =
      R"({"type":"message_event","data":{"session_token":"A","type":"mousemove","x":0.5,"y":0.5,"interaction_mode":{"type":"draw"}}})";
  send(kPenDown);
  send(kPenMove);
  // The same mode is set once more, which shows that the call itself resets the participants, not
  // a difference in value.
  server_.HostInteractionChanged(Parse(kControl));
  // Identical to the move before the change, yet it must report the mode anew and must not draw,
  // because the press that put the pen down has been forgotten.
  send(kPenMove);

  ASSERT_TRUE(handler_.Drain());
  DeliverPostedEvents();
  const QStringList expected = {
      R"(InteractionModeChanged("A",{"type":"draw"}))",
      R"(MovePeerMouse("A",0,0))",
      R"(Draw("A",0,0))",
      R"(MovePeerMouse("A",640,512))",
      R"(Draw("A",640,512))",
      R"(InteractionModeChanged("A",{"type":"draw"}))",
      R"(MovePeerMouse("A",640,512))",
  };
  EXPECT_EQ(recorder_.Lines().join("\n").toStdString(), expected.join("\n").toStdString());
  // Drawing stays in the signals; neither the press nor the moves may reach the replay.
  EXPECT_TRUE(handler_.Calls().empty());
}

// Only the participants the core announced are heard: a stranger's events change nothing and
// leave nothing behind, and a participant who left is forgotten.
TEST_F(InputPipeSequenceTest, OnlyAnnouncedParticipantsLeaveState) {
  server_.InputMode("synchronized");
  // Has to exist before the first refused event, since the refusal is counted from it below.
  testsupport::LogCapture log;
  const auto send = [this](const std::string& token, const char* event) {
    Json::Value message = Parse(std::string(R"({"type":"message_event","data":)") + event + "}");
    message["data"]["session_token"] = token;
    Json::Value reply;
    ASSERT_EQ(SendPipeRequest(kInputMessagePipe, message, &reply), PipeRequestStatus::kOk);
    EXPECT_EQ(Compact(reply), R"({"status":"ok"})");
  };
  const char* const kPenDown =
      R"({"type":"mousedown","btn":1,"x":0,"y":0,"interaction_mode":{"type":"draw"}})";
  const char* const kPenMove =
      R"({"type":"mousemove","x":0.5,"y":0.5,"interaction_mode":{"type":"draw"}})";
  // A baseline taken with the fixture's participants present. Comparing with it avoids fixing how
  // many records they take.
  const size_t records = server_.ParticipantRecordsForTesting();
  recorder_.Clear();
  send("C", kPenDown);
  send("C", kPenMove);
  send("C", R"({"type":"keydown","key":65})");
  ASSERT_TRUE(handler_.Drain());
  DeliverPostedEvents();
  EXPECT_TRUE(recorder_.Lines().isEmpty()) << recorder_.Lines().join("\n").toStdString();
  EXPECT_TRUE(handler_.Calls().empty());
  EXPECT_EQ(server_.ParticipantRecordsForTesting(), records);
  // Three events were refused but one line is logged: the refusal is reported per participant, not
  // per event.
  EXPECT_EQ(log.Count(R"(InputMessageIPCServer: events of unknown participant "C" refused)"), 1);

  // Announced now, "C" starts afresh: its mode is reported, its pen was never down.
  Json::Value c = Parse(kAddA);
  c["session_token"] = "C";
  emit appServer_.AddRemoteUserSignal(c);
  // The move goes before the press on purpose. Had the refused press left the pen down, this move
  // would raise a Draw; only the later press may.
  send("C", kPenMove);
  send("C", kPenDown);
  DeliverPostedEvents();
  const QStringList announced = {
      R"(InteractionModeChanged("C",{"type":"draw"}))",
      R"(MovePeerMouse("C",640,512))",
      R"(MovePeerMouse("C",0,0))",
      R"(Draw("C",0,0))",
  };
  EXPECT_EQ(recorder_.Lines().join("\n").toStdString(), announced.join("\n").toStdString());

  // Gone, "C" is refused and forgotten: back again, its pen is up and its mode new.
  emit appServer_.RemoveRemoteUserSignal("C");
  // Checked without delivering events first, so the record must be gone by the time the emit
  // returns.
  EXPECT_EQ(server_.ParticipantRecordsForTesting(), records);
  recorder_.Clear();
  send("C", kPenMove);
  DeliverPostedEvents();
  EXPECT_TRUE(recorder_.Lines().isEmpty()) << recorder_.Lines().join("\n").toStdString();
  emit appServer_.AddRemoteUserSignal(c);
  // "C" left with its pen down. A remembered pen would draw at (640, 512) here, and a remembered
  // mode would not be reported again.
  send("C", kPenMove);
  DeliverPostedEvents();
  const QStringList back = {
      R"(InteractionModeChanged("C",{"type":"draw"}))",
      R"(MovePeerMouse("C",640,512))",
  };
  EXPECT_EQ(recorder_.Lines().join("\n").toStdString(), back.join("\n").toStdString());
  emit appServer_.RemoveAllRemoteUsersSignal();
  // Zero and not the baseline, because the fixture's own two participants are removed as well.
  EXPECT_EQ(server_.ParticipantRecordsForTesting(), 0u);
}

// Fresh tokens by the hundred, and presses of ever new keys, leave the state and the log bounded.
TEST_F(InputPipeSequenceTest, FloodsStayBounded) {
  server_.InputMode("synchronized");
  testsupport::LogCapture log;
  const size_t records = server_.ParticipantRecordsForTesting();
  Json::Value message = Parse(R"({"type":"message_event","data":{"type":"mousemove","x":0,"y":0}})");
  // Each token is new, so logging once per participant would still write 300 lines; the limit
  // below demands a bound across all of them.
  for (int i = 0; i < 300; ++i) {
    message["data"]["session_token"] = "stranger-" + std::to_string(i);
    Json::Value reply;
    ASSERT_EQ(SendPipeRequest(kInputMessagePipe, message, &reply), PipeRequestStatus::kOk);
  }
  EXPECT_EQ(server_.ParticipantRecordsForTesting(), records);
  EXPECT_LT(log.CountContaining("InputMessageIPCServer: events of unknown participant"), 100);

  // The holder presses ever new keys and never lets go: only so many are replayed.
  message = Parse(R"({"type":"message_event","data":{"session_token":"A","type":"keydown"}})");
  // No key is released and none repeats, so each press would add one more held key.
  for (int key = 1; key <= 300; ++key) {
    message["data"]["key"] = key;
    Json::Value reply;
    ASSERT_EQ(SendPipeRequest(kInputMessagePipe, message, &reply), PipeRequestStatus::kOk);
  }
  ASSERT_TRUE(handler_.Drain());
  size_t pressed = 0;
  // rfind from position 0 matches only at the start of the call, and the resulting bool adds 1 for
  // each key press.
  for (const std::string& call : handler_.Calls()) pressed += call.rfind("keydown ", 0) == 0;
  // Guards the upper bound, which would also hold if nothing had been replayed at all. The exact
  // limit is left open.
  EXPECT_GT(pressed, 0u);
  EXPECT_LT(pressed, 300u);
  // However many presses are refused past the limit, they share a single log line.
  EXPECT_EQ(log.CountContaining("InputMessageIPCServer: press refused"), 1);
}
