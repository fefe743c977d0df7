#include "gui/viewer/native-client-widget.h"

#include <cstdlib>
#include <cstring>

#include <QEvent>
#include <QOpenGLContext>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QSurfaceFormat>

#include "common/foundation/log-message.h"
#include "gui/viewer/native-client-input-observer.h"
#include "gui/viewer/picture-placement.h"

namespace {

constexpr GLushort kIndices[6] = {0, 1, 2, 2, 1, 3};
constexpr int kVertexBytes = 20 * sizeof(GLfloat);
constexpr int kBlackSide = 4;

QOpenGLPixelTransferOptions TightRows() {
  QOpenGLPixelTransferOptions options;
  options.setAlignment(1);
  return options;
}

void LogGlString(QOpenGLFunctions* gl, GLenum name, const char* label) {
  const auto* text = reinterpret_cast<const char*>(gl->glGetString(name));
  VLOG(kLogInfo) << "NativeClientWidget: " << label << (text ? text : "failed");
}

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
  return texture_ ? QSize(texture_->width(), texture_->height()) : QSize();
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
      if (!texture_ || texture_->width() != targetWidth || texture_->height() != targetHeight) {
        makeCurrent();
        ResetTexture(targetWidth, targetHeight, true);
        ResetVertices(targetWidth, targetHeight, true);
        doneCurrent();
      }
      newestFrame_ = std::move(buffer);
      framePending_ = true;
      update();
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
  SetBlackTexture(true);
  update();
}

bool NativeClientWidget::ResetTexture(int width, int height, bool onlyWhenInitialized) {
  VLOG(kLogVerbose) << "NativeClientWidget: reset texture";
  if (onlyWhenInitialized && !initialized_) return false;
  const bool nearest = std::abs(this->width() - width) <= 2 && std::abs(this->height() - height) <= 2;
  if (texture_) {
    if (texture_->width() == width && texture_->height() == height && nearest_ == nearest) {
      return false;
    }
    texture_->destroy();
    delete texture_;
    texture_ = nullptr;
  }
  texture_ = new QOpenGLTexture(QOpenGLTexture::Target2D);
  texture_->setFormat(gles2_ ? QOpenGLTexture::RGBAFormat : QOpenGLTexture::RGBA8_UNorm);
  texture_->setSize(width, height, 1);
  texture_->setMipLevels(1);
  const auto filter = nearest ? QOpenGLTexture::Nearest : QOpenGLTexture::Linear;
  texture_->setMinMagFilters(filter, filter);
  nearest_ = nearest;
  texture_->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
  if (!texture_->isCreated()) VLOG(kLogError) << "NativeClientWidget: texture is not created";
  if (!texture_->isStorageAllocated()) {
    VLOG(kLogError) << "NativeClientWidget: storage allocated of texture failed";
  }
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

  if (vertexBuffer_.isCreated()) {
    vertexBuffer_.bind();
    if (gles2_) {
      vertexBuffer_.write(0, placement.vertices.data(), kVertexBytes);
    } else if (void* mapped = vertexBuffer_.map(QOpenGLBuffer::WriteOnly)) {
      std::memcpy(mapped, placement.vertices.data(), kVertexBytes);
      vertexBuffer_.unmap();
    } else {
      VLOG(kLogError) << "NativeClientWidget: vertex buffer mapping is not supported...";
    }
  } else {
    vertexBuffer_.create();
    vertexBuffer_.bind();
    vertexBuffer_.setUsagePattern(QOpenGLBuffer::DynamicDraw);
    vertexBuffer_.allocate(placement.vertices.data(), kVertexBytes);
  }
  vertexBuffer_.release();
}

void NativeClientWidget::UploadPendingFrame() {
  if (!framePending_ || !texture_) return;
  framePending_ = false;
  const QOpenGLPixelTransferOptions options = TightRows();
  if (audioOnly_) {
    texture_->setData(0, QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, blackPixels_.data(),
                      &options);
    return;
  }
  if (!newestFrame_) {
    // Nothing to show (a texture recreated by a resize is empty until then): black.
    texture_->setData(0, QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, blackPixels_.data(),
                      &options);
    return;
  }
  // Only a buffer of exactly the texture's size is read: a buffer whose size differs from the
  // one announced with it would be read past its end or show garbage.
  const NativeFrameFormat& frame = newestFrame_->Format();
  if (frame.fourcc != kFourCcArgb || !frame.pixels || frame.width != texture_->width() ||
      frame.height != texture_->height()) {
    return;
  }
  texture_->setData(0, QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, frame.pixels, &options);
  ++framesUploaded_;
}

void NativeClientWidget::paintGL() {
  UploadPendingFrame();
  glClear(GL_COLOR_BUFFER_BIT);
  if (!program_ || !texture_) return;
  if (!program_->bind()) VLOG(kLogError) << "NativeClientWidget: shader program not bind";
  vertexArray_.bind();
  texture_->bind(0);
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
  texture_->release();
  vertexArray_.release();
  program_->release();
}

void NativeClientWidget::resizeGL(int, int) {
  glClear(GL_COLOR_BUFFER_BIT);
  if (!texture_) return;
  const int width = texture_->width();
  const int height = texture_->height();
  // A recreated texture is empty: the newest frame (or the black picture) goes in again.
  if (ResetTexture(width, height, true)) framePending_ = true;
  ResetVertices(width, height, true);
}

void NativeClientWidget::initializeGL() {
  VLOG(kLogVerbose) << "NativeClientWidget: initialize gl";
  initializeOpenGLFunctions();
  LogGlString(this, GL_VENDOR, "OpenGL Vendor: ");
  LogGlString(this, GL_VERSION, "OpenGL Version: ");
  LogGlString(this, GL_RENDERER, "OpenGL Renderer: ");
  LogGlString(this, GL_SHADING_LANGUAGE_VERSION, "OpenGL Shading Language Version: ");
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &NativeClientWidget::releaseGL,
          Qt::DirectConnection);
  const QOpenGLContext* current = QOpenGLContext::currentContext();
  gles2_ = current && current->isOpenGLES() && current->format().majorVersion() < 3;
  VLOG(kLogInfo) << "NativeClientWidget: use openGL ES 2.0 " << gles2_;
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  if (maxSide > 0) maxTextureSize_ = maxSide;

  glClearColor(0, 0, 0, 1);
  if (!vertexArray_.create()) VLOG(kLogError) << "NativeClientWidget: vertex array is not created";
  vertexArray_.bind();

  program_ = new QOpenGLShaderProgram;
  program_->addShaderFromSourceFile(QOpenGLShader::Vertex, ":/shaders/main.vert");
  program_->addShaderFromSourceFile(QOpenGLShader::Fragment, ":/shaders/main.frag");
  if (!program_->link()) {
    VLOG(kLogError) << "NativeClientWidget: program link failed: "
                    << program_->log().toStdString();
  }
  if (!program_->bind()) VLOG(kLogError) << "NativeClientWidget: program bind failed";

  SetBlackTexture(false);
  ResetVertices(kBlackSide, kBlackSide, false);
  if (!vertexBuffer_.bind()) VLOG(kLogError) << "NativeClientWidget: opengl buffer failed";

  indexBuffer_.create();
  indexBuffer_.bind();
  indexBuffer_.setUsagePattern(QOpenGLBuffer::StaticDraw);
  indexBuffer_.allocate(kIndices, sizeof(kIndices));

  program_->enableAttributeArray("pos");
  program_->setAttributeBuffer("pos", GL_FLOAT, 0, 3, 5 * sizeof(GLfloat));
  program_->enableAttributeArray("tex_coords");
  program_->setAttributeBuffer("tex_coords", GL_FLOAT, 3 * sizeof(GLfloat), 2,
                               5 * sizeof(GLfloat));
  program_->setUniformValue("frame", 0);

  vertexArray_.release();
  indexBuffer_.release();
  vertexBuffer_.release();
  program_->release();
  initialized_ = true;
}

void NativeClientWidget::releaseGL() {
  if (!initialized_) return;
  VLOG(kLogVerbose) << "NativeClientWidget: release gl";
  std::vector<unsigned char>().swap(blackPixels_);
  initialized_ = false;
  if (QOpenGLContext* current = context()) {
    disconnect(current, &QOpenGLContext::aboutToBeDestroyed, this,
               &NativeClientWidget::releaseGL);
  }
  makeCurrent();
  vertexArray_.destroy();
  vertexBuffer_.destroy();
  indexBuffer_.destroy();
  delete texture_;
  texture_ = nullptr;
  delete program_;
  program_ = nullptr;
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
  if (texture_) {
    const QOpenGLPixelTransferOptions options = TightRows();
    texture_->setData(0, QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, blackPixels_.data(),
                      &options);
  }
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

void NativeClientWidget::UpdateCursor() {
  if (cursorShape_) {
    setCursor(CursorImages::DrawToolCursor(*cursorShape_, pictureRect_.width(),
                                           devicePixelRatioF()));
  } else {
    unsetCursor();
  }
}
