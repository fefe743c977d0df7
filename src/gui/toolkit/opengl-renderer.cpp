/*
 * Carries frames from any thread to a texture drawn on the main thread. UpdateFrame copies the
 * pixels under frameMutex_ and emits a signal; the slot marks the frame pending and asks for a
 * repaint, and paintGL uploads the stored copy and draws it. A clear takes the same route with a
 * small black texture in place of the frame. Colour, radius and mirroring are kept in fields, so
 * that initializeGL can apply them to each new context.
 */
#include "gui/toolkit/opengl-renderer.h"

#include <array>
#include <cstring>

#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QSurfaceFormat>
#include <QVector2D>
#include <QVector3D>

#include "common/foundation/log-message.h"

namespace {

// (x, y, z, u, v) per vertex; the frame's first row at the top.
TexturedQuad::Vertices Vertices(bool mirrored) {
  // Mirroring swaps only the horizontal texture coordinate: with m = 1 the left edge reads u = 1
  // and the right edge u = 0.
  const GLfloat m = mirrored ? 1.0f : 0.0f;
  return {-1, -1, 0, m,     1,  //
          -1, 1,  0, m,     0,  //
          1,  -1, 0, 1 - m, 1,  //
          1,  1,  0, 1 - m, 0};
}

}  // namespace

OpenGLRenderer::OpenGLRenderer(bool selfView, QWidget* parent)
    : QOpenGLWidget(parent, Qt::WindowFlags()),
      mirrored_(selfView),
      backgroundColor_(selfView ? Qt::white : Qt::black) {
  VLOG(kLogVerbose) << "OpenGLRenderer: create";
  QSurfaceFormat surfaceFormat = format();
  // Has to be settled before the widget is first shown, when its context is created from this
  // format.
  surfaceFormat.setRenderableType(QSurfaceFormat::OpenGL);
  setFormat(surfaceFormat);
}

OpenGLRenderer::~OpenGLRenderer() {
  VLOG(kLogVerbose) << "OpenGLRenderer: destroy";
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    frameBuffer_.reset();
  }
  hide();
  // The GL objects go here, while the widget still has its context; the QOpenGLWidget base
  // destructor would take the context away first.
  releaseGL();
}

void OpenGLRenderer::UpdateFrame(unsigned width, unsigned height, const unsigned char* pixels) {
  // 64 bits: width x height x 4 wraps in 32 (65536 x 16384 gives 0).
  const uint64_t bytes = uint64_t{width} * height * 4;
  unsigned char* buffer = nullptr;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    if (refusal_.Refuses(width, height, pixels)) return;
    // Skips a repeat only when the stored frame is already on the texture, no upload is waiting
    // and no clear came since. After a clear the same pixels must pass again, or the view would
    // stay black. The size is compared first, so memcmp never reads past the stored buffer.
    if (width == frameWidth_ && height == frameHeight_ && frameBuffer_ && frameInTexture_ &&
        !framePending_ && framesStored_ != framesAtClear_ &&
        std::memcmp(frameBuffer_.get(), pixels, bytes) == 0) {
      return;
    }
    // Reset before the copy: from here on the buffer and the texture differ until paintGL uploads
    // again.
    frameInTexture_ = false;
    if (width != frameWidth_ || height != frameHeight_ || !frameBuffer_) {
      frameBuffer_.reset();
      frameBuffer_.reset(new unsigned char[bytes]);
      frameWidth_ = width;
      frameHeight_ = height;
    }
    std::memcpy(frameBuffer_.get(), pixels, bytes);
    buffer = frameBuffer_.get();
    ++framesStored_;
  }
  // Emitted after the lock is released, since a direct call of the slot on the main thread takes
  // the same mutex. The slot only tests the pointer for null; the pixels are read later from
  // frameBuffer_ under the lock, because another frame may have replaced the buffer by then.
  emit FrameUpdateSignal(width, height, buffer);
}

void OpenGLRenderer::OnFrameUpdate(unsigned int, unsigned int, unsigned char* buffer) {
  if (!initialized_ || !buffer) return;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    // A signal queued before a clear brings no frame stored after it.
    if (framesStored_ != framesAtClear_) framePending_ = true;
  }
  update();
}

void OpenGLRenderer::Clear() {
  VLOG(kLogVerbose) << "OpenGLRenderer: clear";
  {
    // Also for a view without its context now: it must not paint the stored frame once it
    // has one again (a QOpenGLWidget given a new parent starts again with a new context).
    std::lock_guard<std::mutex> lock(frameMutex_);
    framePending_ = false;
    // With 5 frames stored, a clear notes 5; a signal of frame 5 that arrives late finds 5 == 5
    // and is ignored, while the next stored frame makes it 6 and is drawn.
    framesAtClear_ = framesStored_;
  }
  emit ClearSignal();
}

void OpenGLRenderer::OnClear() {
  VLOG(kLogVerbose) << "OpenGLRenderer: on clear";
  if (!initialized_) return;
  // SetBlackTexture and EnsureTexture run under this lock, so they must not take the mutex
  // themselves: it is not recursive.
  std::lock_guard<std::mutex> lock(frameMutex_);
  framePending_ = false;
  SetBlackTexture(true);
  update();
}

void OpenGLRenderer::initializeGL() {
  VLOG(kLogVerbose) << "OpenGLRenderer: initialize gl";
  initializeOpenGLFunctions();
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &OpenGLRenderer::releaseGL,
          Qt::DirectConnection);
  quad_.Begin(this, ":/shaders/main.vert", ":/shaders/webcam_renderer.frag");
  quad_.SetVertices(Vertices(mirrored_));
  QOpenGLShaderProgram* program = quad_.Program();
  const float ratio = static_cast<float>(devicePixelRatioF());
  // The shader's lengths are in device pixels: a radius of 15 at ratio 2 is passed as 30.
  program->setUniformValue("radius", radius_ * ratio);
  program->setUniformValue("size", QVector2D(width() * ratio, height() * ratio));
  program->setUniformValue("backgroundRGB",
                           QVector3D(backgroundColor_.redF(), backgroundColor_.greenF(),
                                     backgroundColor_.blueF()));
  quad_.Finish();
  SetBlackTexture(false);
  if (quad_.Texture()) quad_.Texture()->release();
  initialized_ = true;

  // Unique: a view initialized again (a new context) must not get every frame twice.
  connect(this, &OpenGLRenderer::FrameUpdateSignal, this, &OpenGLRenderer::OnFrameUpdate,
          Qt::UniqueConnection);
  connect(this, &OpenGLRenderer::ClearSignal, this, &OpenGLRenderer::OnClear,
          Qt::UniqueConnection);
}

void OpenGLRenderer::SetBlackTexture(bool fromOutside) {
  VLOG(kLogVerbose) << "OpenGLRenderer: set black texture";
  if (fromOutside) {
    if (!initialized_) return;
    makeCurrent();
  }
  // A 4 x 4 texture is enough, as every texel is the same opaque black. The next frame of another
  // size replaces it in paintGL.
  EnsureTexture(4, 4, false);
  frameInTexture_ = false;
  if (quad_.Texture() && quad_.Texture()->isStorageAllocated()) {
    std::array<unsigned char, 4 * 4 * 4> black;
    for (size_t i = 0; i < black.size(); i += 4) {
      black[i] = black[i + 1] = black[i + 2] = 0;
      black[i + 3] = 255;
    }
    quad_.Upload(black.data());
  }
  if (fromOutside) doneCurrent();
}

void OpenGLRenderer::EnsureTexture(int width, int height, bool fromOutside) {
  VLOG(kLogVerbose) << "OpenGLRenderer: reset texture";
  if (fromOutside && !initialized_) return;
  const QOpenGLTexture* texture = quad_.Texture();
  if (texture && texture->width() == width && texture->height() == height) return;
  // Scaled frames must not blend in the opposite edge; OpenGL ES 2 needs it for any size that
  // is not a power of two.
  quad_.NewTexture(width, height, QOpenGLTexture::Linear, /*clampToEdge=*/true);
  frameInTexture_ = false;
}

void OpenGLRenderer::paintGL() {
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    if (framePending_ && frameBuffer_) {
      framePending_ = false;
      const int width = static_cast<int>(frameWidth_);
      const int height = static_cast<int>(frameHeight_);
      const QOpenGLTexture* texture = quad_.Texture();
      if (!texture || texture->width() != width || texture->height() != height) {
        EnsureTexture(width, height, false);
      }
      if (quad_.Texture() && quad_.Texture()->isStorageAllocated()) {
        quad_.Upload(frameBuffer_.get());
        // Set only after an upload. Without texture storage it stays false, so the same pixels
        // handed in again are not skipped as already shown.
        frameInTexture_ = true;
      }
    }
  }
  glClear(GL_COLOR_BUFFER_BIT);
  // Without a usable program the view shows just the clear colour.
  if (!quad_.BindProgram()) return;
  quad_.Draw(this);
}

void OpenGLRenderer::resizeGL(int width, int height) {
  glClear(GL_COLOR_BUFFER_BIT);
  QOpenGLShaderProgram* program = quad_.Program();
  if (program && program->bind()) {
    const float ratio = static_cast<float>(devicePixelRatioF());
    // Must follow each resize, as initializeGL sets the size only once per context.
    program->setUniformValue("size", QVector2D(width * ratio, height * ratio));
    program->release();
  } else {
    VLOG(kLogError) << "OpenGLRenderer: shader program not bind";
  }
}

// Before initialization this does nothing: the caller has already stored its value in a field,
// which initializeGL reads.
template <typename Set>
void OpenGLRenderer::SetUniform(Set&& set) {
  QOpenGLShaderProgram* program = quad_.Program();
  if (!initialized_ || !program) return;
  makeCurrent();
  if (program->bind()) {
    set(program);
    program->release();
  }
  doneCurrent();
  update();
}

void OpenGLRenderer::SetBackgroundColor(const QColor& color) {
  backgroundColor_ = color;
  SetUniform([this](QOpenGLShaderProgram* program) {
    program->setUniformValue("backgroundRGB",
                             QVector3D(backgroundColor_.redF(), backgroundColor_.greenF(),
                                       backgroundColor_.blueF()));
  });
}

void OpenGLRenderer::SetRadius(float radius) {
  radius_ = radius;
  SetUniform([this](QOpenGLShaderProgram* program) {
    program->setUniformValue("radius", radius_ * static_cast<float>(devicePixelRatioF()));
  });
}

void OpenGLRenderer::SetMirrored(bool mirrored) {
  if (mirrored == mirrored_) return;
  mirrored_ = mirrored;
  if (!initialized_) return;
  makeCurrent();
  quad_.SetVertices(Vertices(mirrored_));
  doneCurrent();
  update();
}

void OpenGLRenderer::releaseGL() {
  if (!initialized_) return;
  VLOG(kLogVerbose) << "OpenGLRenderer: release gl";
  // Cleared first, so that a second call, from the context's end or the destructor, returns at
  // once and the setters stop touching GL.
  initialized_ = false;
  frameInTexture_ = false;
  if (context()) {
    disconnect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &OpenGLRenderer::releaseGL);
  }
  makeCurrent();
  quad_.Release();
  doneCurrent();
}
