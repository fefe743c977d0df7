/*
 * Checks how cursor pictures and their hotspots travel as JSON objects holding a Base64 PNG, and
 * how drawing tools and received pictures become cursors for a view. Small helpers build a
 * patterned picture, encode it, wrap it in an object or forge its header, and the tests feed the
 * result to the CursorImages functions and compare pixels, sizes, ratios and hotspots. Tests that
 * render icons or build cursors call EnsureGuiApplication first; the others work on QImage alone.
 */
#include "common/foundation/images/cursor-images.h"
#include "support/json.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

#include <atomic>
#include <climits>
#include <cstdint>
#include <string>

namespace {

// Pixmaps and cursors need a GUI application; the offscreen platform serves without a display.
bool EnsureGuiApplication() {
  if (QCoreApplication::instance() == nullptr) {
    // The platform plugin is chosen while QGuiApplication is constructed, so the variable has to
    // be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static rather than locals that end with the call.
    static int argc = 1;
    static char name[] = "foundation_images_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);  // lives as long as the process
  }
  // An application made elsewhere may be a plain QCoreApplication; the cast then gives null and
  // the calling test stops at its ASSERT.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

using testsupport::Parse;

// A picture whose every pixel differs from its neighbours, so placement errors show.
QImage Pattern(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Red steps by 7 along a row and green by 5 down a column. Alpha runs from 128 to 227, so no
      // pixel is fully transparent, and an alpha of 0 in a canvas can only come from added margin.
      image.setPixel(x, y, qRgba((x * 7) & 0xff, (y * 5) & 0xff, (x + y) & 0xff, 128 + (x % 100)));
    }
  }
  return image;
}

// PNG is lossless and stores alpha unmultiplied, so an ARGB32 picture comes back from these bytes
// with the same values.
QByteArray Png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

std::string Base64Png(const QImage& image) {
  return Png(image).toBase64().toStdString();
}

// The extra text is spliced in raw after the image member, so it must bring its own leading comma:
// ,"scale":2 gives {"image":"...","scale":2}.
Json::Value CursorObject(const std::string& image, const std::string& extra = "") {
  return Parse(R"({"image":")" + image + "\"" + extra + "}");
}

// The CRC-32 that PNG chunks carry, computed bit by bit. The term 0u - (crc & 1u) is all ones when
// the low bit is set and zero otherwise, so the polynomial is mixed in without a branch.
uint32_t Crc32(const QByteArray& bytes) {
  uint32_t crc = 0xffffffffu;
  for (const char c : bytes) {
    // Without the cast a negative char would be sign-extended and disturb the upper 24 bits too.
    crc ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Writes the most significant byte first, as PNG stores its numbers: 20000 is 0x4E20 and becomes
// 00 00 4E 20. The four bytes must already exist in the array.
void PutBigEndian(QByteArray& bytes, int at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
}

// A real PNG whose header is rewritten to announce another size, its checksum made right.
QByteArray PngAnnouncing(uint32_t width, uint32_t height) {
  // Offsets follow the PNG layout: 8 signature bytes, 4 of chunk length, the type IHDR at 12,
  // width at 16, height at 20 and the checksum at 29. That checksum covers the type and 13 data
  // bytes, 17 from offset 12, so it has to be computed after both sizes are written.
  QByteArray png = Png(Pattern(1, 1));
  PutBigEndian(png, 16, width);
  PutBigEndian(png, 20, height);
  PutBigEndian(png, 29, Crc32(png.mid(12, 17)));
  return png;
}

// Atomic because Qt may call a message handler from whichever thread logs.
std::atomic<int> g_qtMessages{0};
void CountMessage(QtMsgType, const QMessageLogContext&, const QString&) {
  ++g_qtMessages;
}

TEST(CursorImagesTest, RoundTripKeepsPixelsAndHotspot) {
  const QImage original = Pattern(32, 32);
  const Json::Value object = CursorImages::CursorImageToJson(original, 10, 12);
  ASSERT_TRUE(object.isObject());
  EXPECT_EQ(object["hotspot_x"].asInt(), 10);
  EXPECT_EQ(object["hotspot_y"].asInt(), 12);
  // Standard Base64, completed with equals signs.
  const std::string image = object["image"].asString();
  EXPECT_EQ(image.size() % 4, 0u);
  EXPECT_EQ(
      image.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
      std::string::npos);

  QImage picture;
  QPointF hotspot;
  ASSERT_TRUE(CursorImages::CursorImageFromJson(object, picture, hotspot));
  EXPECT_EQ(picture.size(), QSize(32, 32));
  EXPECT_DOUBLE_EQ(picture.devicePixelRatio(), 1.0);
  EXPECT_EQ(hotspot, QPointF(10, 12));
  // The decoder may choose another pixel format, and QImage compares unequal when formats differ,
  // so the picture is converted first.
  EXPECT_EQ(picture.convertToFormat(QImage::Format_ARGB32), original);
}

// The canvas is the smallest one covering both the picture and the hotspot pixel. With the hotspot
// at (-4, 40) the picture moves right by 4, giving a width of 36, and row 40 needs a height of 41;
// the hotspot is then reported as (0, 40). Column 31 is still inside a 32 pixel picture, while 32
// adds one column.
TEST(CursorImagesTest, CanvasGrowsToHoldAHotspotOutsideThePicture) {
  const struct {
    int hotspotX, hotspotY;
    QSize canvas;
    QPoint pictureAt;
    int outX, outY;
  } cases[] = {
      {-4, 40, QSize(36, 41), QPoint(4, 0), 0, 40},  {10, 10, QSize(32, 32), QPoint(0, 0), 10, 10},
      {31, 31, QSize(32, 32), QPoint(0, 0), 31, 31}, {32, 0, QSize(33, 32), QPoint(0, 0), 32, 0},
      {-1, -2, QSize(33, 34), QPoint(1, 2), 0, 0},
  };
  const QImage original = Pattern(32, 32);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hotspotX << "," << c.hotspotY);
    const Json::Value object = CursorImages::CursorImageToJson(original, c.hotspotX, c.hotspotY);
    ASSERT_TRUE(object.isObject());
    EXPECT_EQ(object["hotspot_x"].asInt(), c.outX);
    EXPECT_EQ(object["hotspot_y"].asInt(), c.outY);
    QImage canvas;
    // Decoded with Qt directly rather than through CursorImageFromJson, so an error shared by both
    // directions cannot cancel out.
    ASSERT_TRUE(canvas.loadFromData(
        QByteArray::fromBase64(QByteArray::fromStdString(object["image"].asString()))));
    canvas = canvas.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(canvas.size(), c.canvas);
    EXPECT_EQ(canvas.copy(QRect(c.pictureAt, original.size())), original);
    // Only a picture moved to the right leaves margin at (0, 0); otherwise that pixel belongs to
    // the picture or is not checked.
    if (c.pictureAt.x() > 0) {
      EXPECT_EQ(qAlpha(canvas.pixel(0, 0)), 0);
    }
  }
  EXPECT_TRUE(CursorImages::CursorImageToJson(QImage(), 0, 0).isNull());
}

TEST(CursorImagesTest, RefusesBadObjectsAndLeavesTheOutputsAlone) {
  const std::string small = Base64Png(Pattern(8, 8));
  // The truncated PNG keeps 40 bytes, more than the 33 of signature and header, so its size is
  // still readable and the damage lies behind it. The long text is one Base64 group above what the
  // largest allowed PNG needs: a limit of 10 bytes would give 12 / 3 * 4 = 16 characters, plus 4.
  const struct {
    const char* what;
    Json::Value value;
  } cases[] = {
      {"513 wide", CursorObject(Base64Png(Pattern(513, 4)))},
      {"513 high", CursorObject(Base64Png(Pattern(4, 513)))},
      {"image is a number", Parse(R"({"image":12})")},
      {"no image", Parse(R"({"hotspot_x":1})")},
      {"not an object", Parse(R"(["image"])")},
      {"null", Json::Value()},
      {"not PNG", CursorObject(QByteArray("GIF89a....").toBase64().toStdString())},
      {"empty", CursorObject("")},
      {"not Base64", CursorObject(small.substr(0, 8) + "*" + small.substr(8))},
      {"truncated PNG", CursorObject(Png(Pattern(8, 8)).left(40).toBase64().toStdString())},
      {"zero size", CursorObject(PngAnnouncing(0, 8).toBase64().toStdString())},
      {"too long", CursorObject(std::string((CursorImages::kMaximumCursorPngBytes + 2) / 3 * 4 + 4, 'A'))},
  };
  for (const auto& c : cases) {
    // Start values that none of the cases could produce, so a partly written output shows up.
    QImage picture = Pattern(3, 3);
    QPointF hotspot(7, 7);
    EXPECT_FALSE(CursorImages::CursorImageFromJson(c.value, picture, hotspot)) << c.what;
    EXPECT_EQ(picture.size(), QSize(3, 3)) << c.what;
    EXPECT_EQ(hotspot, QPointF(7, 7)) << c.what;
  }
}

TEST(CursorImagesTest, LargestPictureIsAccepted) {
  QImage picture;
  QPointF hotspot;
  ASSERT_TRUE(
      CursorImages::CursorImageFromJson(CursorObject(Base64Png(Pattern(512, 512))), picture, hotspot));
  EXPECT_EQ(picture.size(), QSize(512, 512));
  // 512 / 64 gives 8, above the 4 at which a stated scale is capped: the cap does not hold back
  // the ratio that comes from the size.
  EXPECT_DOUBLE_EQ(picture.devicePixelRatio(), 8.0);  // shown at 64 x 64
}

TEST(CursorImagesTest, PictureBombIsRefusedWithoutDecoding) {
  const QByteArray bomb = PngAnnouncing(20000, 20000);
  // Decoded at four bytes a pixel this would take 1.6 billion bytes, from a file of less than 200.
  EXPECT_LT(bomb.size(), 200);
  int width = 0;
  int height = 0;
  ASSERT_TRUE(CursorImages::PngAnnouncedSize(bomb, &width, &height));
  EXPECT_EQ(width, 20000);
  EXPECT_EQ(height, 20000);

  // Qt's image reader reports what it decodes or rejects; nothing may reach it.
  g_qtMessages = 0;
  // The handler is process-wide. No ASSERT stands between here and the line that restores it,
  // because an early return would leave the counter installed for later tests.
  const QtMessageHandler previous = qInstallMessageHandler(&CountMessage);
  QImage picture;
  QPointF hotspot;
  const bool accepted =
      CursorImages::CursorImageFromJson(CursorObject(bomb.toBase64().toStdString()), picture, hotspot);
  const int messagesFromUs = g_qtMessages.load();
  // The same bytes handed to the decoder directly do make it speak.
  QImage direct;
  direct.loadFromData(bomb, "PNG");
  const int messagesFromDecoder = g_qtMessages.load() - messagesFromUs;
  qInstallMessageHandler(previous);

  EXPECT_FALSE(accepted);
  EXPECT_TRUE(picture.isNull());
  EXPECT_EQ(messagesFromUs, 0);
  // Shows that the handler does hear the decoder; without this the zero above would prove nothing.
  EXPECT_GT(messagesFromDecoder, 0);
}

// The ratio is the larger of size / 64 and the stated scale, the latter held between 1 and 4. So
// 128 pixels give 2 without a scale, 32 pixels with scale 10 give 4, and 256 pixels with scale 2
// give 4 from their size. A scale that is text counts as absent.
TEST(CursorImagesTest, ScaleSetsTheDevicePixelRatio) {
  const struct {
    int size;
    const char* extra;
    double ratio;
  } cases[] = {
      {128, "", 2.0},
      {32, R"(,"scale":2)", 2.0},
      {32, R"(,"scale":10)", 4.0},
      {32, R"(,"scale":0.5)", 1.0},
      {32, R"(,"scale":"2")", 1.0},
      {32, R"(,"scale":-3)", 1.0},
      {256, R"(,"scale":2)", 4.0},
      {32, R"(,"scale":1.5)", 1.5},
  };
  for (const auto& c : cases) {
    QImage picture;
    QPointF hotspot;
    ASSERT_TRUE(CursorImages::CursorImageFromJson(
        CursorObject(Base64Png(Pattern(c.size, c.size)), c.extra), picture, hotspot))
        << c.size << c.extra;
    EXPECT_DOUBLE_EQ(picture.devicePixelRatio(), c.ratio) << c.size << c.extra;
  }
}

// The hotspot arrives in picture pixels, is cut to whole numbers, held within 0 to 31, and then
// divided by the device pixel ratio: (30, 10) at scale 2 becomes (15, 5). Text and null count as
// 0, and numbers beyond the int range end at the nearer edge.
TEST(CursorImagesTest, HotspotIsClampedToThePictureAndScaled) {
  const std::string image = Base64Png(Pattern(32, 32));
  const struct {
    const char* extra;
    QPointF hotspot;
  } cases[] = {
      {R"(,"hotspot_x":500,"hotspot_y":3)", QPointF(31, 3)},
      {R"(,"hotspot_x":-5,"hotspot_y":-1)", QPointF(0, 0)},
      {R"(,"hotspot_x":"4","hotspot_y":null)", QPointF(0, 0)},
      {R"(,"hotspot_x":1e300,"hotspot_y":-1e300)", QPointF(31, 0)},
      {R"(,"hotspot_x":18446744073709551615,"hotspot_y":7.9)", QPointF(31, 7)},
      {R"(,"hotspot_x":30,"hotspot_y":10,"scale":2)", QPointF(15, 5)},
  };
  for (const auto& c : cases) {
    QImage picture;
    QPointF hotspot;
    ASSERT_TRUE(CursorImages::CursorImageFromJson(CursorObject(image, c.extra), picture, hotspot))
        << c.extra;
    EXPECT_EQ(hotspot, c.hotspot) << c.extra;
  }
}

// JsonInt cuts towards zero and saturates: 3.7 gives 3, -3.7 gives -3, and 4000000000 gives
// INT_MAX. Text, booleans, objects, absent members and a container that is not an object all give
// 0.
TEST(CursorImagesTest, JsonNumbers) {
  const Json::Value object =
      Parse(R"({"i":-7,"u":4000000000,"r":3.7,"n":-3.7,"big":1e300,"s":"5","b":true,"o":{}})");
  EXPECT_EQ(CursorImages::JsonInt(object, "i"), -7);
  EXPECT_EQ(CursorImages::JsonInt(object, "u"), INT_MAX);
  EXPECT_EQ(CursorImages::JsonInt(object, "r"), 3);
  EXPECT_EQ(CursorImages::JsonInt(object, "n"), -3);
  EXPECT_EQ(CursorImages::JsonInt(object, "big"), INT_MAX);
  EXPECT_EQ(CursorImages::JsonInt(object, "s"), 0);
  EXPECT_EQ(CursorImages::JsonInt(object, "b"), 0);
  EXPECT_EQ(CursorImages::JsonInt(object, "o"), 0);
  EXPECT_EQ(CursorImages::JsonInt(object, "absent"), 0);
  EXPECT_EQ(CursorImages::JsonInt(Parse("[1]"), "i"), 0);

  EXPECT_EQ(CursorImages::WidthFromJson(Parse(R"({"width":-3})")), 0.0);
  EXPECT_EQ(CursorImages::WidthFromJson(Parse(R"({"width":1920})")), 1920.0);
  EXPECT_EQ(CursorImages::WidthFromJson(Parse(R"({"width":"1920"})")), 0.0);
  EXPECT_EQ(CursorImages::WidthFromJson(Parse(R"({})")), 0.0);
  EXPECT_EQ(CursorImages::WidthFromJson(Parse(R"("width")")), 0.0);

  // A first or second argument that is not positive gives the neutral ratio 1, which also avoids a
  // division by zero.
  EXPECT_EQ(CursorImages::PositiveRatio(0, 2.0), 1.0);
  EXPECT_EQ(CursorImages::PositiveRatio(5, 0.0), 1.0);
  EXPECT_EQ(CursorImages::PositiveRatio(-5, 2.0), 1.0);
  EXPECT_EQ(CursorImages::PositiveRatio(960, 1920.0), 0.5);

  QImage image = Pattern(4, 4);
  image.setDevicePixelRatio(2.0);
  // The scale divides the device pixel ratio, so a larger scale shows the same pixels larger: 2.0
  // / 2.0 = 1.0 and 2.0 / 0.5 = 4.0. Zero and negative scales leave the ratio alone.
  EXPECT_DOUBLE_EQ(CursorImages::ImageWithScale(image, 2.0).devicePixelRatio(), 1.0);
  EXPECT_DOUBLE_EQ(CursorImages::ImageWithScale(image, 0.5).devicePixelRatio(), 4.0);
  EXPECT_DOUBLE_EQ(CursorImages::ImageWithScale(image, 0.0).devicePixelRatio(), 2.0);
  EXPECT_DOUBLE_EQ(CursorImages::ImageWithScale(image, -1.0).devicePixelRatio(), 2.0);
}

TEST(CursorImagesTest, SvgIsDrawnTintedAtItsScale) {
  ASSERT_TRUE(EnsureGuiApplication());
  const QColor color(200, 40, 90);
  const QImage icon = CursorImages::RenderSvgWithColor(":/draw/pen", color, 2.0);
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.size(), QSize(48, 48));
  EXPECT_DOUBLE_EQ(icon.devicePixelRatio(), 2.0);
  EXPECT_EQ(icon.format(), QImage::Format_ARGB32);
  // White inside takes the colour exactly; outside stays transparent.
  EXPECT_EQ(icon.pixel(24, 24), qRgba(200, 40, 90, 255));
  EXPECT_EQ(qAlpha(icon.pixel(2, 2)), 0);
  // 37.5 pixels: halves are rounded away from zero.
  EXPECT_EQ(CursorImages::RenderSvgWithColor(":/draw/pen", color, 1.5625).size(), QSize(38, 38));
  // The eraser is 20 by 30 at scale 1, so the size comes from the icon and is not a fixed square.
  EXPECT_EQ(CursorImages::RenderSvgWithColor(":/draw/eraser", color, 1.0).size(), QSize(20, 30));

  EXPECT_TRUE(CursorImages::RenderSvgWithColor(":/draw/missing", color, 1.0).isNull());
  EXPECT_TRUE(CursorImages::RenderSvgWithColor(":/draw/pen", color, 0.0).isNull());
  EXPECT_TRUE(CursorImages::RenderSvgWithColor(":/draw/pen", color, -2.0).isNull());
}

TEST(CursorImagesTest, DrawingTools) {
  ASSERT_TRUE(EnsureGuiApplication());
  EXPECT_EQ(CursorImages::DrawToolIconPath("pen"), ":/draw/pen");
  EXPECT_EQ(CursorImages::DrawToolIconPath("eraser"), ":/draw/eraser");
  EXPECT_EQ(CursorImages::DrawToolIconPath("Pen"), "");
  EXPECT_EQ(CursorImages::DrawToolIconPath(""), "");

  QImage icon(48, 48, QImage::Format_ARGB32);
  icon.setDevicePixelRatio(2.0);
  // Hotspots are in logical units, measured from the lower left corner. 48 pixels at ratio 2 are
  // 24 units, so the pen has 24 - 2 = 22 and the eraser 24 - 6 = 18. The tall eraser below has 60
  // / 2 - 6 = 24.
  EXPECT_EQ(CursorImages::DrawToolHotspot("pen", icon), QPointF(2, 22));
  EXPECT_EQ(CursorImages::DrawToolHotspot("eraser", icon), QPointF(6, 18));
  EXPECT_EQ(CursorImages::DrawToolHotspot("Pen", icon), QPointF(6, 18));

  QImage picture;
  QPointF hotspot(1, 1);
  ASSERT_TRUE(CursorImages::DrawToolImage("eraser", Qt::red, picture, hotspot, 2.0));
  EXPECT_EQ(picture.size(), QSize(40, 60));
  EXPECT_EQ(hotspot, QPointF(6, 24));
  EXPECT_FALSE(CursorImages::DrawToolImage("Pen", Qt::red, picture, hotspot, 2.0));
  EXPECT_EQ(hotspot, QPointF(6, 24));
}

TEST(CursorImagesTest, PointerForAView) {
  ASSERT_TRUE(EnsureGuiApplication());
  PointerLook look;
  look.picture = Pattern(32, 32);
  look.hotspot = QPointF(10, 10);

  // The picture is scaled by view width over reference width: 960 / 1920 halves 32 pixels to 16
  // and the hotspot to 5. A 2x screen doubles the pixels but not the hotspot, which stays logical.
  // The tiny width hits the 256 pixel cap, a factor of 8, and the hotspot follows it to 80.
  const struct {
    double lookWidth;
    int viewWidth;
    double ratio;
    QSize pixels;
    QPoint hotspot;
  } cases[] = {
      {0, 960, 1.0, QSize(32, 32), QPoint(10, 10)},         // no reference width: as it is
      {1920, 960, 1.0, QSize(16, 16), QPoint(5, 5)},        // half as wide a view: halved
      {1920, 960, 2.0, QSize(32, 32), QPoint(5, 5)},        // on a 2x screen
      {1920, 0, 1.0, QSize(32, 32), QPoint(10, 10)},        // no view width
      {0.001, 1920, 1.0, QSize(256, 256), QPoint(80, 80)},  // a peer's tiny width is capped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lookWidth << " " << c.viewWidth << " " << c.ratio);
    look.width = c.lookWidth;
    const QCursor cursor = CursorImages::DrawToolCursor(look, c.viewWidth, c.ratio);
    EXPECT_EQ(cursor.pixmap().size(), c.pixels);
    EXPECT_DOUBLE_EQ(cursor.pixmap().devicePixelRatio(), c.ratio);
    EXPECT_EQ(cursor.hotSpot(), c.hotspot);
  }

  // The picture is still set here, so this also shows that a tool name takes precedence over it.
  look.tool = "pen";
  look.color = QColor(0, 255, 0);
  look.width = 0;
  const QCursor pen = CursorImages::DrawToolCursor(look, 800, 2.0);
  EXPECT_EQ(pen.pixmap().size(), QSize(48, 48));
  EXPECT_EQ(pen.hotSpot(), QPoint(2, 22));
  EXPECT_EQ(pen.pixmap().toImage().pixel(24, 24), qRgba(0, 255, 0, 255));

  // An unknown tool gives the arrow and does not fall back to the picture that is still present.
  look.tool = "Pen";
  EXPECT_EQ(CursorImages::DrawToolCursor(look, 800, 1.0).shape(), Qt::ArrowCursor);
  look.tool.clear();
  look.picture = QImage();
  EXPECT_EQ(CursorImages::DrawToolCursor(look, 800, 1.0).shape(), Qt::ArrowCursor);
}

}  // namespace
