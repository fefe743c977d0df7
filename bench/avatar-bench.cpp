// AvatarManager::GetAvatar answered from memory at 36 pixels (the picture stored at bucket 64,
// scaled down and cut round) beside a plain smooth scale and circle clip of the same picture,
// in the same run. The picture arrives once from the server stand-in, as in the program; the
// two kinds then alternate in rounds so both meet the same machine load.
//   avatar-bench [rounds] [calls per round]   (default 50 rounds of 2000 calls)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>

#include "bench-support.h"
#include "gui/toolkit/avatar-manager.h"

namespace {

using Clock = std::chrono::steady_clock;

// The peer: what a widget would do by itself with the picture in hand.
QPixmap ScaleAndClip(const QPixmap& picture, int size) {
  const QPixmap scaled = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPixmap out(size, size);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, size, size));
  painter.setClipPath(circle);
  painter.drawPixmap(0, 0, scaled);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 2000;
  const std::string bin = benchsupport::BinFolder();
  const std::string folder = benchsupport::MakeFolder("avatar-bench");
  setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!benchsupport::TrustSelfSignedCertificate(folder)) return 1;

  QApplication app(argc, argv);
  // A 64-pixel photograph-like picture: a gradient with a disc, as JPEG.
  QImage source(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) source.setPixel(x, y, qRgb(x * 4, y * 4, 128));
  }
  {
    QPainter painter(&source);
    painter.setBrush(QColor(240, 200, 40));
    painter.drawEllipse(16, 12, 30, 30);
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  source.save(&buffer, "JPEG");
  std::ofstream(folder + "/picture.jpg", std::ios::binary).write(jpeg.constData(), jpeg.size());
  const QString email = QStringLiteral("bench.user@example.com");
  const std::string target =
      "/avatar/" +
      QCryptographicHash::hash(email.toLatin1(), QCryptographicHash::Md5).toHex().toStdString() +
      ".jpg?s=64&d=404";
  const std::optional<benchsupport::ServerStandin> server = benchsupport::StartServerStandin(
      folder, R"({"rules":[{"target":")" + target + R"(","status":200,"file":")" + folder +
                  R"(/picture.jpg"}]})");
  if (!server) return 1;
  setenv("VELNOR_AVATAR_BASE_URL", server->base.c_str(), 1);

  AvatarManager* manager = AvatarManager::Instance();
  bool stored = false;
  QObject::connect(manager, &AvatarManager::OutImageProfileSignal,
                   [&](const QString&, int, const QPixmap&) { stored = true; });
  manager->GetAvatar(email, 36, Qt::transparent, false, {});
  QElapsedTimer waited;
  waited.start();
  while (!stored && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  benchsupport::Stop(server->pid);
  if (!stored) {
    std::fprintf(stderr, "the picture never arrived\n");
    return 1;
  }
  QPixmap picture;
  picture.loadFromData(jpeg, "JPEG");

  std::vector<double> hits, plain;
  qint64 sink = 0;
  for (int round = 0; round < rounds + 2; ++round) {  // the first two warm up
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
      sink += manager->GetAvatar(email, 36, Qt::transparent, false, {}).cacheKey() & 1;
    }
    const double hit = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    start = Clock::now();
    for (int i = 0; i < calls; ++i) sink += ScaleAndClip(picture, 36).cacheKey() & 1;
    const double reference = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (round >= 2) {
      hits.push_back(hit / calls);
      plain.push_back(reference / calls);
    }
  }
  const double hit = benchsupport::Median(hits);
  const double reference = benchsupport::Median(plain);
  std::printf("GetAvatar memory hit at 36 px   %8.2f us\n", hit);
  std::printf("smooth scale + circle clip      %8.2f us\n", reference);
  std::printf("ratio %.2fx   goal <= 2x   %s   (%d rounds of %d calls, sink %lld)\n",
              hit / reference, hit / reference <= 2.0 ? "met" : "NOT met", rounds, calls,
              static_cast<long long>(sink));
  std::filesystem::remove_all(folder);
  return 0;
}
