/*
 * Builds, fills and draws one textured rectangle with OpenGL. Setup runs in a fixed order: Begin
 * leaves the vertex array and the program bound, SetVertices creates the vertex buffer, and Finish
 * records the attributes in that vertex array and unbinds everything. A frame then needs
 * BindProgram followed by Draw, with NewTexture and Upload supplying the picture. The gles2_ flag
 * found in Begin later selects the texture format and the way vertices are rewritten.
 */
#include "gui/toolkit/textured-quad.h"

#include <cstring>
#include <utility>

#include <QOpenGLContext>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLShaderProgram>
#include <QString>

#include "common/foundation/log-message.h"

namespace {

// Two triangles over the four vertices.
constexpr std::array<GLushort, 6> kIndices = {0, 1, 2, 2, 1, 3};
// Bytes from one vertex to the next: five floats of 4 bytes make 20, and four vertices fill the 80
// bytes of Vertices.
constexpr int kStride = 5 * sizeof(GLfloat);

}  // namespace

TexturedQuad::TexturedQuad(std::string logPrefix) : prefix_(std::move(logPrefix)) {}

// texture_ and program_ are raw pointers deleted in Release, not here: the owner calls Release
// first, with its context current.
TexturedQuad::~TexturedQuad() = default;

bool TexturedQuad::Begin(QOpenGLFunctions* gl, const QString& vertexShader,
                         const QString& fragmentShader) {
  for (const auto& [name, label] : {std::pair{GL_VENDOR, "OpenGL Vendor: "},
                                    std::pair{GL_VERSION, "OpenGL Version: "},
                                    std::pair{GL_RENDERER, "OpenGL Renderer: "},
                                    std::pair{GL_SHADING_LANGUAGE_VERSION,
                                              "OpenGL Shading Language Version: "}}) {
    const auto* text = reinterpret_cast<const char*>(gl->glGetString(name));
    VLOG(kLogInfo) << prefix_ << label << (text ? text : "failed");
  }
  const QOpenGLContext* current = QOpenGLContext::currentContext();
  // An ES 3.0 context does not count, since it can map buffers and knows sized texture formats.
  gles2_ = current && current->isOpenGLES() && current->format().majorVersion() < 3;
  VLOG(kLogInfo) << prefix_ << "use openGL ES 2.0 " << (gles2_ ? 1 : 0);
  gl->glClearColor(0, 0, 0, 1);

  if (!vertexArray_.create()) VLOG(kLogError) << prefix_ << "vertex array is not created";
  vertexArray_.bind();

  bool ok = true;
  program_ = new QOpenGLShaderProgram();
  for (const auto& [type, path] : {std::pair{QOpenGLShader::Vertex, &vertexShader},
                                   std::pair{QOpenGLShader::Fragment, &fragmentShader}}) {
    if (!program_->addShaderFromSourceFile(type, *path)) {
      // A missing file leaves the log empty (Qt only warns on its own channel).
      const std::string why = program_->log().toStdString();
      VLOG(kLogError) << prefix_ << "shader " << path->toStdString() << " refused"
                      << (why.empty() ? "" : ": ") << why;
      // No early return: the other shader and the link are still tried, so that one run logs every
      // failure.
      ok = false;
    }
  }
  if (!program_->link()) {
    VLOG(kLogError) << prefix_ << "program link failed: " << program_->log().toStdString();
    ok = false;
  }
  if (!program_->bind()) VLOG(kLogError) << prefix_ << "program bind failed";
  return ok;
}

void TexturedQuad::Finish() {
  // setAttributeBuffer refers to whichever vertex buffer is bound at that moment, and SetVertices
  // released it, so it is bound again. Without an earlier SetVertices there is no buffer and this
  // fails.
  if (!vertexBuffer_.bind()) VLOG(kLogError) << prefix_ << "opengl buffer failed";
  indexBuffer_.create();
  indexBuffer_.bind();
  indexBuffer_.setUsagePattern(QOpenGLBuffer::StaticDraw);
  indexBuffer_.allocate(kIndices.data(), sizeof(kIndices));

  program_->enableAttributeArray("pos");
  program_->setAttributeBuffer("pos", GL_FLOAT, 0, 3, kStride);
  program_->enableAttributeArray("tex_coords");
  // The texture coordinates follow x, y and z, so they start 12 bytes into each vertex.
  program_->setAttributeBuffer("tex_coords", GL_FLOAT, 3 * sizeof(GLfloat), 2, kStride);
  program_->setUniformValue("frame", 0);

  // The vertex array goes first: it remembers the index buffer's binding, and releasing that
  // buffer while the array is still bound would detach it.
  vertexArray_.release();
  indexBuffer_.release();
  vertexBuffer_.release();
  program_->release();
}

void TexturedQuad::Release() {
  vertexArray_.destroy();
  vertexBuffer_.destroy();
  indexBuffer_.destroy();
  delete texture_;
  // Cleared pointers make a second Release harmless and let Upload, BindProgram and Draw notice
  // that nothing is there. Begin overwrites program_ without deleting it, so setting up again
  // takes a Release first.
  texture_ = nullptr;
  delete program_;
  program_ = nullptr;
}

void TexturedQuad::SetVertices(const Vertices& vertices) {
  constexpr int bytes = sizeof(Vertices);
  if (!vertexBuffer_.isCreated()) {
    vertexBuffer_.create();
    vertexBuffer_.bind();
    vertexBuffer_.setUsagePattern(QOpenGLBuffer::DynamicDraw);
    vertexBuffer_.allocate(vertices.data(), bytes);
  } else {
    vertexBuffer_.bind();
    // OpenGL ES 2 cannot map a buffer.
    if (gles2_) {
      vertexBuffer_.write(0, vertices.data(), bytes);
    } else if (void* mapped = vertexBuffer_.map(QOpenGLBuffer::WriteOnly)) {
      std::memcpy(mapped, vertices.data(), bytes);
      vertexBuffer_.unmap();
    } else {
      // The buffer then keeps its previous vertices.
      VLOG(kLogError) << prefix_ << "vertex buffer mapping is not supported...";
    }
  }
  vertexBuffer_.release();
}

void TexturedQuad::NewTexture(int width, int height, QOpenGLTexture::Filter filter,
                              bool clampToEdge) {
  delete texture_;
  texture_ = new QOpenGLTexture(QOpenGLTexture::Target2D);
  // OpenGL ES 2 accepts only unsized texture formats. Format, size and mip levels must all be set
  // before allocateStorage, which fixes them.
  texture_->setFormat(gles2_ ? QOpenGLTexture::RGBAFormat : QOpenGLTexture::RGBA8_UNorm);
  texture_->setSize(width, height, 1);
  texture_->setMipLevels(1);
  texture_->setMinMagFilters(filter, filter);
  if (clampToEdge) texture_->setWrapMode(QOpenGLTexture::ClampToEdge);
  texture_->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
  if (!texture_->isCreated()) VLOG(kLogError) << prefix_ << "texture is not created";
  if (!texture_->isStorageAllocated()) {
    VLOG(kLogError) << prefix_ << "storage allocated of texture failed";
  }
}

void TexturedQuad::Upload(const void* pixels) {
  if (!texture_) return;
  // Rows are tightly packed, whatever their width.
  QOpenGLPixelTransferOptions options;
  options.setAlignment(1);
  texture_->setData(0, QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, pixels, &options);
}

bool TexturedQuad::BindProgram() {
  if (program_ && program_->bind()) return true;
  VLOG(kLogError) << prefix_ << "shader program not bind";
  return false;
}

// The vertex array brings back the attributes and the index buffer, so the null pointer means
// offset 0 in that buffer. Since the program is released at the end, each Draw needs its own
// BindProgram.
void TexturedQuad::Draw(QOpenGLFunctions* gl) {
  vertexArray_.bind();
  if (texture_) texture_->bind(0);
  gl->glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(kIndices.size()), GL_UNSIGNED_SHORT,
                     nullptr);
  if (texture_) texture_->release();
  vertexArray_.release();
  if (program_) program_->release();
}
