/*
 * Shows the remote screen: frames are handed over by signal to the GUI thread, where they are
 * accepted or refused, laid out and painted straight from their buffer. PushFrame merges the
 * changed rows, OnFrameUpdate chooses between the new picture, the old one and black, and
 * paintEvent draws the result. frameMutex_ guards the state these steps share; it is not
 * recursive, and a signal emitted on the GUI thread runs its slots at once, so signals are emitted
 * with it released. No picture is taken before the first show has set up the black area.
 */
#include "gui/viewer/native-client-widget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include "common/foundation/log-message.h"
#include "gui/viewer/native-client-input-observer.h"
#include "gui/viewer/picture-placement.h"

namespace {

constexpr int kBlackSide = 4;
// INT_MAX as the last row marks the whole picture whatever its height. It survives Union, where
// the larger end wins.
constexpr NativeClientWidget::ChangedRows kAllRows{0, INT_MAX};

// The smallest single span holding both: rows 10 to 20 and 50 to 60 become 10 to 60, so the rows
// between are repainted too. A span whose first row is above its last counts as empty.
NativeClientWidget::ChangedRows Union(NativeClientWidget::ChangedRows a,
                                      NativeClientWidget::ChangedRows b) {
  if (a.first > a.last) return b;
  if (b.first > b.last) return a;
  return {std::min(a.first, b.first), std::max(a.last, b.last)};
}

}  // namespace

// The observer is made stopped; showing the view or attaching an input source starts it.
NativeClientWidget::NativeClientWidget(SessionCommandEncoder* commands, QWidget* mainWindow)
    : QWidget(nullptr, Qt::WindowFlags()),
      commands_(commands),
      mainWindow_(mainWindow),
      observer_(NativeClientInputObserver::Create(mainWindow)) {
  VLOG(kLogVerbose) << "NativeClientWidget: create";
  setAttribute(Qt::WA_MouseTracking);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Every pixel is painted (picture and bars): nothing beneath is painted first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(800, 600);
  // Automatic connections: an emit from another thread is queued to the GUI thread, one from the
  // GUI thread runs the slot before it returns.
  connect(this, &NativeClientWidget::FrameUpdateSignal, this, &NativeClientWidget::OnFrameUpdate);
  connect(this, &NativeClientWidget::ClearSignal, this, &NativeClientWidget::OnClear);
  connect(observer_.get(), &NativeClientInputObserver::ModifiersJsonSignal, this,
          &NativeClientWidget::OnModifiersJson);
  connect(observer_.get(), &NativeClientInputObserver::KeyDownSignal, this,
          &NativeClientWidget::OnKeyDown);
  connect(observer_.get(), &NativeClientInputObserver::KeyUpSignal, this,
          &NativeClientWidget::OnKeyUp);
  connect(observer_.get(), &NativeClientInputObserver::KeyPressSignal, this,
          &NativeClientWidget::OnKeyPress);
  connect(observer_.get(), &NativeClientInputObserver::MouseMovedSignal, this,
          &NativeClientWidget::OnMouseMoved);
  throttleTimer_.SetInterval(kMouseMoveThrottleMs);
  throttleTimer_.SetSingleShot(true);
  installEventFilter(this);
  overlay_ = new CursorOverlay(this);
}

NativeClientWidget::~NativeClientWidget() {
  VLOG(kLogVerbose) << "NativeClientWidget: destroy";
  hide();
  // Hiding leaves the observer running while input sources are attached, so it is stopped
  // outright. Stop joins the worker, which therefore can't emit into a view that is being
  // destroyed.
  observer_->Stop();
  observer_.reset();
  // Its callback reads members: no held-back move may go out while they are destroyed.
  throttleTimer_.Stop();
}

// For callers that don't know which rows changed: the whole picture counts as changed.
void NativeClientWidget::PushFrame(unsigned int width, unsigned int height,
                                   rtc::scoped_refptr<NativeFrameBuffer> buffer) {
  PushFrame(width, height, std::move(buffer), kAllRows);
}

// The rows travel in pendingRows_, not in the signal, so those of a refused or skipped frame
// remain for a later repaint. The inner block releases the mutex before the emit, because
// OnFrameUpdate locks it.
void NativeClientWidget::PushFrame(unsigned int width, unsigned int height,
                                   rtc::scoped_refptr<NativeFrameBuffer> buffer,
                                   ChangedRows changed) {
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    pendingRows_ = Union(pendingRows_, changed);
  }
  emit FrameUpdateSignal(width, height, std::move(buffer));
}

void NativeClientWidget::Clear() {
  VLOG(kLogVerbose) << "NativeClientWidget: clear";
  emit ClearSignal();
}

// While off, frame sizes are still tracked, but no buffer is taken and a clear has no effect.
void NativeClientWidget::SetFrameUpdateEnabled(bool enabled) {
  VLOG(kLogVerbose) << "NativeClientWidget: set frame update enabled";
  std::lock_guard<std::mutex> lock(frameMutex_);
  frameUpdateEnabled_ = enabled;
}

// The flag must be set before the push, so that OnFrameUpdate already uses the voice-only size.
// The null buffer then makes the area black.
void NativeClientWidget::ShowShareAudioOnlyTexture(bool audioOnly) {
  VLOG(kLogVerbose) << "NativeClientWidget: show share audio only texture in renderer "
                    << audioOnly;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    audioOnly_ = audioOnly;
  }
  // Emitted after the mutex is released: from the GUI thread the slots run at once and take it.
  if (audioOnly) {
    PushFrame(kAudioOnlyWidth, kAudioOnlyHeight, nullptr);
  } else {
    Clear();
  }
  emit ScaleWindowSignal();
  emit ShareAudioOnlyChangedSignal(audioOnly);
}

// The size announced with the last acceptable frame, even if that frame was not shown.
NativeClientWidget::FrameSize NativeClientWidget::LastFrameSize() const {
  std::lock_guard<std::mutex> lock(frameMutex_);
  return lastFrameSize_;
}

void NativeClientWidget::EnableModifierKeys(bool enabled) {
  modifierKeysEnabled_ = enabled;
  observer_->SetModifierKeysEnabled(enabled);
}

void NativeClientWidget::SetHostOs(const std::string& hostOs) {
  {
    std::lock_guard<std::mutex> lock(hostOsMutex_);
    hostOs_ = hostOs;
  }
  observer_->SetHostOs(hostOs);
}

std::string NativeClientWidget::HostOs() const {
  std::lock_guard<std::mutex> lock(hostOsMutex_);
  return hostOs_;
}

// OnFrameUpdate calls this with frameMutex_ held. The last refused size stays remembered across
// good frames, so the same bad size coming back later is not logged again.
bool NativeClientWidget::AcceptableSize(unsigned int width, unsigned int height) {
  const uint64_t w = width;
  const uint64_t h = height;
  if (w > 0 && h > 0 && w <= kMaxFrameWidth && h <= kMaxFrameHeight) {
    return true;
  }
  // A stream of bad frames logs once.
  if (w != refusedWidth_ || h != refusedHeight_) {
    refusedWidth_ = w;
    refusedHeight_ = h;
    VLOG(kLogError) << "NativeClientWidget: frame of " << w << " x " << h
                    << " refused, the picture is kept";
  }
  return false;
}

void NativeClientWidget::OnFrameUpdate(unsigned int width, unsigned int height,
                                       rtc::scoped_refptr<NativeFrameBuffer> buffer) {
  // Remembered until the mutex is released: a receiver of ScaleWindowSignal may call
  // LastFrameSize, which locks it.
  bool sizeChanged = false;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    // Returns before any state changes, so a refused frame leaves the picture and its size as they
    // were.
    if (!AcceptableSize(width, height)) return;
    if (width != lastFrameSize_.width || height != lastFrameSize_.height) {
      lastFrameSize_ = {width, height};
      sizeChanged = true;
    }
    if (initialized_ && isVisible() && frameUpdateEnabled_) {
      const bool audioOnly = audioOnly_;
      // Voice-only mode overrides the announced size with its fixed one.
      const int targetWidth = static_cast<int>(audioOnly ? kAudioOnlyWidth : width);
      const int targetHeight = static_cast<int>(audioOnly ? kAudioOnlyHeight : height);
      const bool resized = pictureSize_ != QSize(targetWidth, targetHeight);
      if (resized) {
        ResetTexture(targetWidth, targetHeight, true);
        ResetVertices(targetWidth, targetHeight, true);
      }
      // Only a buffer of exactly the announced size is read: a buffer whose size differs from
      // the one announced with it would be read past its end or show garbage.
      const NativeFrameFormat* frame = buffer ? &buffer->Format() : nullptr;
      const bool readable = frame && frame->fourcc == kFourCcArgb && frame->pixels &&
                            frame->width == targetWidth && frame->height == targetHeight;
      // A still screen: the pull hands in the same buffer and stamp again; nothing to paint.
      const bool still = !audioOnly && !resized && showsFrame_ && buffer &&
                         buffer == newestFrame_ && buffer->FrameStamp() == shownStamp_;
      if (audioOnly || !buffer) {
        // Voice only, or nothing to show: black of the new size.
        newestFrame_ = std::move(buffer);
        showsFrame_ = false;
        framePending_ = false;
        // The black area replaces the old picture, so the next real frame must repaint it whole.
        pendingRows_ = kAllRows;
        update();
      } else if (readable && !still) {
        // Must be worked out before newestFrame_ is replaced below. A partial repaint is right
        // only when this same buffer is already shown at the same size, since the rows outside the
        // span are not drawn again.
        const bool samePicture = showsFrame_ && buffer == newestFrame_ && !resized;
        const ChangedRows rows = pendingRows_;
        pendingRows_ = ChangedRows();
        newestFrame_ = std::move(buffer);
        shownStamp_ = newestFrame_->FrameStamp();
        showsFrame_ = true;
        framePending_ = true;
        // An empty span or the whole-picture mark leads to a full repaint. If pushes of rows 10 to
        // 20 and 50 to 60 are both waiting, the first slot call takes 10 to 60 for the two.
        if (samePicture && rows.first <= rows.last && rows.last != INT_MAX) {
          update(AreaOfRows(rows));
        } else {
          update();
        }
      } else if (!readable && resized) {
        // The layout has already changed, so the old picture no longer fits it: black until a
        // readable frame comes. An unreadable frame of unchanged size leaves the old picture in
        // place.
        showsFrame_ = false;
        update();
      }
    } else {
      // The picture missed these changes: the next frame shown repaints it whole.
      pendingRows_ = kAllRows;
    }
  }
  // A dropped frame's reference went with `buffer` above.
  if (sizeChanged) emit ScaleWindowSignal();
}

QRect NativeClientWidget::AreaOfRows(ChangedRows rows) const {
  return AreaOfPictureRows(rows.first, rows.last, pictureSize_.height(), pictureRect_, drawnRect_,
                           rect());
}

// Releases the frame's buffer as well as blanking the view.
void NativeClientWidget::OnClear() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  VLOG(kLogVerbose) << "NativeClientWidget: on clear with frame update enabled is "
                    << frameUpdateEnabled_;
  if (!initialized_ || !frameUpdateEnabled_) return;
  framePending_ = false;
  newestFrame_ = nullptr;
  SetBlackTexture(true);
  update();
}

// Callers hold frameMutex_. nearest_ is set when the view is within 2 pixels of the picture both
// ways: a 1280 x 720 picture in a 1282 x 719 view qualifies, in a 1283 x 719 view it doesn't.
void NativeClientWidget::ResetTexture(int width, int height, bool onlyWhenInitialized) {
  VLOG(kLogVerbose) << "NativeClientWidget: reset texture";
  if (onlyWhenInitialized && !initialized_) return;
  pictureSize_ = QSize(width, height);
  nearest_ = std::abs(this->width() - width) <= 2 && std::abs(this->height() - height) <= 2;
}

void NativeClientWidget::ResetVertices(int width, int height, bool onlyWhenInitialized) {
  VLOG(kLogVerbose) << "NativeClientWidget: reset vertices and offsets";
  if (onlyWhenInitialized && !initialized_) return;
  const PicturePlacement placement = PlacePicture(width, height, this->width(), this->height());
  pictureRect_ = placement.rect;
  // Two rectangles are kept: whole pixels for the mouse, the overlay and the cursor, and the exact
  // centre for painting. A picture 640 wide in a view 801 wide is drawn from 80.5.
  drawnRect_ = QRectF(pictureRect_);
  if (!pictureRect_.isEmpty()) {
    drawnRect_.moveLeft((this->width() - pictureRect_.width()) / 2.0);
    drawnRect_.moveTop((this->height() - pictureRect_.height()) / 2.0);
  }
  overlay_->SetFrameRect(pictureRect_);
  UpdateCursor();
}

void NativeClientWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  std::lock_guard<std::mutex> lock(frameMutex_);
  const NativeFrameFormat* frame = showsFrame_ && newestFrame_ ? &newestFrame_->Format() : nullptr;
  // The producer may have given the buffer another size since it was accepted (a frame that was
  // then dropped): it is not read as the old one.
  if (!frame || frame->fourcc != kFourCcArgb || !frame->pixels ||
      QSize(frame->width, frame->height) != pictureSize_ || drawnRect_.isEmpty()) {
    painter.fillRect(event->rect(), Qt::black);
    return;
  }
  // The bars, up to a pixel into the picture: a picture half a pixel off the whole-pixel
  // rectangle leaves no row unpainted.
  for (const QRect& bar :
       event->region().subtracted(QRegion(pictureRect_.adjusted(1, 1, -1, -1)))) {
    painter.fillRect(bar, Qt::black);
  }
  // The frame's bytes B, G, R, A are Format_RGB32's on this little-endian machine: read in
  // place. The alpha byte is not used: the picture is opaque.
  const QImage picture(frame->pixels, frame->width, frame->height, frame->width * 4,
                       QImage::Format_RGB32);
  DrawPicture(painter, picture, drawnRect_, nearest_, /*inset=*/true, devicePixelRatioF());
  // Counts frames, not paints: a repaint after an expose or resize adds nothing, and two frames
  // accepted before one paint count once.
  if (framePending_) {
    framePending_ = false;
    ++framesUploaded_;
  }
}

QImage NativeClientWidget::grabFramebuffer() { return RenderedView(this); }

// The picture keeps its size; its place and scale follow the new view size. Before the first show
// there is no layout to redo.
void NativeClientWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!initialized_) return;
  std::lock_guard<std::mutex> lock(frameMutex_);
  ResetTexture(pictureSize_.width(), pictureSize_.height(), true);
  ResetVertices(pictureSize_.width(), pictureSize_.height(), true);
}

// Callers hold frameMutex_. This also ends voice-only mode. pictureRect_ stays as it was, but the
// small pictureSize_ makes a next frame of another size count as resized, which rebuilds the
// layout.
void NativeClientWidget::SetBlackTexture(bool onlyWhenInitialized) {
  VLOG(kLogVerbose) << "NativeClientWidget: set black texture";
  if (onlyWhenInitialized && !initialized_) return;
  audioOnly_ = false;
  ResetTexture(kBlackSide, kBlackSide, onlyWhenInitialized);
  showsFrame_ = false;
}

void NativeClientWidget::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "NativeClientWidget: show event";
  QWidget::showEvent(event);
  // Called before the mutex is taken, so it is not held while the observer starts.
  InputShown();
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (!initialized_) {
    // The first show: a black square picture area until the first frame.
    SetBlackTexture(false);
    ResetVertices(kBlackSide, kBlackSide, false);
    initialized_ = true;
  }
  // Later shows start black too, instead of flashing the picture from before the hide.
  SetBlackTexture(true);
  update();
}

void NativeClientWidget::hideEvent(QHideEvent* event) {
  InputHidden();
  QWidget::hideEvent(event);
}

// The view filters its own events. Hide is only noted: FilterMouse returns false for it, so
// hideEvent still runs. A mouse event it uses up never reaches QWidget's handlers.
bool NativeClientWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this) {
    if (event->type() == QEvent::Hide) {
      std::lock_guard<std::mutex> lock(frameMutex_);
      SetBlackTexture(true);
    }
    if (FilterMouse(event)) return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Null goes back to the default cursor. A given shape is copied, so the caller's object need not
// last.
void NativeClientWidget::SetCursorShape(const PointerLook* shape) {
  if (shape) {
    cursorShape_ = *shape;
  } else {
    cursorShape_.reset();
  }
  UpdateCursor();
}

void NativeClientWidget::SetCursors(const std::vector<RemoteCursor>& cursors,
                                    const QString& namesMode, double remoteWidth) {
  overlay_->SetNamesMode(namesMode);
  overlay_->SetRemoteWidth(remoteWidth);
  overlay_->SetCursors(cursors);
}

void NativeClientWidget::SetSpotlights(const std::vector<RemoteSpotlight>& spotlights) {
  overlay_->AddSpotlights(spotlights);
}

void NativeClientWidget::SetDrawing(const std::vector<DrawingPoint>& points, bool fades) {
  overlay_->SetDrawing(points, fades);
}

void NativeClientWidget::SetSpotlightMode(bool on) {
  spotlightMode_ = on;
  UpdateCursor();
}

// Spotlight mode only sets the shape aside: cursorShape_ is kept, and leaving the mode brings it
// back. The image depends on the picture's width, so ResetVertices calls this after each new
// layout.
void NativeClientWidget::UpdateCursor() {
  if (cursorShape_ && !spotlightMode_) {
    setCursor(CursorImages::DrawToolCursor(*cursorShape_, pictureRect_.width(),
                                           devicePixelRatioF()));
  } else {
    unsetCursor();
  }
}
