// A participant's tile on a display of its own: its states, badges, hover and clicks through
// xdotool, and when its avatar is built anew.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QWindow>
#include <QPushButton>

#include "gui/app/presence-state.h"
#include "camera-test-support.h"
#include "gui/session/participant-tile.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/opengl-renderer.h"
#include "gui/toolkit/tintable-icon.h"
#include "support/private-display.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"

namespace {

using testsupport::ProcessEventsUntil;

constexpr auto kWait = std::chrono::seconds(15);

class ParticipantTileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::StartOwnDisplay(display_);
    if (IsSkipped() || HasFatalFailure()) return;
    sessiontest::App();
    window_ = std::make_unique<QWidget>();
    window_->resize(400, 300);
    tile_ = new ParticipantTile(&presence_, window_.get());
    tile_->Initialize(QSize(240, 180), QString(), "Ann");
    tile_->SetSessionToken("A");
    tile_->move(10, 10);
    recorder_.RecordEverySignal(tile_);
    window_->show();
    // Mapped and placed by the window manager before any pointer position is computed.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
          return testsupport::Exposed(window_.get()) &&
                 QApplication::widgetAt(tile_->mapToGlobal(tile_->rect().center())) != nullptr;
        },
        kWait));
  }

  bool Xdo(const std::string& arguments) {
    return display_.Status("xdotool " + arguments) == 0;
  }
  // Moves the pointer over the tile's picture (or away) and waits for the hover to show.
  void Hover(bool over) {
    const QPoint at = over ? tile_->mapToGlobal(tile_->rect().center())
                           : window_->mapToGlobal(QPoint(395, 295));
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y())));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Shown(tile_->NameLabel()) == over; }, kWait))
        << "at " << at.x() << "," << at.y() << " under "
        << (QApplication::widgetAt(at) ? QApplication::widgetAt(at)->metaObject()->className()
                                       : "nothing")
        << " pointer " << display_.Run("xdotool getmouselocation");
  }
  static bool Shown(const QWidget* widget) { return widget && widget->isVisible(); }
  // The content's corners where the badges sit, in its own coordinates.
  QRect PinCorner() const { return QRect(Content().width() - 5 - 24, 5, 24, 24); }
  QRect SpeakingCorner() const { return QRect(5, 5, 24, 24); }
  QRect MicOffCorner(bool beside_more) const {
    const int right = beside_more ? Content().width() - 24 - 9 : Content().width() - 5;
    return QRect(right - 24, Content().height() - 5 - 24, 24, 24);
  }
  QSize Content() const { return tile_->ContentRect().size(); }
  // What the screen shows at `area` of the tile's content, once the window has painted.
  QImage OnScreen(const QRect& area) {
    window_->repaint();
    return testsupport::ScreenShot(
        QRect(tile_->mapToGlobal(tile_->ContentRect().topLeft() + area.topLeft()), area.size()));
  }
  // The picture a 24 px badge label with the tile's badge sheet draws over the tile's colour:
  // what the screen must show where that badge shows.
  static QImage BadgeLabel(const QString& icon) {
    QImage expected(24, 24, QImage::Format_RGB32);
    expected.fill(QColor(0x1e, 0x1f, 0x22));
    QLabel badge;
    badge.setObjectName("tile_badge");
    badge.setStyleSheet(
        "QLabel#tile_badge { border-radius: 12px; background-color: rgba(46, 56, 61, 0.55); }");
    badge.setFixedSize(24, 24);
    badge.setPixmap(
        TintableIcon(icon, QSize(16, 16)).ToIcon(Qt::white).pixmap(QSize(16, 16)));
    badge.setAlignment(Qt::AlignCenter);
    badge.render(&expected, QPoint(), QRegion(), QWidget::DrawChildren);
    return expected;
  }
  // Whether `area` shows `badge` (within rounding of the blend), or else only the tile's colour.
  enum class Shows { kBadge, kNothing, kOther };
  Shows At(const QRect& area, const QString& badge) {
    const QImage seen = OnScreen(area).convertToFormat(QImage::Format_RGB32);
    const QImage expected = BadgeLabel(badge);
    bool plain = true, same = true;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) {
        const QColor a = seen.pixelColor(x, y), b = expected.pixelColor(x, y);
        plain = plain && a == QColor(0x1e, 0x1f, 0x22);
        same = same && std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
      }
    }
    return same ? Shows::kBadge : plain ? Shows::kNothing : Shows::kOther;
  }
  // What an AvatarWidget of the tile's content size, made and sized by `steps`, draws over the
  // tile's colour: what the screen must show in the content while the tile shows its avatar.
  static QImage AvatarWidgetDraws(const QSize& made_at,
                                  const std::function<void(AvatarWidget&)>& steps) {
    AvatarWidget avatar(made_at, false);
    avatar.SetCornerRadius(10);
    steps(avatar);
    QImage expected(avatar.size(), QImage::Format_RGB32);
    expected.fill(QColor(0x1e, 0x1f, 0x22));
    avatar.render(&expected, QPoint(), QRegion(), QWidget::DrawChildren);
    return expected;
  }
  // How many of the content's pixels on screen differ from `expected` (at the content's corner).
  int Differing(const QImage& expected) {
    const QImage seen =
        OnScreen(QRect(QPoint(), expected.size())).convertToFormat(QImage::Format_RGB32);
    if (seen.size() != expected.size()) return expected.width() * expected.height();
    int differing = 0;
    for (int y = 0; y < seen.height(); ++y) {
      for (int x = 0; x < seen.width(); ++x) differing += seen.pixel(x, y) != expected.pixel(x, y);
    }
    return differing;
  }
  int Count(const QString& name) {
    QCoreApplication::processEvents();
    int count = 0;
    for (const auto& signal : recorder_.Signals()) count += signal.name == name;
    return count;
  }

  testsupport::PrivateDisplay display_;
  PresenceState presence_;
  std::unique_ptr<QWidget> window_;
  ParticipantTile* tile_ = nullptr;
  testsupport::SignalRecorder recorder_;
};

TEST_F(ParticipantTileTest, LoadingAvatarAndVideoStates) {
  // Built loading with the spinner turning; the OpenGL view is made by the first frame.
  EXPECT_TRUE(tile_->IsLoading());
  EXPECT_FALSE(tile_->IsAvatarMode());
  EXPECT_EQ(tile_->VideoView(), nullptr);
  const std::vector<uchar> frame(size_t{ParticipantTile::kFrameWidth} * ParticipantTile::kFrameHeight * 4, 0);
  std::thread([&] { tile_->UpdateFrame(frame.data()); }).join();
  ASSERT_TRUE(ProcessEventsUntil([&] { return tile_->VideoView() != nullptr; }, kWait));
  EXPECT_EQ(tile_->VideoView()->parentWidget(), tile_);
  EXPECT_EQ(tile_->VideoView()->geometry(), tile_->ContentRect());
  EXPECT_TRUE(tile_->Spinner()->isVisible());
  EXPECT_EQ(tile_->ContentRect(), QRect(6, 4, 228, 171));
  tile_->StopLoading();
  EXPECT_FALSE(tile_->IsLoading());
  EXPECT_FALSE(tile_->Spinner()->isVisible());
  // The avatar takes the view's place; the view has no parent while detached. The tile draws
  // it as the avatar widget draws it.
  const auto ann = [](AvatarWidget& avatar) {
    avatar.SetUser("ann@example.com", "Ann", Qt::transparent, true);
  };
  const QImage ann_avatar = AvatarWidgetDraws(QSize(228, 171), ann);
  ASSERT_NE(ann_avatar.pixelColor(114, 85), QColor(0x1e, 0x1f, 0x22));
  tile_->SetAvatarUser("ann@example.com", "Ann");
  Hover(false);
  tile_->ShowAvatar(true);
  EXPECT_TRUE(tile_->IsAvatarMode());
  EXPECT_EQ(tile_->VideoView()->parentWidget(), nullptr);
  // The view has made the window an OpenGL surface: the screen follows a frame later.
  EXPECT_TRUE(ProcessEventsUntil([&] { return Differing(ann_avatar) == 0; }, kWait));
  // The camera again: the view covers the content and the avatar is no longer drawn under it.
  tile_->ShowAvatar(false);
  EXPECT_EQ(tile_->VideoView()->parentWidget(), tile_);
  EXPECT_EQ(tile_->VideoView()->geometry(), tile_->ContentRect());
  EXPECT_TRUE(tile_->VideoView()->isVisible());
  tile_->VideoView()->hide();
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return OnScreen(QRect(114, 85, 1, 1)).pixelColor(0, 0) == QColor(0x1e, 0x1f, 0x22); },
      kWait));
  tile_->VideoView()->show();
  // The same size again changes nothing: the avatar shown next is the one drawn before.
  tile_->SetTileSize(QSize(240, 180));
  tile_->ShowAvatar(true);
  EXPECT_TRUE(ProcessEventsUntil([&] { return Differing(ann_avatar) == 0; }, kWait));
}

TEST_F(ParticipantTileTest, TheAvatarIsDrawnAnewFromFourPixels) {
  const auto nobody = [](AvatarWidget& avatar) {
    avatar.SetUser(QString(), QString(), Qt::transparent, true);
  };
  Hover(false);
  tile_->ShowAvatar(true);
  EXPECT_EQ(Differing(AvatarWidgetDraws(QSize(228, 171), nobody)), 0);
  // 240 x 180 -> content 228 x 171; 243 -> 231 (3 px): only the picture in hand, taken to the
  // new size as an avatar widget takes a size, and not drawn anew once the size settles.
  tile_->SetTileSize(QSize(243, 180));
  const QImage resized = AvatarWidgetDraws(QSize(228, 171), [&](AvatarWidget& avatar) {
    nobody(avatar);
    avatar.SetAvatarSize(QSize(231, 171));
  });
  EXPECT_EQ(Differing(resized), 0);
  ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(Differing(resized), 0);
  // 244 -> 232 (4 px from the size it was drawn at): at once the picture shown, stretched; a
  // picture fetched at the new size once the size stays put, as a widget made at that size
  // draws it.
  tile_->SetTileSize(QSize(244, 180));
  const QImage stretched = AvatarWidgetDraws(QSize(228, 171), [&](AvatarWidget& avatar) {
    nobody(avatar);
    avatar.SetAvatarSize(QSize(231, 171));
    avatar.StretchUntilRedrawn(QSize(232, 171));
  });
  EXPECT_EQ(Differing(stretched), 0);
  const QImage made = AvatarWidgetDraws(QSize(232, 171), nobody);
  ASSERT_NE(made, stretched);
  EXPECT_TRUE(ProcessEventsUntil([&] { return Differing(made) == 0; }, kWait));
  // No content, no avatar; the avatar comes with the content.
  tile_->ShowAvatar(false);
  auto* empty = new ParticipantTile(&presence_, window_.get());
  empty->Initialize(QSize(0, 0), QString(), "Nobody");
  empty->SetAvatarUser(QString(), "Nobody");
  empty->ShowAvatar(true);
  empty->show();
  window_->repaint();
  empty->SetTileGeometry(QRect(300, 200, 40, 40));
  window_->repaint();
  const QColor centre = testsupport::ScreenShot(QRect(empty->mapToGlobal(QPoint(20, 20)), QSize(1, 1)))
                            .pixelColor(0, 0);
  EXPECT_NE(centre, QColor(0x1e, 0x1f, 0x22));
}

// The painter's complaints logged while `step` runs (one for each paint into an empty image).
std::vector<std::string> PainterMessages(const std::function<void()>& step) {
  static std::vector<std::string>* seen = nullptr;
  std::vector<std::string> messages;
  seen = &messages;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.startsWith(QLatin1String("QPainter"))) seen->push_back(text.toStdString());
      });
  step();
  qInstallMessageHandler(previous);
  seen = nullptr;
  return messages;
}

// Hundreds of tiles in a hub squeeze each to a line of no height: the avatar drawn a few pixels
// larger is not painted into an image of no size; grown again, the tile draws it anew.
TEST_F(ParticipantTileTest, ATileSqueezedToNoHeightPaintsNoAvatar) {
  const auto nobody = [](AvatarWidget& avatar) {
    avatar.SetUser(QString(), QString(), Qt::transparent, true);
  };
  Hover(false);
  tile_->SetTileSize(QSize(4, 3));  // content 4 x 3
  tile_->ShowAvatar(true);
  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return Differing(AvatarWidgetDraws(QSize(4, 3), nobody)) == 0; }, kWait));
  const std::vector<std::string> messages = PainterMessages([&] {
    // Content 1 x 0: within the step under which the picture in hand is only resized.
    tile_->SetTileSize(QSize(1, 0));
    window_->repaint();
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    window_->repaint();
  });
  EXPECT_TRUE(messages.empty()) << messages.size() << " times: " << messages.front();
  EXPECT_EQ(tile_->ContentRect().size(), QSize(1, 0));
  tile_->SetTileSize(QSize(240, 180));
  EXPECT_TRUE(ProcessEventsUntil(
      [&] { return Differing(AvatarWidgetDraws(QSize(228, 171), nobody)) == 0; }, kWait));
}

// The local user's tile, named "local" by the core, takes the name from the presence state (no
// presence widget in this process); the local session token adds " (you)".
TEST_F(ParticipantTileTest, TheLocalTileIsNamedByThePresenceState) {
  Json::Value user(Json::objectValue);
  user["email"] = "me@example.com";
  user["username"] = "Maya Lin";
  presence_.InConnectionStatus("user_data", user);
  auto* local = new ParticipantTile(&presence_, window_.get());
  local->Initialize(QSize(240, 180), QString(), "local");
  local->SetSessionToken("local");
  const auto name = [](QWidget* tile) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(tile);
    return accessible ? accessible->text(QAccessible::Name) : QString();
  };
  EXPECT_EQ(name(local), "Maya Lin (you)");
  presence_.InChangeUsernameProfileOk("Maya");
  local->SetUsername("local");
  EXPECT_EQ(name(local), "Maya (you)");
  tile_->SetUsername("local");
  EXPECT_EQ(name(tile_), "Maya");
  // The name shown on hover is the same.
  Hover(true);
  EXPECT_EQ(tile_->NameLabel()->text(), "Maya");
}

TEST_F(ParticipantTileTest, Badges) {
  const QString mic_off = ":/calls/mic_off_outline", speaking = ":/calls/speaker_wave";
  // On screen as the badge label draws it: the mic-off badge in the bottom-right corner, the
  // speaking badge top left. A positive score while muted shows no speaking badge; unmuting
  // waits for the next score.
  EXPECT_EQ(At(MicOffCorner(false), mic_off), Shows::kNothing);
  tile_->SetMuted(true);
  EXPECT_EQ(At(MicOffCorner(false), mic_off), Shows::kBadge);
  tile_->SetVoiceScore(0.5);
  EXPECT_EQ(At(SpeakingCorner(), speaking), Shows::kNothing);
  tile_->SetMuted(false);
  EXPECT_EQ(At(MicOffCorner(false), mic_off), Shows::kNothing);
  EXPECT_EQ(At(SpeakingCorner(), speaking), Shows::kNothing);
  tile_->SetVoiceScore(0.5);
  EXPECT_EQ(At(SpeakingCorner(), speaking), Shows::kBadge);
  tile_->SetMuted(true);
  EXPECT_EQ(At(SpeakingCorner(), speaking), Shows::kNothing);
  EXPECT_EQ(At(MicOffCorner(false), mic_off), Shows::kBadge);
  tile_->SetVoiceScore(0);
  // Resized, the badge keeps its corner.
  tile_->SetTileSize(QSize(300, 200));
  EXPECT_EQ(At(MicOffCorner(false), mic_off), Shows::kBadge);
  // The ring follows the speaker flag.
  EXPECT_FALSE(Shown(tile_->RingLabel()));
  tile_->SetActiveSpeaker(true);
  EXPECT_TRUE(Shown(tile_->RingLabel()));
  tile_->SetActiveSpeaker(true);
  EXPECT_TRUE(Shown(tile_->RingLabel()));
  tile_->SetActiveSpeaker(false);
  EXPECT_FALSE(Shown(tile_->RingLabel()));
  EXPECT_EQ(At(PinCorner(), ":/calls/pin_outline"), Shows::kNothing);
}

TEST_F(ParticipantTileTest, HoverAndClicks) {
  // While loading: the name, no outline pin, no "More" without a callable; a click pins nothing.
  const QString pin = ":/calls/pin_outline", pinned = ":/calls/pin_solid",
                mic_off = ":/calls/mic_off_outline";
  Hover(true);
  EXPECT_EQ(At(PinCorner(), pin), Shows::kNothing);
  EXPECT_FALSE(Shown(tile_->MoreButton()));
  ASSERT_TRUE(Xdo("click 1"));
  Hover(false);  // the click has been handled by now
  EXPECT_EQ(Count("PinCameraSignal"), 0);
  tile_->StopLoading();
  // Loaded, with a menu: the outline pin and "More", which pushes the mic-off badge left.
  tile_->SetMuted(true);
  tile_->SetMenuAvailability([] { return true; });
  Hover(true);
  EXPECT_EQ(At(PinCorner(), pin), Shows::kBadge);
  EXPECT_TRUE(Shown(tile_->MoreButton()));
  const QSize content = tile_->ContentRect().size();
  EXPECT_EQ(tile_->MoreButton()->geometry().topLeft(),
            tile_->ContentRect().topLeft() +
                QPoint(content.width() - 5 - 24, content.height() - 5 - 24));
  EXPECT_EQ(At(MicOffCorner(true), mic_off), Shows::kBadge);
  // One left click pins; the right button never does.
  ASSERT_TRUE(Xdo("click 3"));
  Hover(false);
  EXPECT_EQ(Count("PinCameraSignal"), 0);
  Hover(true);
  ASSERT_TRUE(Xdo("click 1"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Count("PinCameraSignal") == 1; }, kWait));
  EXPECT_EQ(Count("PinCameraSignal"), 1);
  // The tile's colour around the picture is no part of it: the pointer there, come from the
  // picture or from outside, hovers nothing and a click there pins nothing.
  const QPoint margin = tile_->mapToGlobal(QPoint(2, tile_->height() / 2));
  for (const bool from_picture : {true, false}) {
    SCOPED_TRACE(from_picture ? "from the picture" : "from outside");
    Hover(from_picture);
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(margin.x()) + " " + std::to_string(margin.y())));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return QApplication::widgetAt(margin) == tile_ && !Shown(tile_->NameLabel()); },
        kWait));
    EXPECT_FALSE(Shown(tile_->MoreButton()));
    ASSERT_TRUE(Xdo("click 1"));
    Hover(true);  // the click has been handled by now
    EXPECT_EQ(Count("PinCameraSignal"), 1);
  }
  // "More" asks for the menu 4 px below its bottom-right corner.
  const QPoint more = tile_->MoreButton()->mapToGlobal(tile_->MoreButton()->rect().center());
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(more.x()) + " " + std::to_string(more.y()) +
                  " click 1"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return Count("MenuRequestedSignal") == 1; }, kWait));
  const QPoint expected = tile_->MoreButton()->mapToGlobal(QPoint(24, 28));
  EXPECT_EQ(recorder_.Signals().back().arguments[0].toPoint(), expected);
  // A pinned tile keeps its solid pin when the pointer leaves.
  tile_->MarkPinned();
  Hover(false);
  EXPECT_EQ(At(PinCorner(), pinned), Shows::kBadge);
  EXPECT_FALSE(Shown(tile_->MoreButton()));
  EXPECT_EQ(At(MicOffCorner(false), mic_off), Shows::kBadge);
  tile_->MarkUnpinned();
  EXPECT_EQ(At(PinCorner(), pin), Shows::kNothing);
  // A callable that says no offers no "More".
  tile_->SetMenuAvailability([] { return false; });
  Hover(true);
  EXPECT_FALSE(Shown(tile_->MoreButton()));
  EXPECT_EQ(At(MicOffCorner(false), mic_off), Shows::kBadge);
}

// A 640 x 480 camera frame of one colour, as the tile takes it (blue, green, red, alpha).
std::vector<uchar> CameraFrame(const QColor& colour) {
  std::vector<uchar> bytes;
  bytes.reserve(size_t{ParticipantTile::kFrameWidth} * ParticipantTile::kFrameHeight * 4);
  for (int i = 0; i < ParticipantTile::kFrameWidth * ParticipantTile::kFrameHeight; ++i) {
    bytes.insert(bytes.end(), {uchar(colour.blue()), uchar(colour.green()), uchar(colour.red()), 255});
  }
  return bytes;
}

// A camera that goes (the avatar takes its place) and a camera that comes later: the view shows
// nothing of the gone camera's pictures, neither the one shown nor one handed in but not yet
// painted, whether that came from this thread or from a frame thread.
TEST_F(ParticipantTileTest, ACameraThatComesLaterNeverShowsTheGoneCamerasPicture) {
  const auto centre = [&] {
    if (!tile_->VideoView()) return QColor();
    const QImage view = tile_->VideoView()->grabFramebuffer();
    return view.isNull() ? QColor() : view.pixelColor(view.width() / 2, view.height() / 2);
  };
  const auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
  };
  const auto red = CameraFrame(Qt::red), green = CameraFrame(Qt::green),
             blue = CameraFrame(Qt::blue);
  tile_->StopLoading();
  for (const bool fromFrameThread : {false, true}) {
    SCOPED_TRACE(fromFrameThread ? "from a frame thread" : "from this thread");
    tile_->ShowAvatar(false);
    tile_->UpdateFrame(red.data());
    ASSERT_TRUE(ProcessEventsUntil([&] { return near(centre(), Qt::red); }, kWait));
    if (fromFrameThread) {
      std::thread([&] { tile_->UpdateFrame(green.data()); }).join();
    } else {
      tile_->UpdateFrame(green.data());
    }
    tile_->ShowAvatar(true);
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    tile_->ShowAvatar(false);
    QColor seen;
    ProcessEventsUntil(
        [&] {
          seen = centre();
          EXPECT_FALSE(near(seen, Qt::red) || near(seen, Qt::green)) << seen.name().toStdString();
          return false;
        },
        std::chrono::milliseconds(300));
    EXPECT_TRUE(near(seen, Qt::black)) << seen.name().toStdString();
    tile_->UpdateFrame(blue.data());
    EXPECT_TRUE(ProcessEventsUntil([&] { return near(centre(), Qt::blue); }, kWait));
  }
}

}  // namespace
