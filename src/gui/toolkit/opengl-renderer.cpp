#include "gui/toolkit/opengl-renderer.h"

#include <array>
#include <cstring>

#include <QOpenGLContext>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QSurfaceFormat>
#include <QVector2D>
#include <QVector3D>

#include "common/foundation/log-message.h"

namespace {

constexpr std::array<GLushort, 6> kIndices = {0, 1, 2, 2, 1, 3};

// (x, y, z, u, v) per vertex; the frame's first row at the top.
std::array<GLfloat, 20> Vertices(bool mirrored) {
  const GLfloat m = mirrored ? 1.0f : 0.0f;
  return {-1, -1, 0, m,     1,  //
          -1, 1,  0, m,     0,  //
          1,  -1, 0, 1 - m, 1,  //
          1,  1,  0, 1 - m, 0};
}

void LogString(QOpenGLFunctions* gl, GLenum name, const char* prefix) {
  const auto* text = reinterpret_cast<const char*>(gl->glGetString(name));
  VLOG(kLogInfo) << "OpenGLRenderer: " << prefix << (text ? text : "failed");
}

QOpenGLPixelTransferOptions TightRows() {
  QOpenGLPixelTransferOptions options;
  options.setAlignment(1);
  return options;
}

}  // namespace

OpenGLRenderer::OpenGLRenderer(bool selfView, QWidget* parent)
    : QOpenGLWidget(parent, Qt::WindowFlags()),
      mirrored_(selfView),
      backgroundColor_(selfView ? Qt::white : Qt::black) {
  VLOG(kLogVerbose) << "OpenGLRenderer: create";
  QSurfaceFormat surfaceFormat = format();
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
  releaseGL();
}

void OpenGLRenderer::UpdateFrame(unsigned width, unsigned height, const unsigned char* pixels) {
  // 64 bits: width x height x 4 wraps in 32 (65536 x 16384 gives 0).
  const uint64_t bytes = uint64_t{width} * height * 4;
  unsigned char* buffer = nullptr;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    if (width == 0 || height == 0 || width > kMaxFrameWidth || height > kMaxFrameHeight ||
        !pixels) {
      if (width != refusedWidth_ || height != refusedHeight_) {
        refusedWidth_ = width;
        refusedHeight_ = height;
        VLOG(kLogWarning) << "OpenGLRenderer: refused a frame of " << width << "x" << height
                          << (pixels ? "" : " without pixels") << ", the previous frame stays";
      }
      return;
    }
    refusedWidth_ = refusedHeight_ = UINT64_MAX;
    if (width != frameWidth_ || height != frameHeight_ || !frameBuffer_) {
      frameBuffer_.reset();
      frameBuffer_.reset(new unsigned char[bytes]);
      frameWidth_ = width;
      frameHeight_ = height;
    }
    std::memcpy(frameBuffer_.get(), pixels, bytes);
    buffer = frameBuffer_.get();
  }
  emit FrameUpdateSignal(width, height, buffer);
}

void OpenGLRenderer::OnFrameUpdate(unsigned int, unsigned int, unsigned char* buffer) {
  if (!initialized_ || !buffer) return;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    framePending_ = true;
  }
  update();
}

void OpenGLRenderer::Clear() {
  VLOG(kLogVerbose) << "OpenGLRenderer: clear";
  emit ClearSignal();
}

void OpenGLRenderer::OnClear() {
  VLOG(kLogVerbose) << "OpenGLRenderer: on clear";
  if (!initialized_) return;
  std::lock_guard<std::mutex> lock(frameMutex_);
  framePending_ = false;
  SetBlackTexture(true);
  update();
}

void OpenGLRenderer::initializeGL() {
  VLOG(kLogVerbose) << "OpenGLRenderer: initialize gl";
  initializeOpenGLFunctions();
  LogString(this, GL_VENDOR, "OpenGL Vendor: ");
  LogString(this, GL_VERSION, "OpenGL Version: ");
  LogString(this, GL_RENDERER, "OpenGL Renderer: ");
  LogString(this, GL_SHADING_LANGUAGE_VERSION, "OpenGL Shading Language Version: ");
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &OpenGLRenderer::releaseGL,
          Qt::DirectConnection);

  const QOpenGLContext* current = QOpenGLContext::currentContext();
  openGLES2_ = current && current->isOpenGLES() && current->format().majorVersion() < 3;
  VLOG(kLogInfo) << "OpenGLRenderer: use openGL ES 2.0 " << (openGLES2_ ? 1 : 0);
  glClearColor(0, 0, 0, 1);

  if (!vertexArray_.create()) VLOG(kLogError) << "OpenGLRenderer: vertex array is not created";
  vertexArray_.bind();

  program_ = new QOpenGLShaderProgram();
  program_->addShaderFromSourceFile(QOpenGLShader::Vertex, ":/shaders/main.vert");
  program_->addShaderFromSourceFile(QOpenGLShader::Fragment, ":/shaders/webcam_renderer.frag");
  if (!program_->link()) {
    VLOG(kLogError) << "OpenGLRenderer: program link failed: " << program_->log().toStdString();
  }
  if (!program_->bind()) VLOG(kLogError) << "OpenGLRenderer: program bind failed";

  vertexBuffer_.create();
  vertexBuffer_.setUsagePattern(QOpenGLBuffer::DynamicDraw);
  if (!vertexBuffer_.bind()) VLOG(kLogError) << "OpenGLRenderer: opengl buffer failed";
  const auto vertices = Vertices(mirrored_);
  vertexBuffer_.allocate(vertices.data(), sizeof(vertices));

  indexBuffer_.create();
  indexBuffer_.bind();
  indexBuffer_.setUsagePattern(QOpenGLBuffer::StaticDraw);
  indexBuffer_.allocate(kIndices.data(), sizeof(kIndices));

  constexpr int stride = 5 * sizeof(GLfloat);
  program_->enableAttributeArray("pos");
  program_->setAttributeBuffer("pos", GL_FLOAT, 0, 3, stride);
  program_->enableAttributeArray("tex_coords");
  program_->setAttributeBuffer("tex_coords", GL_FLOAT, 3 * sizeof(GLfloat), 2, stride);

  const float ratio = static_cast<float>(devicePixelRatioF());
  program_->setUniformValue("frame", 0);
  program_->setUniformValue("radius", radius_ * ratio);
  program_->setUniformValue("size", QVector2D(width() * ratio, height() * ratio));
  program_->setUniformValue("backgroundRGB",
                            QVector3D(backgroundColor_.redF(), backgroundColor_.greenF(),
                                      backgroundColor_.blueF()));

  SetBlackTexture(false);

  if (texture_) texture_->release();
  vertexArray_.release();
  indexBuffer_.release();
  vertexBuffer_.release();
  program_->release();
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
  EnsureTexture(4, 4, false);
  if (texture_ && texture_->isStorageAllocated()) {
    std::array<unsigned char, 4 * 4 * 4> black;
    for (size_t i = 0; i < black.size(); i += 4) {
      black[i] = black[i + 1] = black[i + 2] = 0;
      black[i + 3] = 255;
    }
    const QOpenGLPixelTransferOptions options = TightRows();
    texture_->setData(0, QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, black.data(), &options);
  }
  if (fromOutside) doneCurrent();
}

void OpenGLRenderer::EnsureTexture(int width, int height, bool fromOutside) {
  VLOG(kLogVerbose) << "OpenGLRenderer: reset texture";
  if (fromOutside && !initialized_) return;
  if (texture_ && texture_->width() == width && texture_->height() == height) return;
  delete texture_;
  texture_ = new QOpenGLTexture(QOpenGLTexture::Target2D);
  texture_->setFormat(openGLES2_ ? QOpenGLTexture::RGBAFormat : QOpenGLTexture::RGBA8_UNorm);
  texture_->setSize(width, height, 1);
  texture_->setMipLevels(1);
  texture_->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
  // Scaled frames must not blend in the opposite edge; OpenGL ES 2 needs it for any size that
  // is not a power of two.
  texture_->setWrapMode(QOpenGLTexture::ClampToEdge);
  texture_->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
  if (!texture_->isCreated()) VLOG(kLogError) << "OpenGLRenderer: texture is not created";
  if (!texture_->isStorageAllocated()) {
    VLOG(kLogError) << "OpenGLRenderer: storage allocated of texture failed";
  }
}

void OpenGLRenderer::paintGL() {
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    if (framePending_ && frameBuffer_) {
      framePending_ = false;
      const int width = static_cast<int>(frameWidth_);
      const int height = static_cast<int>(frameHeight_);
      if (!texture_ || texture_->width() != width || texture_->height() != height) {
        EnsureTexture(width, height, false);
      }
      if (texture_ && texture_->isStorageAllocated()) {
        const QOpenGLPixelTransferOptions options = TightRows();
        texture_->setData(0, QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, frameBuffer_.get(),
                          &options);
      }
    }
  }
  glClear(GL_COLOR_BUFFER_BIT);
  if (!program_ || !program_->bind()) {
    VLOG(kLogError) << "OpenGLRenderer: shader program not bind";
    return;
  }
  vertexArray_.bind();
  if (texture_) texture_->bind(0);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(kIndices.size()), GL_UNSIGNED_SHORT,
                 nullptr);
  if (texture_) texture_->release();
  vertexArray_.release();
  program_->release();
}

void OpenGLRenderer::resizeGL(int width, int height) {
  glClear(GL_COLOR_BUFFER_BIT);
  if (program_ && program_->bind()) {
    const float ratio = static_cast<float>(devicePixelRatioF());
    program_->setUniformValue("size", QVector2D(width * ratio, height * ratio));
    program_->release();
  } else {
    VLOG(kLogError) << "OpenGLRenderer: shader program not bind";
  }
}

template <typename Set>
void OpenGLRenderer::SetUniform(Set&& set) {
  if (!initialized_ || !program_) return;
  makeCurrent();
  if (program_->bind()) {
    set();
    program_->release();
  }
  doneCurrent();
  update();
}

void OpenGLRenderer::SetBackgroundColor(const QColor& color) {
  backgroundColor_ = color;
  SetUniform([this] {
    program_->setUniformValue("backgroundRGB",
                              QVector3D(backgroundColor_.redF(), backgroundColor_.greenF(),
                                        backgroundColor_.blueF()));
  });
}

void OpenGLRenderer::SetRadius(float radius) {
  radius_ = radius;
  SetUniform([this] {
    program_->setUniformValue("radius", radius_ * static_cast<float>(devicePixelRatioF()));
  });
}

void OpenGLRenderer::SetMirrored(bool mirrored) {
  if (mirrored == mirrored_) return;
  mirrored_ = mirrored;
  if (!initialized_) return;
  makeCurrent();
  FillVertexBuffer();
  doneCurrent();
  update();
}

void OpenGLRenderer::FillVertexBuffer() {
  const auto vertices = Vertices(mirrored_);
  vertexBuffer_.bind();
  vertexBuffer_.allocate(vertices.data(), sizeof(vertices));
  vertexBuffer_.release();
}

void OpenGLRenderer::releaseGL() {
  if (!initialized_) return;
  VLOG(kLogVerbose) << "OpenGLRenderer: release gl";
  initialized_ = false;
  if (context()) {
    disconnect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &OpenGLRenderer::releaseGL);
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
