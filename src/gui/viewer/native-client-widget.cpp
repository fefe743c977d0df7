#include "gui/viewer/native-client-widget.h"

#include <cstdlib>

#include <QEvent>
#include <QOpenGLContext>
#include <QOpenGLTexture>
#include <QSurfaceFormat>

#include "common/foundation/log-message.h"
#include "gui/viewer/native-client-input-observer.h"
#include "gui/viewer/picture-placement.h"

namespace {

constexpr int kBlackSide = 4;

}  // namespace

NativeClientWidget::NativeClientWidget(SessionCommandEncoder* commands, QWidget* mainWindow)
    : QOpenGLWidget(nullptr, Qt::WindowFlags()),
      commands_(commands),
      mainWindow_(mainWindow),
      observer_(NativeClientInputObserver::Create(mainWindow)) {
  VLOG(kLogVerbose) << "NativeClientWidget: create";
  setAttribute(Qt::WA_MouseTracking);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  QSurfaceFormat surfaceFormat = format();
  surfaceFormat.setRenderableType(QSurfaceFormat::OpenGL);
  setFormat(surfaceFormat);
  resize(800, 600);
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
  observer_->Stop();
  observer_.reset();
  // Its callback reads members: no held-back move may go out while they are destroyed.
  throttleTimer_.Stop();
  releaseGL();
}

void NativeClientWidget::PushFrame(unsigned int width, unsigned int height,
                                   rtc::scoped_refptr<NativeFrameBuffer> buffer) {
  emit FrameUpdateSignal(width, height, std::move(buffer));
}

void NativeClientWidget::Clear() {
  VLOG(kLogVerbose) << "NativeClientWidget: clear";
  emit ClearSignal();
}

void NativeClientWidget::SetFrameUpdateEnabled(bool enabled) {
  VLOG(kLogVerbose) << "NativeClientWidget: set frame update enabled";
  std::lock_guard<std::mutex> lock(frameMutex_);
  frameUpdateEnabled_ = enabled;
}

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

QSize NativeClientWidget::TextureSize() const {
  const QOpenGLTexture* texture = quad_.Texture();
  return texture ? QSize(texture->width(), texture->height()) : QSize();
}

bool NativeClientWidget::AcceptableSize(unsigned int width, unsigned int height) {
  const uint64_t w = width;
  const uint64_t h = height;
  const uint64_t glMax = static_cast<uint64_t>(maxTextureSize_.load());
  if (w > 0 && h > 0 && w <= kMaxFrameWidth && h <= kMaxFrameHeight && w <= glMax && h <= glMax) {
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
  bool sizeChanged = false;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    if (!AcceptableSize(width, height)) return;
    if (width != lastFrameSize_.width || height != lastFrameSize_.height) {
      lastFrameSize_ = {width, height};
      sizeChanged = true;
    }
    if (initialized_ && isVisible() && frameUpdateEnabled_) {
      const bool audioOnly = audioOnly_;
      const int targetWidth = static_cast<int>(audioOnly ? kAudioOnlyWidth : width);
      const int targetHeight = static_cast<int>(audioOnly ? kAudioOnlyHeight : height);
      const QOpenGLTexture* texture = quad_.Texture();
      if (!texture || texture->width() != targetWidth || texture->height() != targetHeight) {
        makeCurrent();
        ResetTexture(targetWidth, targetHeight, true);
        ResetVertices(targetWidth, targetHeight, true);
        doneCurrent();
      }
      // A still screen: the pull hands in the same buffer and stamp again; the texture holds it.
      const bool still = buffer && buffer == newestFrame_ && !framePending_ &&
                         shownFrame_ == buffer.get() && buffer->FrameStamp() == shownStamp_;
      if (!still) {
        newestFrame_ = std::move(buffer);
        framePending_ = true;
        update();
      }
    }
  }
  // A dropped frame's reference went with `buffer` above.
  if (sizeChanged) emit ScaleWindowSignal();
}

void NativeClientWidget::OnClear() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  VLOG(kLogVerbose) << "NativeClientWidget: on clear with frame update enabled is "
                    << frameUpdateEnabled_;
  if (!initialized_ || !frameUpdateEnabled_) return;
  framePending_ = false;
  newestFrame_ = nullptr;
  shownFrame_ = nullptr;
  SetBlackTexture(true);
  update();
}

bool NativeClientWidget::ResetTexture(int width, int height, bool onlyWhenInitialized) {
  VLOG(kLogVerbose) << "NativeClientWidget: reset texture";
  if (onlyWhenInitialized && !initialized_) return false;
  const bool nearest = std::abs(this->width() - width) <= 2 && std::abs(this->height() - height) <= 2;
  const QOpenGLTexture* texture = quad_.Texture();
  if (texture && texture->width() == width && texture->height() == height && nearest_ == nearest) {
    return false;
  }
  quad_.NewTexture(width, height, nearest ? QOpenGLTexture::Nearest : QOpenGLTexture::Linear,
                   /*clampToEdge=*/false);
  shownFrame_ = nullptr;
  nearest_ = nearest;
  // 64-bit byte count: 7680 x 4320 x 4 fits an int, a careless product of larger sizes does not.
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  std::vector<unsigned char>().swap(blackPixels_);
  blackPixels_.resize(bytes);
  for (size_t i = 3; i < bytes; i += 4) blackPixels_[i] = 255;
  return true;
}

void NativeClientWidget::ResetVertices(int width, int height, bool onlyWhenInitialized) {
  VLOG(kLogVerbose) << "NativeClientWidget: reset vertices and offsets";
  if (onlyWhenInitialized && !initialized_) return;
  const PicturePlacement placement = PlacePicture(width, height, this->width(), this->height());
  pictureRect_ = placement.rect;
  overlay_->SetFrameRect(pictureRect_);
  UpdateCursor();

  quad_.SetVertices(placement.vertices);
}

void NativeClientWidget::UploadPendingFrame() {
  const QOpenGLTexture* texture = quad_.Texture();
  if (!framePending_ || !texture) return;
  framePending_ = false;
  // Voice only, or nothing to show (a texture recreated by a resize is empty until then): black.
  if (audioOnly_ || !newestFrame_) {
    quad_.Upload(blackPixels_.data());
    shownFrame_ = nullptr;
    return;
  }
  // Only a buffer of exactly the texture's size is read: a buffer whose size differs from the
  // one announced with it would be read past its end or show garbage.
  const NativeFrameFormat& frame = newestFrame_->Format();
  if (frame.fourcc != kFourCcArgb || !frame.pixels || frame.width != texture->width() ||
      frame.height != texture->height()) {
    return;
  }
  quad_.Upload(frame.pixels);
  shownFrame_ = newestFrame_.get();
  shownStamp_ = newestFrame_->FrameStamp();
  ++framesUploaded_;
}

void NativeClientWidget::paintGL() {
  UploadPendingFrame();
  glClear(GL_COLOR_BUFFER_BIT);
  if (!quad_.Program() || !quad_.Texture()) return;
  quad_.BindProgram();  // drawn even so, as it always was
  quad_.Draw(this);
}

void NativeClientWidget::resizeGL(int, int) {
  glClear(GL_COLOR_BUFFER_BIT);
  const QOpenGLTexture* texture = quad_.Texture();
  if (!texture) return;
  const int width = texture->width();
  const int height = texture->height();
  // A recreated texture is empty: the newest frame (or the black picture) goes in again.
  if (ResetTexture(width, height, true)) framePending_ = true;
  ResetVertices(width, height, true);
}

void NativeClientWidget::initializeGL() {
  VLOG(kLogVerbose) << "NativeClientWidget: initialize gl";
  initializeOpenGLFunctions();
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &NativeClientWidget::releaseGL,
          Qt::DirectConnection);
  quad_.Begin(this, ":/shaders/main.vert", ":/shaders/main.frag");
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  if (maxSide > 0) maxTextureSize_ = maxSide;
  SetBlackTexture(false);
  ResetVertices(kBlackSide, kBlackSide, false);
  quad_.Finish();
  initialized_ = true;
}

void NativeClientWidget::releaseGL() {
  if (!initialized_) return;
  VLOG(kLogVerbose) << "NativeClientWidget: release gl";
  std::vector<unsigned char>().swap(blackPixels_);
  initialized_ = false;
  shownFrame_ = nullptr;
  if (QOpenGLContext* current = context()) {
    disconnect(current, &QOpenGLContext::aboutToBeDestroyed, this,
               &NativeClientWidget::releaseGL);
  }
  makeCurrent();
  quad_.Release();
  doneCurrent();
}

void NativeClientWidget::SetBlackTexture(bool makeCurrentHere) {
  VLOG(kLogVerbose) << "NativeClientWidget: set black texture";
  if (makeCurrentHere) {
    if (!initialized_) return;
    makeCurrent();
  }
  audioOnly_ = false;
  ResetTexture(kBlackSide, kBlackSide, makeCurrentHere);
  quad_.Upload(blackPixels_.data());
  shownFrame_ = nullptr;
  if (makeCurrentHere) doneCurrent();
}

void NativeClientWidget::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "NativeClientWidget: show event";
  QOpenGLWidget::showEvent(event);
  InputShown();
  SetBlackTexture(true);
  update();
  if (!context() || !context()->isValid()) {
    VLOG(kLogError) << "NativeClientWidget: initialization failed";
  }
}

void NativeClientWidget::hideEvent(QHideEvent* event) {
  InputHidden();
  QOpenGLWidget::hideEvent(event);
}

bool NativeClientWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this) {
    if (event->type() == QEvent::Hide) SetBlackTexture(true);
    if (FilterMouse(event)) return true;
  }
  return QOpenGLWidget::eventFilter(watched, event);
}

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

void NativeClientWidget::UpdateCursor() {
  if (cursorShape_ && !spotlightMode_) {
    setCursor(CursorImages::DrawToolCursor(*cursorShape_, pictureRect_.width(),
                                           devicePixelRatioF()));
  } else {
    unsetCursor();
  }
}
