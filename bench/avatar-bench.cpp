// Then what a hostile picture may cost the GUI thread: the refusal of a JPEG of 53,000 scans,
// the decoding of the worst one still let through (64 scans of 2048 x 2048), and, for scale, a
// plain decoding of 1,000 scans of that size, as every avatar got before the scan bound.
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
#include "gui/toolkit/avatar-reply.h"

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

std::string Segment(unsigned char marker, const std::string& payload) {
  const std::size_t length = payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         payload;
}

// A progressive grey JPEG of side x side pixels: a DC scan, then `scans - 1` refinements of the
// same bit, each one bit per block.
QByteArray ManyScanJpeg(int scans, int side) {
  std::string jpeg = "\xFF\xD8";
  jpeg += Segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
  const char high = static_cast<char>(side >> 8), low = static_cast<char>(side & 0xFF);
  jpeg += Segment(0xC2, std::string{'\x08', high, low, high, low, '\x01', '\x01', '\x11', '\0'});
  jpeg += Segment(0xC4, std::string(1, '\0') + '\x01' + std::string(15, '\0') + '\0');
  const std::size_t bytes = std::max(1, (side / 8) * (side / 8) / 8);
  for (int scan = 0; scan < scans; ++scan) {
    jpeg += Segment(0xDA, std::string("\x01\x01\x00\x00\x00", 5) + (scan == 0 ? '\x01' : '\x10'));
    jpeg += std::string(bytes, '\0');
  }
  jpeg += "\xFF\xD9";
  return QByteArray::fromStdString(jpeg);
}

// Median milliseconds of `runs` calls.
template <typename Call>
double MedianMs(int runs, Call&& call) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    call();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return benchsupport::Median(times);
}

void HostilePictures() {
  const QByteArray refused = ManyScanJpeg(53000, 8);
  const QByteArray worst = ManyScanJpeg(kAvatarReplyMaxScans, 2048);
  const QByteArray unbounded = ManyScanJpeg(1000, 2048);
  QImage image;
  AvatarReplyVerdict verdict = AvatarReplyVerdict::kImage;
  const double refusal = MedianMs(20, [&] { verdict = DecodeAvatarReply(refused, &image); });
  std::printf("53,000 scans (%lld bytes): %s in %.1f us\n", static_cast<long long>(refused.size()),
              AvatarReplyVerdictText(verdict), refusal * 1000);
  const double allowed = MedianMs(5, [&] { verdict = DecodeAvatarReply(worst, &image); });
  std::printf("64 scans of 2048 x 2048 (%lld bytes): %s in %.1f ms\n",
              static_cast<long long>(worst.size()), AvatarReplyVerdictText(verdict), allowed);
  const double plain = MedianMs(3, [&] { image = QImage::fromData(unbounded, "jpeg"); });
  std::printf("1,000 scans of 2048 x 2048 decoded without the bound: %.1f ms (%.2f ms a scan)\n",
              plain, plain / 1000);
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
  HostilePictures();
  std::filesystem::remove_all(folder);
  return 0;
}
