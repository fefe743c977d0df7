// The input token and pointers, the overlays and their routing, the cursors stream and the
// command-line tool's share commands, over real widgets on the test display.
#include <cstdlib>
#include <memory>

#include <QSignalSpy>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "common/platform/x11/x11-connection.h"
#include "gui/capture/grab-manager.h"
#include "gui/overlays/overlay-director.h"
#include "gui/overlays/annotation-overlay.h"
#include "gui/overlays/mouse-widget.h"
#include "gui/toolkit/overlay-window-linux.h"
#include "support/capture-test-support.h"
#include "support/json.h"
#include "support/process-events.h"
#include "ui-input-controller-test-support.h"

namespace {

using inputcontrollertest::InputControllerFixture;
using inputcontrollertest::User;
using testsupport::Parse;
using testsupport::StatusReply;

class PointersTest : public InputControllerFixture {};

TEST_F(PointersTest, RestrictionsGiveThePresentedMode) {
  // The spy records every presented mode, so the loop clears it before each row and the count of
  // one belongs to that row alone.
  QSignalSpy modes(controller_.get(), &UiInputController::PresentedScreenModeSignal);
  controller_->OwnScreenShareChanged(true);
  // Each restriction word is paired with the exact compact JSON it must produce. "draw" and
  // "draw_together" give the same type and differ only in include_host.
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"spotlight", R"({"include_host":false,"type":"spotlight"})"},
      {"draw", R"({"include_host":false,"type":"draw"})"},
      {"draw_together", R"({"include_host":true,"type":"draw"})"},
      {"anything", R"({"include_host":false,"type":"control"})"},
  };
  for (const auto& [restriction, mode] : rows) {
    SCOPED_TRACE(restriction);
    modes.clear();
    controller_->OwnScreenRestrictionChanged(restriction);
    // This is an assertion because the next line reads the first emission, which must exist.
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(WriteCompactJson(modes[0][0].value<Json::Value>()), mode);
  }
  controller_->OwnScreenShareChanged(false);
  // Cleared after the share has ended, so a mode emitted by the ending itself does not count.
  // "draw" gave a mode in the loop and must now give none.
  modes.clear();
  controller_->OwnScreenRestrictionChanged("draw");
  EXPECT_EQ(modes.count(), 0);
}

TEST_F(PointersTest, TheSameControlSharingFlagOnlyReemitsTheMode) {
  QSignalSpy modes(controller_.get(), &UiInputController::PresentedScreenModeSignal);
  const Json::Value off = Parse(R"({"type":"control","spectator_only_enabled":true})");
  controller_->HostInteractionModeChanged(off);
  controller_->HostInteractionModeChanged(off);
  // Both calls emit the mode, but the two log lines appear once, because the repeated flag changes
  // no state.
  EXPECT_EQ(modes.count(), 2);
  EXPECT_EQ(logs_.Count("UiInputController: control sharing is now off"), 1);
  EXPECT_EQ(logs_.Count("UiInputController: grabber mode is 0"), 1);
}

TEST_F(PointersTest, AGuestSteererGetsOnePointerGrayForABadColour) {
  controller_->OwnScreenShareChanged(true);
  controller_->SteeringPeer("g1", "Gus", "not-a-colour");
  // The second call names a valid colour for a peer who already steers. The pointer stays as the
  // first call made it, gray, and nothing more is logged.
  controller_->SteeringPeer("g1", "Gus", "red");
  ASSERT_NE(mice_.Widget("g1"), nullptr);
  EXPECT_EQ(mice_.Widget("g1")->Colour(), QColor(Qt::gray));
  EXPECT_EQ(logs_.Count("UiInputController: Gus steers our screen"), 1);
  controller_->OwnScreenShareChanged(false);
  EXPECT_EQ(mice_.Widget("g1"), nullptr);
}

TEST_F(PointersTest, AnEmptyTokenKeepsTheOldOwnerAndStillTellsTheMainWindow) {
  controller_->AddRemoteUser(User("t1", "Ann"));
  // The first argument is the new holder and the second the one who loses the token. With no new
  // holder the call still runs through to the main window, which the logs and the viewer's state
  // show.
  controller_->ChangeInputTokenOwner("", "t1", false);
  EXPECT_TRUE(logs_.Has("Application: assigning the user who loses the token"));
  EXPECT_TRUE(logs_.Has("Application: token changes owner"));
  EXPECT_FALSE(viewer_.SteeredRemotelyForTesting());
  controller_->ChangeInputTokenOwner("t1", "0", true);
  EXPECT_TRUE(viewer_.SteeredRemotelyForTesting());
}

// ---- Overlays and the routing of pens. ----

SharableResourceDescription Rect(int left, int top, int width, int height) {
  SharableResourceDescription share;
  share.left = left;
  share.top = top;
  share.width = width;
  share.height = height;
  return share;
}

class OverlaysTest : public InputControllerFixture {};

TEST_F(OverlaysTest, PensGoToTheShareThePeerActsOn) {
  DesktopGeometry screens;
  screens.width = 1920;
  screens.height = 1080;
  // An extra share known before the overlays exist gets its overlay with them.
  controller_->ExtraGeometryChanged("s1", screens, Rect(960, 0, 960, 1080));
  EXPECT_EQ(controller_->Overlays()->ExtraOverlay("s1"), nullptr);
  // The main share takes the left half (x 0 to 959) and the extra one the right half (960 to
  // 1919), so a position belongs to at most one of them.
  controller_->UpdateMetrics(screens, Rect(0, 0, 960, 1080));
  // The overlays need an active session, so the user count has to be set before the grabber mode
  // is announced.
  PresenceState::Instance()->SetUsersCount(1);
  controller_->ShowMiceOnGrabberModeChanged(true);
  AnnotationOverlay* main = controller_->Overlays()->MainOverlay();
  AnnotationOverlay* extra = controller_->Overlays()->ExtraOverlay("s1");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(extra, nullptr);
  EXPECT_TRUE(logs_.Has("UiInputController: global overlay won't be shown"));
  // Three kinds of peer: p acts on a known share, q on one that was never described, and r on the
  // main share, which has the empty id. The token n is left without a share on purpose.
  controller_->PeerShareChanged("p", "s1");
  controller_->PeerShareChanged("q", "s9");
  controller_->PeerShareChanged("r", "");
  struct Row {
    const char* token;
    int x, y;
    AnnotationOverlay* overlay;
  };
  // For n the position decides: x 1000 lies in the extra share, while 5000,5000 lies in neither
  // and falls back to the main overlay. For the others the announced share wins over the position:
  // p at x 100 still gets the extra overlay, r at x 1000 still gets the main one, and q gets null
  // because no overlay exists for s9.
  for (const Row& row :
       {Row{"n", 100, 100, main}, Row{"n", 1000, 100, extra}, Row{"n", 5000, 5000, main},
        Row{"p", 100, 100, extra}, Row{"q", 1000, 100, nullptr}, Row{"r", 1000, 100, main}}) {
    SCOPED_TRACE(std::string(row.token) + " " + std::to_string(row.x));
    EXPECT_EQ(controller_->Overlays()->OverlayForPeer(row.token, row.x, row.y), row.overlay);
  }
  // Without control sharing the overlays go.
  controller_->ShowMiceOnGrabberModeChanged(false);
  EXPECT_EQ(controller_->Overlays()->MainOverlay(), nullptr);
  EXPECT_EQ(controller_->Overlays()->ExtraOverlay("s1"), nullptr);
}

// Session active x grabber sharing x control sharing x full-screen overlay flag -> the windows.
TEST_F(OverlaysTest, TheOverlaysExistOnlyForAnActiveSessionSharingWithControl) {
  struct Row {
    bool active, sharing, controlOff, overlayFlag;
    bool annotation, global;
  };
  // The first row meets every condition. The second drops only the overlay flag and loses only the
  // global overlay. The other three each drop one of control, sharing and activity, and lose both
  // windows.
  const Row rows[] = {
      {true, true, false, true, true, true},    {true, true, false, false, true, false},
      {true, true, true, true, false, false},   {true, false, false, true, false, false},
      {false, true, false, true, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << row.active << row.sharing << row.controlOff << row.overlayFlag);
    // The old controller goes before its successor is built, so no row inherits overlays from the
    // row before.
    controller_.reset();
    UiInputController::Parts parts = Parts();
    parts.overlayEnabled = row.overlayFlag;
    controller_ = std::make_unique<UiInputController>();
    controller_->SetParts(parts);
    // The presence state is a singleton that outlives the controller, so inactive rows have to set
    // it back to zero explicitly.
    PresenceState::Instance()->SetUsersCount(row.active ? 1 : 0);
    controller_->HostInteractionModeChanged(
        Parse(row.controlOff ? R"({"spectator_only_enabled":true})" : R"({})"));
    controller_->ShowMiceOnGrabberModeChanged(row.sharing);
    EXPECT_EQ(controller_->Overlays()->MainOverlay() != nullptr, row.annotation);
    EXPECT_EQ(controller_->Overlays()->HasGlobalOverlay(), row.global);
    // The overlays' windows are left out of remote input.
    if (AnnotationOverlay* overlay = controller_->Overlays()->MainOverlay()) {
      EXPECT_TRUE(inputHandler_.IsIgnoredWindow(overlay->winId()));
    }
  }
}

// Hears the X server's ShapeNotify events for one window's visible shape on a connection of its
// own: every request on that shape, even one that sets the shape it had, makes one.
class ShapeNotices {
 public:
  // xcb_connect returns a connection object even when it fails, which is why the error is queried
  // instead of testing for null, and why the destructor can disconnect in either case. Each early
  // return leaves ok_ false.
  explicit ShapeNotices(WId window) : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    // This reply belongs to xcb's own cache and must not be freed, unlike the replies in Count().
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection_, &xcb_shape_id);
    if (!shape || !shape->present) return;
    // The server assigns an extension's event numbers at run time, so a ShapeNotify can be
    // recognised only relative to this base.
    firstEvent_ = shape->first_event;
    xcb_shape_select_input(connection_, static_cast<xcb_window_t>(window), 1);
    ok_ = true;
    // The round trips in Count() make sure the server has handled the selection before the
    // constructor returns. Otherwise the request could still sit in the buffer while the
    // application changes the shape, and that notice would be lost.
    Count();
  }
  ~ShapeNotices() { xcb_disconnect(connection_); }
  bool ok() const { return ok_; }

  // The notices so far, once the server has every request the application sent before.
  int Count() {
    // The order matters: the application's connections are synchronised first, then this one. The
    // server queues events ahead of later replies, so once the last reply is here, every notice
    // caused by those earlier requests is waiting to be read.
    overlaywindow::SyncQtRequests();
    if (std::shared_ptr<X11Connection> shared = X11Connection::Shared()) {
      free(xcb_get_input_focus_reply(shared->Get(), xcb_get_input_focus(shared->Get()), nullptr));
    }
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    // Polling does not block and gives null once the queue is empty. The 0x7f mask removes the bit
    // that marks events sent by another client.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      // The input shape is set again at every show; only the visible one counts.
      if ((event->response_type & 0x7f) == firstEvent_ + XCB_SHAPE_NOTIFY &&
          reinterpret_cast<xcb_shape_notify_event_t*>(event)->shape_kind == XCB_SHAPE_SK_BOUNDING)
        ++count_;
      free(event);
    }
    // This is a running total, not the number since the last call, so callers compare two
    // readings.
    return count_;
  }

 private:
  xcb_connection_t* connection_;
  uint8_t firstEvent_ = 0;
  bool ok_ = false;
  int count_ = 0;
};

// The primary screen shared through the basic engine, as the tray application's grabber does.
class SharingOverlaysTest : public InputControllerFixture {
 protected:
  void SetUp() override {
    InputControllerFixture::SetUp();
    ASSERT_TRUE(grabCore_.CreateSegment());
    // The limit is lifted again before the result is asserted, so a failed start does not leave it
    // set for later tests.
    GrabManager::LimitToGrabType(GrabManager::kGrabTypeX11Shm);
    const bool started = grab_.Init(nullptr, GrabMode::kDesktop, 0, kGrabSegment);
    GrabManager::LimitToGrabType(GrabManager::kGrabTypeNone);
    ASSERT_TRUE(started);
    UiInputController::Parts parts = Parts();
    parts.grabManager = &grab_;
    controller_ = std::make_unique<UiInputController>();
    controller_->SetParts(parts);
  }
  void TearDown() override {
    // The controller holds a pointer to the grabber, so it has to go before the grabber is
    // released.
    controller_.reset();
    grab_.ReleaseGrabber();
    InputControllerFixture::TearDown();
  }

  // A participant joins as the core tells it: described, then counted.
  void Join(int n) {
    // The number serves both as the participant's name and as the new user count, so joins must be
    // made in sequence from 1.
    controller_->AddRemoteUser(User("p" + std::to_string(n), "P" + std::to_string(n)));
    PresenceState::Instance()->SetUsersCount(n);
    controller_->StartOrQuitHook();
  }

  // Declared before the grabber, so it is destroyed after it.
  capturetest::CoreStandIn grabCore_;
  GrabManager grab_;
};

// Participants who join while one has drawn get no canvas, and their joins leave the overlay's
// window shape alone (the drawer's stroke stays cut out as it was).
TEST_F(SharingOverlaysTest, JoinsMakeNoCanvasAndLeaveTheShapeAlone) {
  DesktopGeometry screens;
  screens.width = 1920;
  screens.height = 1080;
  controller_->UpdateMetrics(screens, Rect(0, 0, 1920, 1080));
  Join(1);
  AnnotationOverlay* overlay = controller_->Overlays()->MainOverlay();
  ASSERT_NE(overlay, nullptr);
  // The window becomes visible only as events are processed. Listening starts after that, so the
  // shape requests made by showing it are not counted.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return overlay->isVisible(); }));
  overlay->FadeAwayDrawings(false);
  ShapeNotices notices(overlay->winId());
  ASSERT_TRUE(notices.ok());
  for (int x = 300; x <= 600; x += 10) controller_->Overlays()->Draw("p1", x, 400);
  controller_->Overlays()->StopDrawing("p1");
  // At least one notice must arrive, which proves that drawing does reach the listener. Without
  // this the equal counts below could hold simply because nothing was heard.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return notices.Count() > 0; }));
  // Repaints come a frame apart at most: the stroke's last one is done within this.
  const auto settle = [] {
    // The condition is never true, so this processes events for the whole 300 milliseconds.
    testsupport::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
  };
  settle();
  const int afterStroke = notices.Count();
  for (int n = 2; n <= 12; ++n) Join(n);
  settle();
  // A request that sets the same shape again would also raise the count, so equality means the
  // eleven joins made no request for the visible shape at all.
  EXPECT_EQ(notices.Count(), afterStroke);
  EXPECT_EQ(overlay->Canvases().size(), 1u);
  EXPECT_NE(overlay->Canvas("p1"), nullptr);
  // Every later participant is known to the overlay but has no canvas; only p1, who drew, has one.
  for (int n = 2; n <= 12; ++n) {
    const QString token = QString::fromStdString("p" + std::to_string(n));
    EXPECT_TRUE(overlay->HasParticipant(token));
    EXPECT_EQ(overlay->Canvas(token), nullptr);
  }
}

TEST_F(OverlaysTest, AKeptOnRequestIsLoggedOnceWhileTheStateHolds) {
  PresenceState::Instance()->SetUsersCount(1);
  controller_->UpdateDisplayRequest();
  // The second call finds the same state and must not log again.
  controller_->UpdateDisplayRequest();
  EXPECT_TRUE(controller_->DisplayKeptOn());
  EXPECT_EQ(logs_.Count("UiInputController: display and system kept on"), 1);
  PresenceState::Instance()->SetUsersCount(0);
  controller_->UpdateDisplayRequest();
  EXPECT_FALSE(controller_->DisplayKeptOn());
  EXPECT_EQ(logs_.Count("UiInputController: display and system released"), 1);
}

// ---- The cursors stream. ----

Json::Value Points(const Json::Value& operations) {
  Json::Value points(Json::arrayValue);
  // One entry per operation, in order. An operation without points would add a null.
  for (const Json::Value& operation : operations) points.append(operation["points"]);
  return points;
}

TEST(CursorsStreamTest, PointsCloserThanOnePixelAreDroppedAndColourStartsAStroke) {
  Json::Value operations;
  const QColor red(Qt::red);
  auto draw = [&](const char* token, double x, double y) {
    UiInputController::AppendDrawingOperation(&operations, 2000, token, "draw", QPointF(x, y), red,
                                              2.5);
  };
  draw("a", 0.5, 0.5);
  draw("a", 0.5005, 0.5005);  // 5 units: within one pixel of a 2000-pixel overlay
  // The distance is measured from the last kept point, 5000, and not from the dropped 5005;
  // otherwise this point would be one unit away and dropped too.
  draw("a", 0.5006, 0.5006);  // 6 units: kept
  draw("b", 0.1, 0.1);
  // The stroke of b came in between, so this point opens a third operation instead of extending
  // the first stroke of a.
  draw("a", 0.2, 0.2);
  ASSERT_EQ(operations.size(), 3u);
  EXPECT_EQ(WriteCompactJson(Points(operations)),
            "[[5000,5000,5006,5006],[1000,1000],[2000,2000]]");
  EXPECT_EQ(operations[0]["color"].asString(), "#FF0000");
  EXPECT_EQ(WriteCompactJson(operations[0]["widths"]), "[25,25]");
  // Clearing carries no token, points, colour or widths, so the operation holds its name alone.
  UiInputController::AppendDrawingOperation(&operations, 2000, "", "clear_all", QPointF(), red, 0);
  EXPECT_EQ(WriteCompactJson(operations[3]), R"({"op":"clear_all"})");
}

class CursorsTest : public InputControllerFixture {};

TEST_F(CursorsTest, ComposingOffSendsNothingAndEndingItClearsTheViewersOnce) {
  controller_->DrawingOperated("a", "draw", QPointF(0.1, 0.1), 2, Qt::red);
  controller_->FlushCursorsNow();
  EXPECT_TRUE(Commands("broadcast_cursors").empty());
  controller_->CursorViewersChanged(true, true);
  EXPECT_TRUE(logs_.Has("UiInputController: our cursors are drawn by the viewers"));
  // The clearing message goes out without a flush, and the stroke drawn while composing was off is
  // not in it.
  controller_->CursorViewersChanged(false, true);
  const std::vector<Json::Value> sent = Commands("broadcast_cursors");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(WriteCompactJson(sent[0]["cursors"]["drawing"]), R"([{"op":"clear_all"}])");
}

TEST_F(CursorsTest, APointerLeavingAShareGetsOneEmptyMessageThenNone) {
  // All three reasons for hiding pointers are switched off, so that the pointer has a cursor to
  // describe; the assertion below checks this.
  mice_.SetPaused(false);
  mice_.SetHiddenByGrabberMode(false);
  mice_.SetMiceHiddenFromOS(false);
  controller_->AddRemoteUser(User("t1", "Ann"));
  DesktopGeometry screens;
  screens.width = 1920;
  screens.height = 1080;
  controller_->ExtraGeometryChanged("s1", screens, Rect(0, 0, 960, 1080));
  controller_->CursorViewersChanged(true, true);
  // Positions are sent as fractions of the share: 480 of 960 gives 0.5, and 270 of 1080 gives
  // 0.25.
  controller_->MovePeerMouse("t1", 480, 270);
  ASSERT_FALSE(mice_.DescribeCursor("t1").isNull());
  auto flush = [this] {
    // Earlier commands are dropped so that the result covers this flush only, and messages about
    // other shares are filtered out.
    commands_.clear();
    controller_->FlushCursorsNow();
    std::vector<Json::Value> extra;
    for (const Json::Value& message : Commands("broadcast_cursors")) {
      if (message["cursors"]["share_id"].asString() == "s1") extra.push_back(message["cursors"]);
    }
    return extra;
  };
  std::vector<Json::Value> sent = flush();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0]["cursors"].size(), 1u);
  EXPECT_EQ(sent[0]["cursors"][0]["token"].asString(), "t1");
  EXPECT_DOUBLE_EQ(sent[0]["cursors"][0]["x"].asDouble(), 0.5);
  EXPECT_DOUBLE_EQ(sent[0]["cursors"][0]["y"].asDouble(), 0.25);
  EXPECT_FALSE(sent[0]["cursors"][0].isMember("system"));
  // x 1500 is beyond the share's 960 pixels. The next flush sends an empty list for the share, and
  // the one after it sends nothing.
  controller_->MovePeerMouse("t1", 1500, 270);
  sent = flush();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0]["cursors"].empty());
  EXPECT_TRUE(flush().empty());
}

TEST_F(CursorsTest, TheSteeringPeerGetsTheLocalShapeOnceAndItIsClearedWhenTheTokenReturns) {
  controller_->AddRemoteUser(User("t1", "Ann"));
  MouseCursor cursor;
  cursor.image = QImage(16, 16, QImage::Format_ARGB32);
  cursor.image.fill(Qt::black);
  cursor.scale = 2;
  // The shape is stored under id 3 while nobody steers, and is sent when the token passes to the
  // peer.
  controller_->UpdateLocalMouseCursor(cursor, 3);
  controller_->ChangeInputTokenOwner("t1", "0", true);
  controller_->ChangeInputTokenOwner("0", "t1", false);
  controller_->ChangeInputTokenOwner("t1", "0", true);
  const std::vector<Json::Value> shapes = Commands("send_cursor_shape");
  // One message per token change: the full shape, a null that clears it, then the id without the
  // picture.
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[0]["session_token"].asString(), "t1");
  EXPECT_TRUE(shapes[0]["shape"].isMember("image"));
  EXPECT_EQ(shapes[0]["shape"]["id"].asInt(), 3);
  EXPECT_EQ(shapes[0]["shape"]["scale"].asDouble(), 2);
  EXPECT_TRUE(shapes[1]["shape"].isNull());
  // The peer has the picture already: only its id goes again.
  EXPECT_FALSE(shapes[2]["shape"].isMember("image"));
  EXPECT_EQ(shapes[2]["shape"]["id"].asInt(), 3);
}

// ---- The command-line tool's share commands. ----

class CliShareTest : public InputControllerFixture {};

TEST_F(CliShareTest, EachCommandIsAnsweredThroughTheCore) {
  core_.Serve();
  struct Row {
    const char* command;
    const char* reply;
  };
  // The id comes back with the type it had, number or string. The rows run in order on one
  // controller, and "add" is refused because nothing is shared yet at that point.
  const std::vector<Row> rows = {
      {R"({"action":"dance","id":7})",
       R"({"id":7,"result":{"error":"Unknown share action","ok":false},"type":"cli_reply"})"},
      {R"({"action":"add","kind":"screen","source":1,"id":"a"})",
       R"({"id":"a","result":{"error":"Share something first, a screen or a window, with share set","ok":false},"type":"cli_reply"})"},
      {R"({"action":"stop","share":"","id":2})",
       R"({"id":2,"result":{"ok":true},"type":"cli_reply"})"},
      {R"({"action":"set","kind":"window","source":5,"guest":true,"id":3})",
       R"({"id":3,"result":{"ok":true},"type":"cli_reply"})"},
  };
  QSignalSpy guestWindow(&viewer_, &ClientApplication::OutChangeSharedWindowIndexSignal);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    // Cleared for each row, so the first message received is this row's reply.
    core_.Clear();
    controller_->CliShare(Parse(row.command));
    ASSERT_TRUE(core_.WaitForCount(1));
    EXPECT_EQ(WriteCompactJson(core_.Received().front()), row.reply);
  }
  // The guest share changed, not the host's.
  ASSERT_EQ(guestWindow.count(), 1);
  EXPECT_EQ(guestWindow.at(0).at(0).toLongLong(), 5);
  core_.Clear();
  // "report" gets no reply. A command known to be answered follows it, so receiving id 10 first
  // shows that 9 was passed over, without waiting for a timeout.
  controller_->CliShare(Parse(R"({"action":"report","id":9})"));
  controller_->CliShare(Parse(R"({"action":"dance","id":10})"));
  ASSERT_TRUE(core_.WaitForCount(1));
  EXPECT_EQ(core_.Received().front()["id"].asInt(), 10);
}

}  // namespace
