/*
 * Shows one presenter's screen in a window of its own and turns the mouse over the picture into
 * JSON input events. Frames set the picture's size and go to a view inside a scroll area, either
 * fitted to the window or at a zoomed original size. Mouse events are filtered off the view,
 * turned into fractions of its size and emitted as signals, with moves throttled. The interaction
 * mode and the restriction together choose the pointer's look, which is worked out again whenever
 * the layout changes.
 */
#include "gui/viewer/screen-share-window.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QWheelEvent>
#include <QWindow>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/indicators.h"
#include "gui/viewer/mouse-button-code.h"
#include "gui/viewer/screen-share-view.h"
#include "gui/viewer/session-bar-frame.h"
#include "gui/viewer/share-paused-overlay.h"
#include "gui/viewer/window-stacking.h"

namespace {

constexpr int kSpinnerSide = 48;

// The mode a window starts in, until SetInteractionMode replaces it.
Json::Value ControlMode() {
  Json::Value mode(Json::objectValue);
  mode["type"] = "control";
  return mode;
}

}  // namespace

ScreenShareWindow::ScreenShareWindow(const QString& presenter_name, QWidget* parent)
    : QWidget(parent, Qt::Window), interactionMode_(ControlMode()) {
  VLOG(kLogVerbose) << "ScreenShareWindow: create";
  QPalette black = palette();
  // Set for each colour group, so the surround stays black when the window is inactive or
  // disabled.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    black.setColor(group, QPalette::Window, Qt::black);
  }
  setPalette(black);
  setAutoFillBackground(true);

  view_ = new ScreenShareView();
  // Without tracking, Qt reports moves only while a button is held.
  view_->setMouseTracking(true);
  view_->installEventFilter(this);

  scrollArea_ = new QScrollArea(this);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setAlignment(Qt::AlignCenter);
  scrollArea_->setWidgetResizable(false);
  scrollArea_->setPalette(black);
  scrollArea_->viewport()->setPalette(black);
  scrollArea_->viewport()->setAutoFillBackground(true);
  // The scroll area takes ownership of the view, which was created without a parent.
  scrollArea_->setWidget(view_);
  scrollArea_->lower();

  // A child of the view, so it scrolls along with the picture.
  overlay_ = new CursorOverlay(view_);

  spinner_ = new SpinnerWidget(this);
  spinner_->setFixedSize(kSpinnerSide, kSpinnerSide);
  pausedOverlay_ = new SharePausedOverlay(this);

  moveTimer_.setSingleShot(true);
  moveTimer_.setInterval(kMoveIntervalMs);
  connect(&moveTimer_, &QTimer::timeout, this, &ScreenShareWindow::SendPendingMove);
  aboveOthersTimer_.setSingleShot(true);
  aboveOthersTimer_.setInterval(kAboveOthersMs);
  // Ends the short time above other windows that BringToFront starts.
  connect(&aboveOthersTimer_, &QTimer::timeout, this,
          [this] { SetWindowKeptAbove(winId(), false); });

  setWindowIcon(QIcon(":/icons/logo"));
  resize(960, 540);
  SetTitle(presenter_name);
  ShowSpinner();
}

ScreenShareWindow::~ScreenShareWindow() { VLOG(kLogVerbose) << "ScreenShareWindow: destroy"; }

void ScreenShareWindow::SetClock(Clock clock) { clock_ = std::move(clock); }

// Milliseconds from a monotonic clock that starts at its first use and is shared by these windows.
// Only differences between two readings mean anything; a clock set by SetClock takes its place.
qint64 ScreenShareWindow::Now() const {
  if (clock_) return clock_();
  static QElapsedTimer process;
  if (!process.isValid()) process.start();
  return process.elapsed();
}

// The first frame ends the spinner. The layout is recalculated only when the size differs, and
// before the pixels are handed over, so the view already has its new size.
void ScreenShareWindow::UpdateFrame(uint32_t width, uint32_t height, const uchar* pixels) {
  if (spinner_->isVisible()) {
    spinner_->Stop();
    spinner_->hide();
  }
  if (width != frameWidth_ || height != frameHeight_) {
    frameWidth_ = width;
    frameHeight_ = height;
    UpdateLayout();
  }
  view_->UpdateFrame(width, height, pixels);
}

// An empty name gives the general title but leaves the last known name in place, which the paused
// overlay still shows.
void ScreenShareWindow::SetTitle(const QString& name) {
  if (!name.isEmpty()) presenterName_ = name;
  const QString title = name.isEmpty() ? tr("Shared screen") : tr("%1's screen").arg(name);
  if (windowTitle() != title) setWindowTitle(title);
}

void ScreenShareWindow::ShowSpinner() {
  spinner_->show();
  spinner_->raise();
  spinner_->Start();
  CentreSpinner();
}

// In a window of 960x540 the 48-pixel spinner goes to 456, 246.
void ScreenShareWindow::CentreSpinner() {
  spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

// Ordinary shapes and drawing tools are kept apart, so that switching modes brings back the right
// one without a new message. No picture clears the shape alone; the tool stays.
void ScreenShareWindow::SetCursorShape(const std::optional<PointerLook>& picture) {
  if (!picture) {
    shapeCursor_.reset();
  } else if (picture->tool.isEmpty()) {
    shapeCursor_ = picture;
  } else {
    toolCursor_ = picture;
  }
  UpdateCursor();
}

void ScreenShareWindow::SetCursors(const std::vector<RemoteCursor>& cursors,
                                   const QString& display_mode, double reference_width) {
  overlay_->SetNamesMode(display_mode);
  overlay_->SetRemoteWidth(reference_width);
  overlay_->SetCursors(cursors);
}

void ScreenShareWindow::SetSpotlights(const std::vector<RemoteSpotlight>& spotlights) {
  overlay_->AddSpotlights(spotlights);
}

void ScreenShareWindow::SetDrawing(const std::vector<DrawingPoint>& drawing, bool fades) {
  overlay_->SetDrawing(drawing, fades);
}

void ScreenShareWindow::BringToFront() {
  // Clears just the minimized bit, so a maximized or full-screen window comes back as it was.
  if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  RequestWindowActivation(winId());
  // Above everything for a moment, then an ordinary window again.
  if (SetWindowKeptAbove(winId(), true)) aboveOthersTimer_.start();
}

void ScreenShareWindow::CloseSilently() {
  // Set before close(), because closeEvent reads it during that call.
  closedByProgram_ = true;
  close();
}

void ScreenShareWindow::ToggleFullscreen() {
  if (isFullScreen()) {
    showNormal();
  } else {
    showFullScreen();
  }
}

// Leaves the window's own size alone; just the picture is fitted again.
void ScreenShareWindow::ScaleToFit() {
  originalSize_ = false;
  UpdateLayout();
}

// Sizes in Qt's logical pixels: at zoom 100 one frame pixel covers one device pixel. A width of
// 1920 gives 960 on a display with ratio 2, and 2880 at zoom 150 with ratio 1.
QSize ScreenShareWindow::OriginalSize() const {
  const double ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
  const auto side = [&](uint32_t frame) {
    const uint32_t product = frame * static_cast<uint32_t>(zoom_);
    return static_cast<int>(std::lround(product / 100.0 / ratio));
  };
  return QSize(side(frameWidth_), side(frameHeight_));
}

// The zoom is remembered even when the window is not resized, which is the case in full screen and
// before the first frame; the layout then uses it later.
void ScreenShareWindow::ShowOriginalSize(unsigned int zoom) {
  zoom_ = static_cast<int>(zoom);
  originalSize_ = true;
  QScreen* shownOn = screen();
  if (!isFullScreen() && frameWidth_ != 0 && shownOn) {
    QSize size = OriginalSize();
    const QSize available = shownOn->availableGeometry().size();
    // If either side reaches the available area, both sides become 16/18 of that area: 1920x1080
    // gives 1707x960, and the picture is scrolled.
    if (size.width() >= available.width() || size.height() >= available.height()) {
      const auto side = [](int length) {
        return static_cast<int>(std::lround(std::lround(length * 16.0) / 18.0));
      };
      size = QSize(side(available.width()), side(available.height()));
    }
    resize(size);
  }
  // Needed besides the resize, which brings no resize event when the size stays the same although
  // the zoom or the scroll bars changed.
  UpdateLayout();
}

void ScreenShareWindow::SetInteractionMode(const Json::Value& mode) {
  interactionMode_ = mode;
  UpdateCursor();
}

void ScreenShareWindow::AskQuality(const QString& quality) { emit QualityAskedSignal(quality); }

void ScreenShareWindow::ShowQuality(const QString& quality) { emit QualityShownSignal(quality); }

// Only an explicit false in "source_available" pauses the share; a missing member or another type
// counts as available.
void ScreenShareWindow::SetRestriction(const Json::Value& restriction) {
  restriction_ = restriction;
  UpdateCursor();
  const Json::Value& available =
      restriction.isObject() ? restriction["source_available"] : Json::Value::nullSingleton();
  const bool paused = available.isBool() ? !available.asBool() : false;
  pausedOverlay_->SetPaused(paused, presenterName_);
  // The overlay raises itself; a docked bar stays above it, usable while the share is paused.
  if (paused) {
    for (SessionBarFrame* frame : findChildren<SessionBarFrame*>(Qt::FindDirectChildrenOnly)) {
      frame->raise();
    }
  }
  // Emitted last, so listeners find the pointer and the overlay already up to date.
  emit RestrictionChangedSignal(restriction);
}

// Gives the view its size. Fitted, a 1920x1080 frame in a 960x600 window becomes 960x540 and is
// centred with black above and below. Before the first frame the view fills the window.
void ScreenShareWindow::UpdateLayout() {
  scrollArea_->setGeometry(rect());
  // A fitted picture never needs scroll bars, and switching them off keeps them from taking room
  // from it.
  const Qt::ScrollBarPolicy policy = originalSize_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  scrollArea_->setHorizontalScrollBarPolicy(policy);
  scrollArea_->setVerticalScrollBarPolicy(policy);
  QSize size = this->size();
  if (frameWidth_ != 0 && frameHeight_ != 0) {
    if (originalSize_) {
      size = OriginalSize();
    } else {
      // The frame's sides are unsigned and are capped before the conversion to int, which could
      // otherwise turn negative.
      size = QSize(static_cast<int>(std::min<uint32_t>(frameWidth_, INT_MAX)),
                   static_cast<int>(std::min<uint32_t>(frameHeight_, INT_MAX)))
                 .scaled(this->size(), Qt::KeepAspectRatio);
    }
  }
  view_->resize(size);
  // The drawing tool's pointer is made for the view's width, so a new size needs a new pointer.
  UpdateCursor();
}

// Either the interaction mode or the restriction can bring in spotlight or drawing, and spotlight
// wins over both pictures. While drawing without a known tool the ordinary pointer is shown, not
// the presenter's shape.
void ScreenShareWindow::UpdateCursor() {
  const std::string type = JsonMembers(interactionMode_).String("type", "control");
  const std::string mode = JsonMembers(restriction_).String("mode", "control");
  const bool spotlight = type == "spotlight" || mode == "spotlight";
  const bool drawing = type == "draw" || mode == "draw";
  const std::optional<PointerLook>& chosen = drawing ? toolCursor_ : shapeCursor_;
  if (spotlight || !chosen) {
    view_->unsetCursor();
    return;
  }
  view_->setCursor(CursorImages::DrawToolCursor(*chosen, view_->width(), view_->devicePixelRatioF()));
}

void ScreenShareWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) emit ActiveChangedSignal(isActiveWindow());
}

// Closing by CloseSilently sends no signal, so the listener can tell the user's own closing from
// the program's.
void ScreenShareWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (!closedByProgram_) emit ClosedByUserSignal();
}

void ScreenShareWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateLayout();
  CentreSpinner();
}

// Done at each show, for the native window that winId() names at that time.
void ScreenShareWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ExcludeWindowFromCapture(winId());
}

// The listed events end here, even those that send nothing. The wheel over the picture therefore
// becomes input for the presenter instead of scrolling the area.
bool ScreenShareWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
      case QEvent::Wheel:
        HandleMouse(event);
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Fractions of the view hold at any zoom: x 480 on a view 960 wide is 0.5. A drag that leaves the
// view is clamped, so -20 becomes 0, and a side of zero length counts as 1 to avoid dividing by
// zero.
Json::Value ScreenShareWindow::Position(const QPointF& position) const {
  const auto fraction = [](double at, int length) {
    const float size = length > 0 ? static_cast<float>(length) : 1.0f;
    return std::clamp(static_cast<float>(at) / size, 0.0f, 1.0f);
  };
  Json::Value event(Json::objectValue);
  event["x"] = fraction(position.x(), view_->width());
  event["y"] = fraction(position.y(), view_->height());
  return event;
}

void ScreenShareWindow::HandleMouse(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press. Treated as a press, it gives the
    // second release its matching "mousedown".
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const int button = MouseButtonCode(mouse->button());
      // A button without a code is not sent.
      if (button == 0) return;
      Json::Value input = Position(mouse->position());
      input["type"] = event->type() == QEvent::MouseButtonRelease ? "mouseup" : "mousedown";
      input["btn"] = button;
      emit MouseInputSignal(input);
      return;
    }
    case QEvent::MouseMove: {
      Json::Value input = Position(static_cast<QMouseEvent*>(event)->position());
      input["type"] = "mousemove";
      ThrottleMove(input);
      return;
    }
    case QEvent::Wheel: {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      const QPoint pixels = wheel->pixelDelta();
      // Touchpads may give exact pixels, which are preferred; otherwise the wheel's angle is used.
      // One ordinary notch gives delta_x 0, delta_y 120 and wheel 120.
      const QPoint delta = (pixels.x() != 0 || pixels.y() != 0) ? pixels : wheel->angleDelta();
      Json::Value input = Position(wheel->position());
      input["type"] = "mousewheel";
      input["delta_x"] = delta.x();
      input["delta_y"] = delta.y();
      input["wheel"] = delta.x() + delta.y();
      emit MouseInputSignal(input);
      return;
    }
    default:
      return;
  }
}

// Sends a move at once if the interval has passed, otherwise holds the newest one for the timer.
// With an interval of 20 ms, moves at 0, 5 and 12 ms send the first at once and the third at about
// 25; the second is replaced.
void ScreenShareWindow::ThrottleMove(const Json::Value& move) {
  const qint64 now = Now();
  if (lastMoveTime_ && now - *lastMoveTime_ < kMoveIntervalMs) {
    pendingMove_ = move;
    // A running timer is not restarted, so further moves cannot put off the held one.
    if (!moveTimer_.isActive()) moveTimer_.start();
    return;
  }
  // The held move is older than this one; sent afterwards, it would set the pointer back.
  moveTimer_.stop();
  lastMoveTime_ = now;
  emit MouseInputSignal(move);
}

void ScreenShareWindow::SendPendingMove() {
  // The held move counts as sent now, so the next one is throttled from this moment.
  lastMoveTime_ = Now();
  emit MouseInputSignal(pendingMove_);
}
