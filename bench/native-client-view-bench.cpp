// The remote screen view: a frame pushed into NativeClientWidget until it is painted (push,
// the event loop until the view's frameSwapped: the upload of the newest frame, the draw and
// the composition into the window; then glFinish) against a bare OpenGL
// widget that uploads the same bytes into a texture of the same size and draws it, at
// 1920 x 1080 and 3840 x 2160, in the same run, interleaved; then the process's resident memory
// over 1,000 pushed and painted frames of each size. Needs an X display with GLX (Xvfb: Mesa
// llvmpipe).
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "figure-reporter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include "api/make_ref_counted.h"
#include "common/foundation/log-message.h"
#include "common/media/video/native-frame-buffer.h"
#include "gui/viewer/native-client-widget.h"

namespace {

NativeClientWidget* g_view = nullptr;
std::string g_renderer;

void KeepRenderer(int, const std::string& text) {
  const std::string prefix = "NativeClientWidget: OpenGL Renderer: ";
  if (text.rfind(prefix, 0) == 0) g_renderer = text.substr(prefix.size());
}

rtc::scoped_refptr<NativeFrameBuffer> Frame(int width, int height, int seed) {
  auto frame = rtc::make_ref_counted<NativeFrameBuffer>(kFourCcArgb, 0, width, height);
  frame->SetSize(width, height);
  uint8_t* p = frame->Format().pixels;
  for (size_t i = 0; i < size_t{frame->Size()}; ++i) p[i] = static_cast<uint8_t>(i * 7 + seed);
  return frame;
}

// The peer: one texture of the frame's size, the bytes uploaded and drawn as one quad.
class BareView : public QOpenGLWidget, protected QOpenGLFunctions {
 public:
  void SetFrame(int width, int height, const uint8_t* pixels) {
    width_ = width, height_ = height, pixels_ = pixels;
  }
  void Finish() {
    makeCurrent();
    glFinish();
    doneCurrent();
  }

 protected:
  void initializeGL() override {
    initializeOpenGLFunctions();
    program_.addShaderFromSourceCode(QOpenGLShader::Vertex,
                                     "attribute vec2 pos; varying vec2 tex;"
                                     "void main() { gl_Position = vec4(pos, 0.0, 1.0);"
                                     " tex = vec2(pos.x + 1.0, 1.0 - pos.y) / 2.0; }");
    program_.addShaderFromSourceCode(QOpenGLShader::Fragment,
                                     "uniform sampler2D frame; varying vec2 tex;"
                                     "void main() { gl_FragColor = texture2D(frame, tex).bgra; }");
    program_.link();
    glGenTextures(1, &texture_);
  }
  void paintGL() override {
    glClear(GL_COLOR_BUFFER_BIT);
    if (!pixels_) return;
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (width_ != allocatedWidth_ || height_ != allocatedHeight_) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      allocatedWidth_ = width_, allocatedHeight_ = height_;
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_);
    static const GLfloat quad[] = {-1, -1, -1, 1, 1, -1, 1, 1};
    program_.bind();
    program_.setUniformValue("frame", 0);
    program_.enableAttributeArray("pos");
    program_.setAttributeArray("pos", GL_FLOAT, quad, 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program_.release();
  }

 private:
  QOpenGLShaderProgram program_;
  GLuint texture_ = 0;
  int width_ = 0, height_ = 0, allocatedWidth_ = 0, allocatedHeight_ = 0;
  const uint8_t* pixels_ = nullptr;
};

BareView* g_bare = nullptr;

void FinishView() {
  g_view->makeCurrent();
  g_view->context()->functions()->glFinish();
  g_view->doneCurrent();
}

int g_viewSwaps = 0;
int g_bareSwaps = 0;

// Runs the event loop until the widget's next frameSwapped: its paint has run and been shown.
void UntilSwapped(const int& swaps) {
  const int before = swaps;
  while (swaps == before) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PushAndPaint(const rtc::scoped_refptr<NativeFrameBuffer>& frame) {
  g_view->PushFrame(frame->width(), frame->height(), frame);
  UntilSwapped(g_viewSwaps);
  FinishView();
}

void BM_PushToPainted(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  // Two buffers in turn, as a producer's pool hands them out.
  const rtc::scoped_refptr<NativeFrameBuffer> frames[2] = {Frame(width, height, 0),
                                                           Frame(width, height, 1)};
  PushAndPaint(frames[1]);  // the texture for this size
  const uint64_t before = g_view->FramesUploaded();
  int i = 0;
  for (auto _ : state) PushAndPaint(frames[i++ & 1]);
  if (g_view->FramesUploaded() - before != static_cast<uint64_t>(state.iterations())) {
    state.SkipWithError("a frame was not uploaded");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{width} * height * 4);
}

void BM_BareUploadDraw(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const rtc::scoped_refptr<NativeFrameBuffer> frames[2] = {Frame(width, height, 0),
                                                           Frame(width, height, 1)};
  g_bare->SetFrame(width, height, frames[1]->Format().pixels);
  g_bare->update();
  UntilSwapped(g_bareSwaps);
  g_bare->Finish();
  int i = 0;
  for (auto _ : state) {
    g_bare->SetFrame(width, height, frames[i++ & 1]->Format().pixels);
    g_bare->update();
    UntilSwapped(g_bareSwaps);
    g_bare->Finish();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{width} * height * 4);
}

BENCHMARK(BM_BareUploadDraw)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushToPainted)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareUploadDraw)->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushToPainted)->Args({3840, 2160})->Unit(benchmark::kMillisecond);

class RatioReporter : public FigureReporter {
 public:
  RatioReporter() : FigureReporter(Clock::kWall) {}

  void PrintRatios() const {
    std::printf("\npush to painted / bare upload and draw of the same bytes (wall, same run)\n");
    for (const char* size : {"1920/1080", "3840/2160"}) {
      const double view = Time(std::string("BM_PushToPainted/") + size);
      const double bare = Time(std::string("BM_BareUploadDraw/") + size);
      if (view <= 0 || bare <= 0) continue;
      std::printf("  %s: %.2f ms vs %.2f ms  %.2fx   goal <= 1.25x %s\n", size, view, bare,
                  view / bare, view / bare <= 1.25 ? "(met)" : "(not met)");
    }
  }
};

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory after 10, 100 and 1,000 frames pushed and painted, fresh buffers from a pool
// of four as a producer would recycle them.
void ResidentOver1000(int width, int height) {
  std::vector<rtc::scoped_refptr<NativeFrameBuffer>> pool;
  for (int i = 0; i < 4; ++i) pool.push_back(Frame(width, height, i));
  long at10 = 0, at100 = 0;
  for (int i = 1; i <= 1000; ++i) {
    PushAndPaint(pool[i % pool.size()]);
    QCoreApplication::processEvents();
    if (i == 10) at10 = ResidentKiB();
    if (i == 100) at100 = ResidentKiB();
  }
  const long at1000 = ResidentKiB();
  std::printf("  %d x %d: RSS after 10 frames %ld KiB, after 100 %ld KiB, after 1000 %ld KiB "
              "(100 -> 1000: %+ld KiB)\n",
              width, height, at10, at100, at1000, at1000 - at100);
}

}  // namespace

int main(int argc, char** argv) {
  SetLogSink(&KeepRenderer);
  QApplication app(argc, argv);
  NativeClientWidget view(nullptr, nullptr);
  view.setGeometry(0, 0, 960, 540);
  view.show();
  BareView bare;
  bare.setGeometry(960, 0, 960, 540);
  bare.show();
  g_view = &view;
  g_bare = &bare;
  QObject::connect(&view, &QOpenGLWidget::frameSwapped, [] { ++g_viewSwaps; });
  QObject::connect(&bare, &QOpenGLWidget::frameSwapped, [] { ++g_bareSwaps; });
  QElapsedTimer wait;
  wait.start();
  // Both windows mapped and exposed: a repaint of a window not yet exposed paints nothing.
  auto exposed = [](QWidget& w) { return w.windowHandle() && w.windowHandle()->isExposed(); };
  while (!(view.IsInitialized() && exposed(view) && exposed(bare)) && wait.elapsed() < 10000) {
    QCoreApplication::processEvents();
  }
  if (!view.IsInitialized()) {
    std::fprintf(stderr, "native-client-view-bench: the view was not initialized (GLX?)\n");
    return 1;
  }
  view.SetFrameUpdateEnabled(true);
  std::printf("native-client-view-bench: OpenGL renderer %s; views 960 x 540; "
              "goal: push to painted <= 1.25x bare upload and draw\n",
              g_renderer.c_str());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  std::printf("\nResident memory over 1,000 frames\n");
  ResidentOver1000(1920, 1080);
  ResidentOver1000(3840, 2160);
  return 0;
}
