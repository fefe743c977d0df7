// Adding an own camera background of 4096x4096 pixels through the camera settings page, against
// the bare work it stands on, in the same process:
//   BM_AddPicture: WebcamConfigurationWidget::AddBackgroundFile (size check, decode, scale into
//     2048x2048, PNG saved whole, the list saved, the thumbnail made); the picture is removed
//     again outside the timing;
//   BM_BareReadScaleSave: QImageReader::read, QImage::scaled (smooth, ratio kept) and a PNG
//     save of the same file.
// The process's peak resident memory is printed at the end (ru_maxrss).
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include "common/foundation/log-message.h"
#include "gui/settings/webcam-configuration-widget.h"

namespace {

QString picture;
QString folder;

// A picture that compresses like a photograph rather than a flat colour: gradients with noise.
QString MakePicture(const QString& path) {
  QImage image(4096, 4096, QImage::Format_RGB32);
  uint32_t seed = 12345;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 28);
      line[x] = qRgb((x / 16 + noise) & 0xff, (y / 16 + noise) & 0xff, ((x + y) / 32) & 0xff);
    }
  }
  image.save(path, "PNG");
  return path;
}

void BM_AddPicture(benchmark::State& state) {
  WebcamConfigurationWidget page;
  for (auto _ : state) {
    if (!page.AddBackgroundFile(picture)) state.SkipWithError("the picture was refused");
    state.PauseTiming();
    page.OnBackgroundRemoveSignal(page.BackgroundsFolder() + "/" + page.PictureNames().back() +
                                  ".png");
    QApplication::processEvents();  // the removed thumbnail is deleted
    state.ResumeTiming();
  }
}

void BM_BareReadScaleSave(benchmark::State& state) {
  const QString target = folder + "/bare.png";
  for (auto _ : state) {
    QImageReader reader(picture);
    QImage image = reader.read();
    image = image.scaled(2048, 2048, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!image.save(target, "PNG")) state.SkipWithError("the picture was not saved");
  }
}

}  // namespace

BENCHMARK(BM_AddPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareReadScaleSave)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  SetLogSink([](int, const std::string&) {});
  QTemporaryDir dir;
  folder = dir.path();
  setenv("XDG_DATA_HOME", folder.toLocal8Bit().constData(), 1);
  QApplication app(argc, argv);
  picture = MakePicture(folder + "/picture-4096.png");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %ld MiB\n", usage.ru_maxrss / 1024);
  return 0;
}
