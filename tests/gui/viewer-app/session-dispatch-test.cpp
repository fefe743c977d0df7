// In a viewed session: the session's messages over the Application pipe, the user's own share,
// the relays of the core's device orders, and the window's close.

#include <algorithm>
#include <set>
#include <string>

#include <QScrollArea>

#include "gui/viewer/cursor-overlay.h"
#include "gui/viewer/native-client-output.h"
#include "gui/viewer/native-client-widget.h"

#include "gui/captions/ai-card-manager.h"
#include "gui/captions/ai-card-widget.h"
#include "gui/captions/captions-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/session/audio-highlighter-widget.h"
#include "gui/viewer-app/client-waiting-widget.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "support/log-capture.h"
#include "viewer-test-support.h"

namespace viewerapptest {
namespace {

using testsupport::Parse;

// Fixture for driving a viewer from both ends. A test sends a core message with Message, waits for
// the same text with Dispatched, and only then looks at the viewer's signals through Recorded, at
// its state, or at the commands it sent back. Checking before Dispatched returns would race with
// the delivery of the message.
class SessionDispatchTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the lines
    // below would go on to use viewer_ in a skipped test.
    if (IsSkipped()) return;
    recorder_.RecordEverySignal(viewer_.get());
    // Connected after the viewer: when this has seen a message, the viewer has dispatched it.
    QObject::connect(NativeClientOutput::Instance()->Object(),
                     &NativeClientOutputObject::OnMessageSignal, &dispatched_,
                     [this](const QString& type, const Json::Value& msg) {
                       dispatchedLines_.push_back(type.toStdString() + " " + Compact(msg));
                     });
  }
  // Waits until the viewer has dispatched this message.
  void Dispatched(const std::string& type, const char* payload) {
    // The payload goes through Parse and Compact just as the delivered message went through
    // Compact, so the spacing and line breaks of a raw string literal do not affect the match.
    const std::string line = type + " " + Compact(Parse(payload));
    // A fatal assertion in a helper returns from the helper only. After a timeout the test is
    // marked failed, but the caller still runs its next lines.
    ASSERT_TRUE(testsupport::ProcessEventsUntil(
        [&] {
          return std::find(dispatchedLines_.begin(), dispatchedLines_.end(), line) !=
                 dispatchedLines_.end();
        },
        30s))
        << line;
    // Forgets everything seen so far, not just the matched line. The same message sent again must
    // therefore arrive again, and several messages must be waited for in the order they were sent:
    // waiting for the later one first would discard the earlier one and time out.
    dispatchedLines_.clear();
  }
  // The viewer's own signals of these names, in order.
  QStringList Recorded(const QStringList& names) const {
    // The result keeps the order in which the signals were raised, not the order of names, so
    // tests can compare sequences across different signals.
    QStringList lines;
    for (const QString& line : recorder_.Lines()) {
      for (const QString& name : names) {
        // The opening bracket is part of the match, so a name that is merely the beginning of a
        // longer signal name does not pick up that longer signal.
        if (line.startsWith(name + "(")) lines.append(line);
      }
    }
    return lines;
  }
  void Message(const std::string& type, const char* payload) {
    CoreEvent([&](SessionEventEncoder& e) { e.Message(type, Parse(payload)); });
  }
  testsupport::SignalRecorder recorder_;
  // Context object of the connection made in SetUp. Qt drops the connection when this object is
  // destroyed with the fixture, so the output singleton does not keep calling a lambda that
  // captured a finished test.
  QObject dispatched_;
  std::vector<std::string> dispatchedLines_;
};

// Each row sends one message and compares the complete list of watched signals, so an extra signal
// fails as well as a missing one. Values of the wrong JSON type are not converted: the numeric
// token 4 becomes an empty string, and "yes" and 1 both count as false. An unknown type and the
// malformed cursor messages raise none of the watched signals.
TEST_F(SessionDispatchTest, MessagesReachTheirReceivers) {
  const QStringList watched = {"OutParticipantLeft", "OutCursorViewers", "OutOwnScreenShare"};
  const struct {
    const char* type;
    const char* payload;
    QStringList raised;  // the viewer's watched signals this message raises
  } rows[] = {
      {"disconnection", R"({"session_token":"t1"})", {R"(OutParticipantLeft("t1"))"}},
      {"disconnection", R"({"session_token":4})", {R"(OutParticipantLeft(""))"}},
      {"cursor_viewers", R"({"compose":true,"watched":false})", {"OutCursorViewers(true,false)"}},
      {"cursor_viewers", R"({"compose":"yes","watched":1})", {"OutCursorViewers(false,false)"}},
      {"some_new_type", R"({"session_token":"t1"})", {}},
      {"cursors", R"({"session_token":"0","cursors":[{"x":"a","y":0.5},{"x":0.1,"y":0.2,"color":5}],
                      "drawing":[{"op":"draw","points":[1000,2000,3000],"widths":[]}]})",
       {}},
      {"cursor_shape", R"({"session_token":"0","id":"x"})", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.type) + " " + row.payload);
    // Rows share one viewer and one recorder; without clearing, the signals of earlier rows would
    // be counted again here.
    recorder_.Clear();
    testsupport::LogCapture log;
    Message(row.type, row.payload);
    Dispatched(row.type, row.payload);
    const QStringList expected = row.raised;
    EXPECT_EQ(Recorded(watched), expected);
  }
}

// Captions and AI cards of the viewed session reach their managers; a card's answer leaves as a
// data channel message of this session.
TEST_F(SessionDispatchTest, CaptionsAndCardsReachTheirManagers) {
  CaptionsManager* captions = CaptionsManager::Instance();
  // The manager is a process-wide instance, so participants and transcript lines from an earlier
  // test could still be in it. The reset is done here as well as at the end, because a failed
  // ASSERT leaves the test before the last line.
  captions->ResetForTests();
  // The stray 7 is no participant object. The two entries before it must still arrive, which shows
  // that one bad element does not spoil the list.
  Message("userlist", R"({"list":[{"session_token":"t1","username":"Ann","contact_email":"ann@example.com"},
                                   {"session_token":"t2","username":"Bo","web":true}, 7]})");
  Dispatched("userlist", R"({"list":[{"session_token":"t1","username":"Ann","contact_email":"ann@example.com"},
                                     {"session_token":"t2","username":"Bo","web":true}, 7]})");
  // A new list asks at once for the host link's quality.
  EXPECT_EQ(NewCommands(1), std::vector<std::string>{"request_network_quality null"});
  // A single connection adds to the list instead of replacing it: t1 and t2 are still expected
  // below beside t3.
  Message("connection", R"({"session_token":"t3","username":"Cy"})");
  Dispatched("connection", R"({"session_token":"t3","username":"Cy"})");
  QStringList named;
  for (const CaptionParticipant& p : captions->Participants()) {
    // The separators stay even when a field is empty. Bo has no email, so his line is "t2 Bo  web"
    // with two spaces, and Cy's ends in a space.
    named.append(p.sessionToken + " " + p.userName + " " + p.email + (p.web ? " web" : ""));
  }
  EXPECT_TRUE(named.contains("t1 Ann ann@example.com")) << named.join(", ").toStdString();
  EXPECT_TRUE(named.contains("t2 Bo  web")) << named.join(", ").toStdString();
  EXPECT_TRUE(named.contains("t3 Cy ")) << named.join(", ").toStdString();

  Message("captions_state", R"({"enabled":true})");
  Dispatched("captions_state", R"({"enabled":true})");
  EXPECT_TRUE(captions->IsEnabled());
  Message("caption", R"({"id":1,"from":"t1","from_name":"Ann","text":"hello there","final":true})");
  Dispatched("caption", R"({"id":1,"from":"t1","from_name":"Ann","text":"hello there","final":true})");
  // Fatal on purpose, since back() on an empty list is undefined.
  ASSERT_FALSE(captions->TranscriptLines().isEmpty());
  EXPECT_EQ(captions->TranscriptLines().back().text, "hello there");

  // Takes away the arming delay, so that the wait for IsArmed below does not have to sit it out.
  AiCardWidget::SetArmDelayForTests(0);
  const char* card = R"({"id":"q","kind":"ask","from":"peer-q","from_name":"Zoe","text":"May I look?",
                         "expires_in":60})";
  Message("ai_card", card);
  Dispatched("ai_card", card);
  AiCardManager* cards = AiCardManager::Instance();
  // A QPointer turns null when its widget is destroyed. That keeps the waiting lambdas from
  // touching a dead card, and the last wait uses it to see that the answered card has gone.
  QPointer<AiCardWidget> shown = cards->Card("q");
  ASSERT_FALSE(shown.isNull());
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return shown && shown->IsArmed(); }, 30s));
  ASSERT_NE(shown->AcceptButton(), nullptr);
  shown->AcceptButton()->click();
  // The answer goes back to whoever asked: the card's "from", peer-q, becomes "to", and the id q
  // is carried over so that the asker can match the answer to the card.
  const std::vector<std::string> expected = {
      R"(send_data_channel_message {"message":{"answer":"accept","id":"q","to":"peer-q","type":"ai_card_answer"}})"};
  EXPECT_EQ(NewCommands(expected.size()), expected);
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return shown.isNull(); }, 30s));
  captions->ResetForTests();
}

// "cursors" of the host's screen reach the main view's overlay; those of another presenter's
// screen, or of a share the windows do not know, never do.
TEST_F(SessionDispatchTest, CursorsAreRoutedByTokenAndShare) {
  CursorOverlay* overlay = viewer_->ViewForTesting()->Overlay();
  ASSERT_NE(overlay, nullptr);
  // A clock that stands still: ripples and strokes stay until the checks are done.
  overlay->SetClock([] { return qint64{100000}; });
  // The order of the rows matters. The overlay is not cleared between them, so the three that must
  // leave nothing behind come first, and the one that draws comes last and also supplies the
  // strokes examined after the loop.
  const struct {
    const char* name;
    const char* payload;
    int spotlights;      // on the main view afterwards
    int strokePoints;    // of participant "a" on the main view afterwards
  } rows[] = {
      {"another presenter", R"({"session_token":"t9","spotlights":[{"x":0.5,"y":0.5}]})", 0, 0},
      {"an unknown share of the host",
       R"({"session_token":"0","share_id":"s1","spotlights":[{"x":0.5,"y":0.5}]})", 0, 0},
      {"no token", R"({"spotlights":[{"x":0.5,"y":0.5}]})", 0, 0},
      {"the host's screen",
       R"({"session_token":"0","spotlights":[{"x":0.5,"y":0.5,"btn":3},{"x":"bad","y":0.1},7],
           "drawing":[{"token":"a","op":"draw","points":[1000,2000,"x",1,3000,4000,5000],
                       "widths":[20,"w"]},"junk"]})",
       1, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Message("cursors", row.payload);
    Dispatched("cursors", row.payload);
    EXPECT_EQ(overlay->SpotlightCount(), row.spotlights);
    int points = 0;
    // Sums over all strokes of "a". In the last row the points are a flat list read in pairs:
    // (1000,2000) is kept, ("x",1) is dropped for its bad x, (3000,4000) is kept, and the lone
    // 5000 has no partner, which leaves 2. Of the spotlights only the first entry has usable
    // coordinates, so 1 remains.
    for (const CursorOverlay::DrawingStroke& stroke : overlay->Strokes("a")) {
      points += stroke.points.size();
    }
    EXPECT_EQ(points, row.strokePoints);
  }
  const std::vector<CursorOverlay::DrawingStroke> strokes = overlay->Strokes("a");
  // One stroke, because the "junk" entry of the drawing list is passed over. The size checks are
  // fatal, as the lines below index into the lists.
  ASSERT_EQ(strokes.size(), 1u);
  ASSERT_EQ(strokes[0].points.size(), 2);
  // Stroke coordinates travel as whole numbers in ten-thousandths of the view: 1000 and 2000
  // become 0.1 and 0.2.
  EXPECT_EQ(strokes[0].points[0], QPointF(0.1, 0.2));
  EXPECT_EQ(strokes[0].points[1], QPointF(0.3, 0.4));
}

// The pointer over the host's screen takes the shape the host gave it, except in spotlight
// mode, where the plain pointer shows where a click will ripple.
TEST_F(SessionDispatchTest, SpotlightModeShowsThePlainPointer) {
  NativeClientWidget* view = viewer_->ViewForTesting();
  NCSessionBarWidget* bar = viewer_->SessionBarForTesting();
  const char* pen = R"({"session_token":"0","tool":"pen","color":"#FF0000","width":4})";
  Message("cursor_shape", pen);
  Dispatched("cursor_shape", pen);
  // Establishes the starting point: the pen is a drawn bitmap cursor. Without it, the later change
  // to an arrow would prove nothing.
  ASSERT_EQ(view->cursor().shape(), Qt::BitmapCursor);
  // The pen is sent just once, before the rows, so each return to BitmapCursor shows that the view
  // kept the host's shape while spotlight mode hid it. A missing type and a type that is not a
  // string both count as "unknown", and both leave spotlight mode.
  const struct {
    const char* mode;
    const char* logged;      // the mode's name in the log line
    bool spotlight;
    Qt::CursorShape cursor;  // over the view afterwards
  } rows[] = {
      {R"({"type":"spotlight"})", "spotlight", true, Qt::ArrowCursor},
      {R"({"type":"draw"})", "draw", false, Qt::BitmapCursor},
      {R"({"type":"spotlight"})", "spotlight", true, Qt::ArrowCursor},
      {"{}", "unknown", false, Qt::BitmapCursor},
      {R"({"type":7})", "unknown", false, Qt::BitmapCursor},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    testsupport::LogCapture log;
    emit bar->OutInteractionModeChangedSignal(Parse(row.mode));
    // The mode object is passed on to the core unchanged inside "data", even when its type is not
    // one the viewer recognises.
    EXPECT_EQ(NewCommands(1), std::vector<std::string>{"interaction_mode_changed {\"data\":" +
                                                       Compact(Parse(row.mode)) + "}"});
    EXPECT_TRUE(log.Has(std::string("ClientApplication: interaction mode changed ") + row.logged));
    EXPECT_EQ(view->SpotlightMode(), row.spotlight);
    EXPECT_EQ(view->cursor().shape(), row.cursor);
  }
  // The shape taken back while in spotlight mode stays plain after it.
  emit bar->OutInteractionModeChangedSignal(Parse(R"({"type":"spotlight"})"));
  NewCommands(1);
  // A token without a tool withdraws the pen. Had the view kept the old shape, going back to draw
  // mode would bring the bitmap cursor up again.
  const char* none = R"({"session_token":"0"})";
  Message("cursor_shape", none);
  Dispatched("cursor_shape", none);
  emit bar->OutInteractionModeChangedSignal(Parse(R"({"type":"draw"})"));
  NewCommands(1);
  EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

// While someone else steers this desktop, neither the main view nor the screen windows forward
// local input; a repeated setting changes nothing and logs nothing.
TEST_F(SessionDispatchTest, SteeredRemotelyReachesTheMainView) {
  NativeClientWidget* view = viewer_->ViewForTesting();
  testsupport::LogCapture log;
  // Starting from not steered, the values change at the first, third and fifth step only. That
  // gives two log lines for 1 and one for 0, while the getters must agree after every step,
  // repeated or not.
  for (const bool steered : {true, true, false, false, true}) {
    viewer_->SetSteeredRemotely(steered);
    EXPECT_EQ(view->SteeredRemotely(), steered);
    EXPECT_EQ(viewer_->SteeredRemotelyForTesting(), steered);
  }
  EXPECT_EQ(log.Count("ClientApplication: steered remotely 1"), 2);
  EXPECT_EQ(log.Count("ClientApplication: steered remotely 0"), 1);
  // Comes after the counts, because this change would add another "steered remotely 0" line.
  viewer_->SetSteeredRemotely(false);
}

// The notice appears when the conference peer is lost and goes away when it is back. Both events
// arrive asynchronously, so each effect is waited for before the next event is sent.
TEST_F(SessionDispatchTest, ConferencePeerMessagesDriveTheAudioNotice) {
  AudioHighlighterWidget* notice = viewer_->AudioNoticeForTesting();
  // If the notice were already showing, the first wait would succeed at once without the
  // disconnection having done anything.
  ASSERT_TRUE(notice->isHidden());
  CoreEvent([](SessionEventEncoder& e) {
    e.ConferencePeerMessage("native_client_conference_peer_disconnected", Parse("{}"));
  });
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !notice->isHidden(); }, 30s));
  CoreEvent([](SessionEventEncoder& e) {
    e.ConferencePeerMessage("native_client_conference_peer_connected", Parse("{}"));
  });
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return notice->isHidden(); }, 30s));
}

TEST_F(SessionDispatchTest, SessionStartAndEnd) {
  EXPECT_FALSE(viewer_->SessionClockValidForTesting());
  viewer_->InSessionStarted();
  EXPECT_TRUE(viewer_->SessionClockValidForTesting());
  viewer_->InSessionTerminated();
  EXPECT_FALSE(viewer_->SessionClockValidForTesting());
}

// Sharing starts only when a pick is followed by a state that carries a real grab mode. The rows
// are one continuous story on a single viewer: each depends on the pick and the sharing state left
// by those before it, so they cannot be reordered or run alone.
TEST_F(SessionDispatchTest, OwnShareFollowsPicksAndSharingStates) {
  NCSessionBarWidget* bar = viewer_->SessionBarForTesting();
  // Only the grab mode varies; the grab type is "screen" even for the window state. That is why
  // one grab string serves every row.
  auto state = [](const char* mode) {
    return Parse(std::string(R"({"grab_info":{"grab_mode":")") + mode +
                 R"(","grab_type":"screen"}})");
  };
  const Json::Value none = state("None");
  const Json::Value desktop = state("Desktop");
  const Json::Value window = state("Window");
  const Json::Value unknown = Parse(R"({"other":1})");
  const std::string grab = R"(set_screen_grab_info {"grab_type":"screen","source_available":true})";
  // The second row's pick is used up by a state without a grab mode, so the desktop state of the
  // third row starts nothing. Once sharing, a further state just resends the grab info. "None"
  // right after a new pick does not stop the share, but the next "None", with no pick before it,
  // does.
  const struct {
    const char* name;
    bool pick;
    Json::Value state;
    std::vector<std::string> commands;
    bool sharing;
  } rows[] = {
      {"a state without a pick", false, desktop, {}, false},
      {"a pick, then no grab mode", true, unknown, {}, false},
      {"the pick was consumed", false, desktop, {}, false},
      {"a pick, then a desktop", true, desktop, {"start_screen_share null", grab}, true},
      {"another state while sharing", false, window, {grab}, true},
      {"a new pick, then nothing shared", true, none, {grab}, true},
      {"nothing shared without a pick", false, none, {"stop_screen_share null"}, false},
      {"a pick, then a window", true, window, {"start_screen_share null", grab}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The pick has to come before the state, since it is the state that consumes it.
    if (row.pick) emit bar->OutShareScreenIndexSignal(1);
    emit viewer_->InCurrentSharingStateSignal(row.state);
    EXPECT_EQ(NewCommands(row.commands.size()), row.commands);
    EXPECT_EQ(viewer_->OwnSharingForTesting(), row.sharing);
  }
  // The session ends the share: nothing is sent.
  Message("own_screen_share_dropped", "{}");
  Dispatched("own_screen_share_dropped", "{}");
  EXPECT_FALSE(viewer_->OwnSharingForTesting());
  EXPECT_EQ(NewCommands(0), std::vector<std::string>{});
  // Each change was announced once; the pick reached the output controller's road first.
  EXPECT_EQ(Recorded({"OutOwnScreenShare"}),
            (QStringList{"OutOwnScreenShare(true)", "OutOwnScreenShare(false)",
                         "OutOwnScreenShare(true)", "OutOwnScreenShare(false)"}));
  // Four rows make a pick, and each pick is passed on, including those that start no new share.
  // The sharing signal above likewise has four entries: on in the fourth row, off in the seventh,
  // on in the eighth, and off when the session drops the share.
  EXPECT_EQ(Recorded({"OutChangeSharedScreenIndex"}).size(), 4);
  recorder_.Clear();
  // The kind chooses the signal and the number is its argument. This window handle, 78187493530 in
  // decimal, does not fit in 32 bits, so a narrowing anywhere on the way would change the recorded
  // value.
  viewer_->SetOwnScreenShare("window", 0x123456789ALL);
  viewer_->SetOwnScreenShare("screen", 2);
  EXPECT_EQ(Recorded({"OutChangeSharedWindowIndex", "OutChangeSharedScreenIndex"}),
            (QStringList{"OutChangeSharedWindowIndex(78187493530)",
                         "OutChangeSharedScreenIndex(2)"}));
  // The user stops.
  emit viewer_->InCurrentSharingStateSignal(desktop);
  // No pick came from the bar since the share was dropped, yet the desktop state starts one:
  // SetOwnScreenShare counts as a pick too. The two calls above lead to a single start.
  EXPECT_EQ(NewCommands(2), (std::vector<std::string>{"start_screen_share null", grab}));
  emit bar->OutStopScreenShareSignal();
  EXPECT_EQ(NewCommands(1), std::vector<std::string>{"stop_screen_share null"});
}

// Makes all the calls first and then compares the whole command list, so the order between
// commands is checked along with their contents. Sixteen calls give eighteen commands, because
// muting the microphone and the webcam capturer each also send a state message to the host.
TEST_F(SessionDispatchTest, DeviceOrdersAndBarMessagesLeaveAsCommands) {
  NCSessionBarWidget* bar = viewer_->SessionBarForTesting();
  viewer_->SetAudioInputMuted(true, false);
  viewer_->SetAudioInputDevice("g1", "Mic", true);
  viewer_->SetAudioOutputDevice("g2", "Speaker", false);
  viewer_->StartAdm(true, false);
  viewer_->StopAdm();
  viewer_->SetWebcamCapturerMuted(false, true);
  // Sends the webcam_state message but no set_webcam_muted command, unlike the capturer call
  // before it.
  viewer_->SetGuiWebcamMuted(true);  // the bar only
  viewer_->SetWebcamDevice("cam", "Camera");
  viewer_->SetWebcamBackground("/tmp/b.png");
  viewer_->SetPreviewWebcamCapture("cam");
  viewer_->StartWebcamCapturer();
  viewer_->StopWebcamCapturer();
  // The length is given explicitly because a QByteArray built from the bare literal would end at
  // the first NUL. The four bytes 61 00 62 00 are "YQBiAA==" in Base64.
  emit bar->OutMessageBinarySignal(QByteArray("a\0b\0", 4));
  emit bar->OutMessageSignal(Parse(R"({"type":"hello"})"));
  // An empty request still produces all three sender fields, as empty strings.
  viewer_->RedirectJoinSessionRequestToHost(Parse("{}"));
  emit bar->OutInteractionModeChangedSignal(Parse("{}"));
  const std::vector<std::string> expected = {
      R"(set_audio_input_muted {"muted":true})",
      // The bar tells the host the new state.
      R"(send_data_channel_message {"message":{"state":"muted","type":"audio_input_state"}})",
      R"(set_audio_input_device {"device_guid":"g1","device_name":"Mic","need_restart":true})",
      R"(set_audio_output_device {"device_guid":"g2","device_name":"Speaker","need_restart":false})",
      R"(start_adm {"from_device_change":true,"from_input_device_change":false})",
      "stop_adm null",
      R"(set_webcam_muted {"muted":false,"need_restart":true})",
      R"(send_data_channel_message {"message":{"state":"unmuted","type":"webcam_state"}})",
      R"(send_data_channel_message {"message":{"state":"muted","type":"webcam_state"}})",
      R"(set_webcam_device {"device_guid":"cam","device_name":"Camera"})",
      R"(set_webcam_background {"background_path":"/tmp/b.png"})",
      R"(preview_webcam_capture {"device_guid":"cam"})",
      "start_webcam_capturer null",
      "stop_webcam_capturer null",
      R"(send_binary_data_channel_message {"data":"YQBiAA=="})",  // the NULs kept
      R"(send_data_channel_message {"message":{"type":"hello"}})",
      R"(send_data_channel_message {"message":{"sender_email":"","sender_uid":"","sender_username":"","type":"redirected_join_session_request"}})",
      R"(interaction_mode_changed {"data":{}})",
  };
  EXPECT_EQ(NewCommands(expected.size()), expected);
}

// Follows one session from join to close and checks what each listener is told: the core gets a
// quit, the service gets two messages, and a contact message names the person who was joined.
TEST_F(SessionDispatchTest, ClosingTheWindowSaysQuitAndClosure) {
  Join(Parse(R"({"data":{"sender_uid":"u-ann","sender_email":"a@example.org",
                 "sender_username":"Ann","token":"t"}})"));
  // Reads past the commands that the join itself produced, so that the quit is the next one the
  // test sees.
  SkipCommands(2);
  CoreEvent([](SessionEventEncoder& e) { e.JoinResult(0, Json::Value(Json::objectValue)); });
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return viewer_->LastJoinResultForTesting() == 0; }, 30s));
  viewer_->InStartAsFullScreen(false);
  viewer_->OnShareAudioOnlyChanged(false);  // the host's first picture shows the window
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return viewer_->isVisible(); }, 30s));
  // Remembers how many messages the service already had, so that those from joining are left out
  // of the comparison.
  const size_t serviceFrom = service_.Received().size();
  emit viewer_->SessionBarForTesting()->OutQuitSignal();
  EXPECT_EQ(NewCommands(1), std::vector<std::string>{R"(quit {"from_host":false})"});
  // The closure, and the call's end that leaving it tells the core: they travel apart, in
  // either order.
  ASSERT_TRUE(service_.WaitForCount(serviceFrom + 2));
  // A multiset ignores the order but keeps duplicates, so a closure sent twice would fail where a
  // plain set would hide it.
  std::multiset<std::string> told;
  for (size_t i = serviceFrom; i < service_.Received().size(); ++i) {
    told.insert(Compact(service_.Received()[i]));
  }
  EXPECT_EQ(told, (std::multiset<std::string>{R"({"type":"native_client_closure"})",
                                              R"({"is_swaping_session":false,"type":"session_stopped"})"}));
  // The sender_uid is the one given in the join data above, so the viewer has to keep it until the
  // session closes.
  EXPECT_TRUE(Recorded({"OutContactMessage"}).contains(
      R"(OutContactMessage({"action":"session_end","sender_uid":"u-ann","uid":""}))"))
      << recorder_.Lines().join("\n").toStdString();
  EXPECT_TRUE(viewer_->QuitSentForTesting());
  EXPECT_FALSE(viewer_->isVisible());
  // A second close of the same session says nothing more.
  viewer_->RequestClose();
  EXPECT_EQ(NewCommands(0), std::vector<std::string>{});
}

}  // namespace
}  // namespace viewerapptest
