// The session hub end to end: a display of its own with a window manager, the core stand-in's
// cameras and voice scores, and an owner wired to the hub as the main window wires its own.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QWidget>
#include <QWindow>

#include "camera-test-support.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/session/participant-tile.h"
#include "gui/session/session-layout.h"
#include "gui/session/session-window.h"
#include "gui/session/video-conferencing-renderer.h"
#include "gui/toolkit/labels.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::CoreControl;
using testsupport::ProcessEventsUntil;

constexpr auto kWindowWait = std::chrono::seconds(15);

// The hub's owner as the main window is one: it builds the hub without parent, relays its
// session controller's requests and hears when the hub is shown or closed.
class HubOwner : public QObject {
  Q_OBJECT

 public:
  HubOwner() : hub_(new SessionWindow(false, &presence_, nullptr)) {
    connect(hub_.get(), &SessionWindow::OnClosedSignal, this, &HubOwner::OnWebcamWindowClosed);
    connect(this, &HubOwner::ShowVideoWindowSignal, this, &HubOwner::OnShowVideoWindow);
    connect(this, &HubOwner::OutSetChatDockOpenSignal, hub_.get(), &SessionWindow::SetChatOpen);
    connect(this, &HubOwner::OutParticipantSignal, hub_.get(), &SessionWindow::SetParticipant);
    connect(this, &HubOwner::OutRemoveParticipantSignal, hub_.get(),
            &SessionWindow::RemoveParticipant);
    connect(this, &HubOwner::OutClearParticipantsSignal, hub_.get(),
            &SessionWindow::ClearParticipants);
    connect(this, &HubOwner::OutAudioInputStateSignal, hub_.get(),
            &SessionWindow::SetAudioInputState);
  }
  SessionWindow* Hub() const { return hub_.get(); }

 signals:
  void ShowVideoWindowSignal(bool show);
  void OutSetChatDockOpenSignal(bool open);
  void OutParticipantSignal(QString session_token, QString username, QString email);
  void OutRemoveParticipantSignal(QString session_token);
  void OutClearParticipantsSignal();
  void OutAudioInputStateSignal(QString session_token, QString state);

 public slots:
  void OnShowVideoWindow(bool show) {
    if (show) {
      hub_->show();
    } else {
      hub_->close();
    }
  }
  void OnWebcamWindowClosed() {}

 private:
  PresenceState presence_;
  std::unique_ptr<SessionWindow> hub_;
};

QColor ScreenPixel(const QPoint& global) {
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  return screen.pixelColor(global);
}

bool NearColor(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
         std::abs(a.blue() - b.blue()) <= 8;
}

void SaveScreen(const std::string& name) {
  testsupport::SaveScreenshot(testsupport::ScreenShot(), name);
}

class SessionWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::StartOwnDisplay(display_);
    if (IsSkipped() || HasFatalFailure()) return;
    sessiontest::App();
    ASSERT_TRUE(core_.Start());
    owner_ = std::make_unique<HubOwner>();
    recorder_.RecordEverySignal(owner_->Hub());
  }

  void TearDown() override { owner_.reset(); }

  SessionWindow* Hub() const { return owner_->Hub(); }

  void Renderer(const std::string& messages) {
    const Json::Value answer =
        CoreControl(R"({"type":"renderer_send","renderer":"main","messages":[)" + messages + "]}");
    ASSERT_EQ(answer["status"], "ok") << WriteCompactJson(answer);
  }
  void Camera(int id, const std::string& color, const std::string& token) {
    ASSERT_EQ(CoreControl(R"({"type":"camera_add","id":)" + std::to_string(id) + R"(,"color":")" +
                          color + "\"}")["status"],
              "ok");
    Renderer(R"({"type":"register_webcam","id":)" + std::to_string(id) + R"(,"username":"user-)" +
             token + R"(","session_token":")" + token + "\"}");
  }
  void Score(const std::string& token, double score) {
    Renderer(R"({"type":"voice_score","session_token":")" + token +
             R"(","score":)" + std::to_string(score) + "}");
  }
  ParticipantTile* Tile(const QString& token) const {
    for (ParticipantTile* tile : Hub()->Tiles()) {
      if (tile->SessionToken() == token) return tile;
    }
    return nullptr;
  }
  // The tile shows frames: out of avatar mode and no longer loading.
  bool ShowsFrames(const QString& token) const {
    ParticipantTile* tile = Tile(token);
    return tile && !tile->IsAvatarMode() && !tile->IsLoading() && tile->isVisible();
  }
  // The tile's place in the hub's canvas, where the layout's rectangles are.
  QRect InCanvas(ParticipantTile* tile) const {
    return QRect(tile->mapTo(Hub()->TileCanvas(), QPoint(0, 0)), tile->size());
  }
  QRect GlobalRect(ParticipantTile* tile) const {
    return QRect(tile->mapToGlobal(QPoint(0, 0)), tile->size());
  }
  bool IsLarge(const QString& token) const {
    ParticipantTile* tile = Tile(token);
    if (!tile) return false;
    for (ParticipantTile* other : Hub()->Tiles()) {
      if (other != tile && other->width() >= tile->width()) return false;
    }
    return true;
  }
  std::string Xprop(const std::string& property) const {
    return display_.Run("xprop -id " + std::to_string(Hub()->winId()) + " " + property);
  }

  testsupport::PrivateDisplay display_;
  // The owner's chat panel outlives the hub, as the session tab's does.
  std::unique_ptr<QWidget> chat_;
  testsupport::CoreStandin core_;
  std::unique_ptr<HubOwner> owner_;
  testsupport::SignalRecorder recorder_;
};

// Participants joining one by one add rows that narrow the canvas and centre the rows again,
// moving every tile; the tiles' pixels move with them. What the screen shows of the canvas is
// what painting the canvas whole gives, and every tile is where the layout puts it.
TEST_F(SessionWindowTest, JoinsShowWhatAWholePaintOfTheCanvasShows) {
  emit owner_->ShowVideoWindowSignal(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(Hub()); }, kWindowWait));
  QWidget* canvas = Hub()->TileCanvas();
  const auto screen_shows_canvas = [&] {
    const QImage painted = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage seen =
        testsupport::ScreenShot(QRect(canvas->mapToGlobal(QPoint(0, 0)), canvas->size()))
            .convertToFormat(QImage::Format_RGB32);
    return painted.size() == canvas->size() && seen == painted;
  };
  for (int n = 1; n <= 13; ++n) {
    emit owner_->OutParticipantSignal(QStringLiteral("T%1").arg(n),
                                      QStringLiteral("Person %1").arg(n),
                                      QStringLiteral("p%1@example.com").arg(n));
    QCoreApplication::processEvents();
    if (n % 4 != 1) continue;  // every odd count adds a row: 1, 5, 9 and 13 looked at
    const QSize area = Hub()->TileArea()->size();
    const TileLayout layout =
        LayoutTiles(area.width(), area.height(), CanvasRatio(n, false), n, false, 0);
    ASSERT_EQ(Hub()->Tiles().size(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(InCanvas(Hub()->Tiles()[i]), layout.tiles[i]) << n << " " << i;
    EXPECT_TRUE(ProcessEventsUntil(screen_shows_canvas, kWindowWait)) << n << " participants";
  }
  SaveScreen("session-hub-thirteen-avatars");
}

TEST_F(SessionWindowTest, ThreeCamerasShowInTheirColoursAtTheirPlaces) {
  emit owner_->OutParticipantSignal("A", "Ann", "ann@example.com");
  emit owner_->OutParticipantSignal("B", "Bob", "bob@example.com");
  emit owner_->OutParticipantSignal("C", "Cid", "cid@example.com");
  EXPECT_EQ(recorder_.Lines().filter("ViewToggleState").join(" ").toStdString(),
            "ViewToggleState(false,false) ViewToggleState(true,false) ViewToggleState(true,false)");
  // A camera coming on screen opens the hub.
  Camera(1, "#ff0000", "A");
  Camera(2, "#00ff00", "B");
  Camera(3, "#0000ff", "C");
  ASSERT_TRUE(ProcessEventsUntil([&] { return Hub()->isVisible(); }, kWindowWait));
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return ShowsFrames("A") && ShowsFrames("B") && ShowsFrames("C"); }, kWindowWait));
  EXPECT_TRUE(recorder_.Lines().contains("OnShown()"));
  // Placed as the grid's arithmetic says, in the tile area's own size.
  const int n = 3;
  const QSize area = Hub()->TileArea()->size();
  const TileLayout layout = LayoutTiles(area.width(), area.height(), CanvasRatio(n, false), n,
                                        false, 0);
  const char* colours[] = {"#ff0000", "#00ff00", "#0000ff"};
  ASSERT_TRUE(ProcessEventsUntil([&] {
    for (int i = 0; i < n; ++i) {
      ParticipantTile* tile = Hub()->Tiles()[i];
      if (InCanvas(tile) != layout.tiles[i]) return false;
      if (!NearColor(ScreenPixel(GlobalRect(tile).center()), QColor(colours[i]))) return false;
    }
    return true;
  }, kWindowWait)) << "tile 0 at " << InCanvas(Hub()->Tiles()[0]).x() << ","
             << InCanvas(Hub()->Tiles()[0]).y();
  SaveScreen("session-hub-three-cameras");
  // The title counts the participants, as other clients read it.
  EXPECT_NE(Xprop("_NET_WM_NAME").find("Velnor session hub (3 participants)"), std::string::npos);
  // Kept out of screen capture while the setting (absent: true) asks for it.
  EXPECT_NE(Xprop("_VELNOR_EXCLUDE_FROM_CAPTURE").find("= 1"), std::string::npos)
      << Xprop("_VELNOR_EXCLUDE_FROM_CAPTURE");
}

// The user's own camera and three others, their pictures moving: each shows in its tile, the
// user's own mirrored, and the hub stays a plain window (no OpenGL surface to compose again at
// every frame).
TEST_F(SessionWindowTest, FourMovingCamerasShowInAPlainWindowTheUsersOwnMirrored) {
  const char* tokens[] = {"local", "B", "C", "D"};
  for (const char* token : tokens) emit owner_->OutParticipantSignal(token, token, "");
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(CoreControl(R"({"type":"camera_add","id":)" + std::to_string(i + 1) +
                          R"(,"pattern":true,"moving":true})")["status"],
              "ok");
    Renderer(R"({"type":"register_webcam","id":)" + std::to_string(i + 1) +
             R"(,"username":"user","session_token":")" + tokens[i] + "\"}");
  }
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        return ShowsFrames("local") && ShowsFrames("B") && ShowsFrames("C") && ShowsFrames("D");
      },
      kWindowWait));
  // The pattern's top left quarter is red, its top right green: mirrored, green comes first.
  const auto dominant = [](const QColor& c) {
    return c.red() > 2 * std::max(c.green(), c.blue())   ? 'r'
           : c.green() > 2 * std::max(c.red(), c.blue()) ? 'g'
                                                         : '?';
  };
  const auto topLeftQuarter = [&](ParticipantTile* tile) {
    const QRect content = tile->ContentRect();
    return ScreenPixel(tile->mapToGlobal(content.topLeft() +
                                         QPoint(content.width() / 4, content.height() * 3 / 8)));
  };
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        for (const char* token : tokens) {
          if (dominant(topLeftQuarter(Tile(token))) != (QString(token) == "local" ? 'g' : 'r'))
            return false;
        }
        return true;
      },
      kWindowWait))
      << "local " << dominant(topLeftQuarter(Tile("local"))) << ", B "
      << dominant(topLeftQuarter(Tile("B")));
  // The pictures move on the screen.
  const QColor before = topLeftQuarter(Tile("C"));
  EXPECT_TRUE(ProcessEventsUntil([&] { return topLeftQuarter(Tile("C")) != before; }, kWindowWait));
  EXPECT_EQ(Hub()->windowHandle()->surfaceType(), QSurface::RasterSurface);
  EXPECT_TRUE(Hub()->findChildren<QOpenGLWidget*>().isEmpty());
  SaveScreen("session-hub-four-moving-cameras");
}

TEST_F(SessionWindowTest, PinningShowsTheSpeakerLayoutAndOnlyALastingSpeakerIsFollowed) {
  for (const char* token : {"A", "B", "C"}) emit owner_->OutParticipantSignal(token, token, "");
  emit owner_->ShowVideoWindowSignal(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return testsupport::Exposed(Hub()); }, kWindowWait));
  // A click on B's picture pins B: speaker view, B large.
  ParticipantTile* b = Tile("B");
  ASSERT_TRUE(b);
  b->ShowAvatar(false);
  b->StopLoading();
  // Clicked once the window manager has placed the window and the tiles are laid out: a click
  // at a place Qt has not caught up with lands beside the tile.
  QRect placed;
  QElapsedTimer still;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    const QRect now = GlobalRect(b);
    if (now != placed) {
      placed = now;
      still.start();
    }
    return still.elapsed() >= 300;
  }, kWindowWait));
  const QPoint click = placed.center();
  ASSERT_EQ(display_.Status("xdotool mousemove " + std::to_string(click.x()) + " " +
                            std::to_string(click.y()) + " click 1"),
            0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return Hub()->PinnedToken() == "B"; }, kWindowWait));
  EXPECT_TRUE(Hub()->IsSpeakerView());
  EXPECT_TRUE(IsLarge("B"));
  EXPECT_TRUE(b->IsPinned());
  EXPECT_TRUE(recorder_.Lines().contains("ViewToggleState(true,true)"));
  // Unpinned by the view toggle's way back and forth: speaker view follows the speaker.
  Hub()->ToggleView();
  Hub()->ToggleView();
  ASSERT_TRUE(Hub()->IsSpeakerView());
  EXPECT_TRUE(Hub()->PinnedToken().isEmpty());
  // A speaks and stops before the follow delay has run, then C speaks: only C takes the large
  // tile, after the delay. A's turn is over before the event loop runs again, so no slowness
  // of this machine can stretch it past the delay (a turn timed by the test could).
  QString followed_at_c_election = "none";
  QObject::connect(Hub()->Renderer(), &VideoConferencingRenderer::ActiveSpeakerSignal, Hub(),
                   [&](const QString& token) {
                     if (token == "C") followed_at_c_election = Hub()->FollowedToken();
                   });
  Hub()->Renderer()->UpdateVoiceScore("A", 0.8);
  EXPECT_TRUE(Tile("A")->IsActiveSpeaker());
  Hub()->Renderer()->UpdateVoiceScore("A", 0);
  bool a_followed = false;
  Score("C", 0.8);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    a_followed = a_followed || Hub()->FollowedToken() == "A";
    return Hub()->FollowedToken() == "C";
  }, kWindowWait));
  // Elected, C was not followed at once: the delay ran first.
  EXPECT_NE(followed_at_c_election, "none");
  EXPECT_NE(followed_at_c_election, "C");
  EXPECT_FALSE(a_followed);
  EXPECT_TRUE(IsLarge("C"));
  EXPECT_TRUE(Tile("C")->IsActiveSpeaker());
  EXPECT_FALSE(Tile("A")->IsActiveSpeaker());
  SaveScreen("session-hub-speaker-view");
}

TEST_F(SessionWindowTest, AHiddenSpeakerIsSwappedInNeverOverTheLargeTile) {
  const char* tokens[] = {"A", "B", "C", "D", "E"};
  for (const char* token : tokens) emit owner_->OutParticipantSignal(token, token, "");
  for (int i = 0; i < 5; ++i) Camera(i + 1, "#808080", tokens[i]);
  // Four cameras on screen, E's kept off: E shows its avatar.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return ShowsFrames("A") && ShowsFrames("B") && ShowsFrames("C") && ShowsFrames("D");
  }, kWindowWait));
  EXPECT_TRUE(Tile("E")->IsAvatarMode());
  // A pinned: A is the large tile.
  const QPoint a = GlobalRect(Tile("A")).center();
  ASSERT_EQ(display_.Status("xdotool mousemove " + std::to_string(a.x()) + " " +
                            std::to_string(a.y()) + " click 1"),
            0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return Hub()->PinnedToken() == "A"; }, kWindowWait));
  EXPECT_TRUE(IsLarge("A"));
  // E speaks: 800 ms later its camera comes on screen in place of B's (never spoke, lowest
  // slot), not A's.
  Score("E", 0.8);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ShowsFrames("E"); }, kWindowWait));
  EXPECT_EQ(Hub()->Renderer()->SlotIds(), (std::vector<std::string>{"1", "5", "3", "4"}));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Tile("B")->IsAvatarMode(); }, kWindowWait));
  EXPECT_TRUE(ShowsFrames("A"));
  EXPECT_TRUE(IsLarge("A"));
  EXPECT_TRUE(Tile("E")->IsActiveSpeaker());
}

TEST_F(SessionWindowTest, TheCaptureMarkFollowsTheSetting) {
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "screen_sharing";
  record["configuration_key"] = "exclude_app_from_capture";
  record["configuration_value"] = false;
  ConfigManager::Instance()->ApplySetting(record);
  emit owner_->OutParticipantSignal("A", "Ann", "");
  emit owner_->ShowVideoWindowSignal(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return Hub()->isVisible(); }, kWindowWait));
  EXPECT_NE(Xprop("_NET_WM_NAME").find("Velnor session hub (1 participant)"), std::string::npos);
  EXPECT_EQ(Xprop("_VELNOR_EXCLUDE_FROM_CAPTURE").find("= 1"), std::string::npos)
      << Xprop("_VELNOR_EXCLUDE_FROM_CAPTURE");
  // Shown again with the setting on: marked.
  emit owner_->ShowVideoWindowSignal(false);
  record["configuration_value"] = true;
  ConfigManager::Instance()->ApplySetting(record);
  emit owner_->ShowVideoWindowSignal(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return Hub()->isVisible(); }, kWindowWait));
  EXPECT_NE(Xprop("_VELNOR_EXCLUDE_FROM_CAPTURE").find("= 1"), std::string::npos);
}

TEST_F(SessionWindowTest, TheLocalTileAndAMutedArrival) {
  Hub()->SetParticipantMenuHandlers([](const QString&) { return true; },
                                    [](const QString&, const QPoint&) {});
  emit owner_->OutAudioInputStateSignal("B", "muted");
  emit owner_->OutAudioInputStateSignal("C", "Muted");
  emit owner_->OutParticipantSignal("local", "Me", "me@example.com");
  emit owner_->OutParticipantSignal("B", "Bob", "");
  emit owner_->OutParticipantSignal("C", "Cid", "");
  EXPECT_TRUE(Tile("B")->IsMuted());
  EXPECT_FALSE(Tile("C")->IsMuted());
  QAccessibleInterface* local = QAccessible::queryAccessibleInterface(Tile("local"));
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->text(QAccessible::Name), "Me (you)");
  emit owner_->ShowVideoWindowSignal(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return Hub()->isVisible(); }, kWindowWait));
  // The muted tile's badge lies over its avatar without hiding it.
  EXPECT_TRUE(ProcessEventsUntil(
      [&] {
        return !NearColor(ScreenPixel(GlobalRect(Tile("B")).center()), QColor(0x1e, 0x1f, 0x22));
      },
      kWindowWait));
  // Hovered, a remote tile offers "More"; the local one never does.
  for (const char* token : {"B", "local"}) {
    const QPoint centre = GlobalRect(Tile(token)).center();
    ASSERT_EQ(display_.Status("xdotool mousemove " + std::to_string(centre.x()) + " " +
                              std::to_string(centre.y())),
              0);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return Tile(token)->NameLabel() && Tile(token)->NameLabel()->isVisible(); }, kWindowWait))
        << token;
    EXPECT_EQ(Tile(token)->NameLabel()->text(), std::string(token) == "B" ? "Bob" : "Me (you)");
    QPushButton* more = Tile(token)->MoreButton();
    EXPECT_EQ(more && more->isVisible(), std::string(token) == "B") << token;
  }
}

TEST_F(SessionWindowTest, MinimisingClosesTheHubAndStopsTheFrames) {
  emit owner_->OutParticipantSignal("A", "Ann", "");
  Camera(1, "#ff0000", "A");
  ASSERT_TRUE(ProcessEventsUntil([&] { return ShowsFrames("A"); }, kWindowWait));
  recorder_.Clear();
  ASSERT_EQ(display_.Status("xdotool windowminimize " + std::to_string(Hub()->winId())), 0);
  ASSERT_TRUE(recorder_.WaitFor("OnClosed()", kWindowWait));
  // The frame timer stopped before the signal left: the count no longer moves.
  const std::string before =
      CoreControl(R"({"type":"camera_status","id":1})")["requests"].asString();
  ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(400));
  EXPECT_EQ(CoreControl(R"({"type":"camera_status","id":1})")["requests"].asString(), before);
  EXPECT_FALSE(Hub()->isVisible());
}

TEST_F(SessionWindowTest, TheChatReopensAtTheWidthItWasDraggedTo) {
  chat_ = std::make_unique<QWidget>();
  QWidget& chat = *chat_;
  Hub()->SetChatWidget(&chat);
  Hub()->resize(1100, 600);
  emit owner_->ShowVideoWindowSignal(true);
  // The window at its size first: a later resize would share its change with the chat.
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return Hub()->isVisible() && Hub()->Splitter()->width() == 1100; }, kWindowWait));
  emit owner_->OutSetChatDockOpenSignal(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return chat.isVisible() && chat.width() == 360; }, kWindowWait))
      << chat.width();
  EXPECT_TRUE(recorder_.Lines().contains("ChatToggled(true)"));
  // The handle lies left of the chat: dragged 140 px to the left.
  QSplitterHandle* handle = Hub()->Splitter()->handle(1);
  // The user's drag as the handle receives it.
  const QPoint middle(handle->width() / 2, handle->height() / 2);
  const QPoint pressed = handle->mapToGlobal(middle);  // before the handle moves
  const auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    QMouseEvent event(type, handle->mapFromGlobal(global), global, Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &event);
  };
  send(QEvent::MouseButtonPress, pressed, Qt::LeftButton);
  send(QEvent::MouseMove, pressed - QPoint(70, 0), Qt::LeftButton);
  send(QEvent::MouseMove, pressed - QPoint(140, 0), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, pressed - QPoint(140, 0), Qt::NoButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return chat.width() == 500; }, kWindowWait))
      << chat.width() << " splitter " << Hub()->Splitter()->width() << " handle "
      << handle->geometry().x() << " sizes " << Hub()->Splitter()->sizes()[0] << ","
      << Hub()->Splitter()->sizes()[1];
  emit owner_->OutSetChatDockOpenSignal(false);
  EXPECT_FALSE(chat.isVisible());
  emit owner_->OutSetChatDockOpenSignal(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return chat.isVisible() && chat.width() == 500; }, kWindowWait))
      << chat.width();
  EXPECT_GE(Hub()->TileArea()->width(), 400);
}

}  // namespace

#include "session-window-test.moc"
