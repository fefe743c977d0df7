#pragma once

#include <array>
#include <string>

#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLTexture>
#include <QOpenGLVertexArrayObject>

class QOpenGLShaderProgram;
class QString;

// The GL objects of one textured rectangle, as the OpenGL views draw their pictures: a vertex
// array, a buffer of four vertices (x, y, z, u, v) drawn as two triangles, a shader program
// and one RGBA texture on unit 0 (the program's "frame"). Failures are logged after the
// owner's prefix ("OpenGLRenderer: "), so each view keeps its own log lines. Every call needs
// the owner's context current; the owner decides when.
class TexturedQuad {
 public:
  using Vertices = std::array<GLfloat, 20>;

  explicit TexturedQuad(std::string logPrefix);
  ~TexturedQuad();
  TexturedQuad(const TexturedQuad&) = delete;
  TexturedQuad& operator=(const TexturedQuad&) = delete;

  // First half of initializeGL: logs the GL strings and whether the context is OpenGL ES 2,
  // clears to black, creates and binds the vertex array, builds the program from the two
  // shader files and binds it. False when a shader file is refused or the program does not
  // link (logged); the quad then draws nothing.
  bool Begin(QOpenGLFunctions* gl, const QString& vertexShader, const QString& fragmentShader);
  // Second half, after the first SetVertices: the index buffer and the attributes, then every
  // object released.
  void Finish();
  // Frees every GL object (the owner's context current).
  void Release();

  // Creates the vertex buffer with these vertices the first time, writes them later.
  void SetVertices(const Vertices& vertices);

  // Replaces the texture by an empty one of this size; wrap mode left to GL's default unless
  // `clampToEdge`.
  void NewTexture(int width, int height, QOpenGLTexture::Filter filter, bool clampToEdge);
  // Copies tightly packed rows of the texture's size into it.
  void Upload(const void* pixels);

  // Binds the program; false (logged "shader program not bind") without one or when GL
  // refuses.
  bool BindProgram();
  // With the program bound: the rectangle with the texture (if any); releases the program.
  void Draw(QOpenGLFunctions* gl);

  QOpenGLShaderProgram* Program() const { return program_; }
  QOpenGLTexture* Texture() const { return texture_; }
  bool Gles2() const { return gles2_; }

 private:
  std::string prefix_;
  QOpenGLVertexArrayObject vertexArray_;
  QOpenGLBuffer vertexBuffer_{QOpenGLBuffer::VertexBuffer};
  QOpenGLBuffer indexBuffer_{QOpenGLBuffer::IndexBuffer};
  QOpenGLShaderProgram* program_ = nullptr;
  QOpenGLTexture* texture_ = nullptr;
  bool gles2_ = false;
};
