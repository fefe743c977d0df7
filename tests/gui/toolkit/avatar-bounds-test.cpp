// What one avatar may cost: the decoding work of a hostile JPEG, the memory of a picture kept for
// a small bucket, and the memory of the whole in-memory cache.
#include <string>

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

#include "avatar-test-support.h"
#include "gui/toolkit/avatar-manager.h"
#include "gui/toolkit/avatar-reply.h"
#include "toolkit-test-support.h"

namespace {

using toolkittest::kTransparent;

using toolkittest::AvatarRule;
using toolkittest::AvatarService;
using toolkittest::AvatarTarget;
using toolkittest::Encoded;
using toolkittest::ProcessEventsUntil;

std::string Segment(unsigned char marker, const std::string& payload) {
  const std::size_t length = payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         payload;
}

// A progressive 8x8 grey JPEG: its DC in a first scan, then `scans - 1` refinement scans of
// the same bit. Decoders take the repeated refinements with a warning, each one a pass over
// every block; `comment` goes into a COM segment before the frame.
std::string ManyScanJpeg(int scans, const std::string& comment = {}) {
  std::string jpeg = "\xFF\xD8";
  if (!comment.empty()) jpeg += Segment(0xFE, comment);
  jpeg += Segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // all-ones table
  jpeg += Segment(0xC2, std::string("\x08\x00\x08\x00\x08\x01\x01\x11\x00", 9));
  // DC table 0: one code of one bit for category 0.
  jpeg += Segment(0xC4, std::string(1, '\0') + '\x01' + std::string(15, '\0') + '\0');
  const std::string first("\x01\x01\x00\x00\x00\x01", 6);   // Ss 0, Se 0, Ah 0, Al 1
  const std::string refine("\x01\x01\x00\x00\x00\x10", 6);  // Ss 0, Se 0, Ah 1, Al 0
  for (int scan = 0; scan < scans; ++scan) {
    jpeg += Segment(0xDA, scan == 0 ? first : refine);
    jpeg += '\x7F';  // one bit of data, the rest padding
  }
  return jpeg + "\xFF\xD9";
}

std::string ProgressiveJpeg(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(true);
  EXPECT_TRUE(writer.write(image));
  return bytes.toStdString();
}

TEST(AvatarReplyTest, JpegScansAreBoundedBeforeDecoding) {
  toolkittest::App();
  const std::string fdInComment = std::string(200, '\xFF') + "\xDA\x00\x08";
  const struct {
    const char* what;
    std::string body;
    AvatarReplyVerdict verdict;
  } cases[] = {
      {"progressive from Qt", ProgressiveJpeg(toolkittest::RowPicture(300, 200)),
       AvatarReplyVerdict::kImage},
      {"64 scans", ManyScanJpeg(kAvatarReplyMaxScans), AvatarReplyVerdict::kImage},
      {"start-of-scan bytes in a comment", ManyScanJpeg(2, fdInComment),
       AvatarReplyVerdict::kImage},
      {"65 scans", ManyScanJpeg(kAvatarReplyMaxScans + 1), AvatarReplyVerdict::kTooManyScans},
      {"53,000 scans", ManyScanJpeg(53000), AvatarReplyVerdict::kTooManyScans},
  };
  for (const auto& each : cases) {
    QImage image;
    EXPECT_EQ(DecodeAvatarReply(QByteArray::fromStdString(each.body), &image), each.verdict)
        << each.what;
    EXPECT_EQ(image.isNull(), each.verdict != AvatarReplyVerdict::kImage) << each.what;
  }
  EXPECT_EQ(CountJpegScans(QByteArray::fromStdString(ManyScanJpeg(53000)), 100), 101);
  EXPECT_STREQ(AvatarReplyVerdictText(AvatarReplyVerdict::kTooManyScans), "too many scans");
}

TEST(AvatarManagerTest, LargePictureIsKeptAtItsBucketSize) {
  toolkittest::App();
  AvatarService service;
  const QString email = QStringLiteral("big.picture@example.com");
  const std::string picture =
      service.File("big.jpg", Encoded(toolkittest::SolidPicture(1024, 1024, Qt::red), "JPEG"));
  Json::Value rules(Json::arrayValue);
  rules.append(AvatarRule(AvatarTarget(email, 64), 200, picture));
  ASSERT_TRUE(service.Start(rules, {}));
  AvatarManager* manager = AvatarManager::Instance();
  QSize announced;
  QObject context;
  QObject::connect(manager, &AvatarManager::OutImageProfileSignal, &context,
                   [&](const QString&, int, const QPixmap& pixmap) { announced = pixmap.size(); });
  manager->GetAvatar(email, 40, kTransparent, false, {});
  ASSERT_TRUE(ProcessEventsUntil([&] { return !manager->IsPending(email, 64, false); }));
  EXPECT_EQ(announced, QSize(64, 64));
  EXPECT_LE(manager->CacheBytes(), 64 * 64 * 4);
  const QImage cached(manager->CacheFilePath(email, 64, false));
  EXPECT_EQ(cached.size(), QSize(64, 64));
}

TEST(AvatarManagerTest, CacheDropsTheLeastRecentlyShownPastItsBound) {
  toolkittest::App();
  AvatarService service;
  const QString names[] = {QStringLiteral("a@example.com"), QStringLiteral("b@example.com"),
                           QStringLiteral("c@example.com"), QStringLiteral("d@example.com")};
  const std::string picture =
      service.File("p.jpg", Encoded(toolkittest::SolidPicture(64, 64, Qt::blue), "JPEG"));
  Json::Value rules(Json::arrayValue);
  for (const QString& name : names) rules.append(AvatarRule(AvatarTarget(name, 64), 200, picture));
  ASSERT_TRUE(service.Start(rules, {}));
  AvatarManager* manager = AvatarManager::Instance();
  const qint64 onePicture = 64 * 64 * 4;
  manager->SetCacheLimit(3 * onePicture);
  auto show = [&](const QString& name) {
    manager->GetAvatar(name, 64, kTransparent, false, {});
    return ProcessEventsUntil([&] { return !manager->IsPending(name, 64, false); });
  };
  ASSERT_TRUE(show(names[0]));
  ASSERT_TRUE(show(names[1]));
  ASSERT_TRUE(show(names[2]));
  EXPECT_EQ(manager->CacheBytes(), 3 * onePicture);
  // a is shown again (from memory): b is now the least recently shown, and goes for d.
  manager->GetAvatar(names[0], 64, kTransparent, false, {});
  EXPECT_FALSE(manager->IsPending(names[0], 64, false));
  ASSERT_TRUE(show(names[3]));
  EXPECT_EQ(manager->CacheBytes(), 3 * onePicture);
  for (const QString& kept : {names[0], names[2], names[3]}) {
    manager->GetAvatar(kept, 64, kTransparent, false, {});
    EXPECT_FALSE(manager->IsPending(kept, 64, false)) << kept.toStdString();
  }
  manager->GetAvatar(names[1], 64, kTransparent, false, {});
  EXPECT_TRUE(manager->IsPending(names[1], 64, false));
}

}  // namespace
