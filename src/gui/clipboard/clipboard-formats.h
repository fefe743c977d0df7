#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringDecoder>

#include <json/value.h>

// The clipboard contents as they travel between clients: Windows clipboard formats ("CF_TEXT",
// "CF_UNICODETEXT", "CF_DIB") and what macOS peers send ("NSPasteboardTypeString",
// "NSPasteboardTypeTIFF"). Pure conversions, no display needed.
namespace clipboardformats {

inline constexpr uint64_t kMaximumContentSize = 10000000;
inline constexpr const char kOurOs[] = "windows";
inline constexpr const char kOurVersion[] = "3.7.2";

// Text as we offer it: UTF-16LE with CR LF line ends and a terminating zero.
QByteArray UnicodeTextFromString(const QString& text);
// "CF_UNICODETEXT" bytes made from UTF-8 text that arrives in pieces, each piece converted as it
// comes: the same bytes as UnicodeTextFromString of QString::fromUtf8 of the whole text without
// a last NUL (as Qt reads UTF8_STRING), a leading BOM left out as fromUtf8 does. Room for `capacity` bytes is reserved and touched only
// as the text fills it. Text that is not valid UTF-8, or would not fit, is not built: the caller
// converts it whole.
class UnicodeTextBuilder {
 public:
  explicit UnicodeTextBuilder(uint64_t capacity);
  void Add(const char* bytes, size_t size);
  // The bytes (terminating zero included) and their count, or null when not built.
  std::unique_ptr<uint8_t[]> Finish(uint64_t* size);

 private:
  QStringDecoder decoder_;
  std::unique_ptr<uint8_t[]> out_;
  uint64_t capacityUnits_ = 0;
  uint64_t usedUnits_ = 0;
  std::string normalized_;  // one piece with its line ends made CR LF
  std::string tail_;        // the text's last bytes, for a sequence cut off at its end
  bool skipLf_ = false;     // the previous piece ended with CR
  bool failed_ = false;
};

// "CF_UNICODETEXT" bytes up to the first zero (an odd last byte is dropped), line ends made LF.
QString StringFromUnicodeText(const uint8_t* bytes, uint64_t size);
// "CF_TEXT" bytes up to the first NUL as Latin-1, line ends made LF.
QString StringFromText(const uint8_t* bytes, uint64_t size);
// "NSPasteboardTypeString" bytes up to the first NUL as UTF-8, line ends made LF.
QString StringFromPasteboardString(const uint8_t* bytes, uint64_t size);
// CR LF and lone CR become LF.
QString ToUnixLineEnds(QString text);
// Every LF becomes CR LF (after ToUnixLineEnds, so no CR is doubled).
QString ToWindowsLineEnds(const QString& text);

// An image as "CF_DIB": 32 bits per pixel, rows bottom-up, and its bitmap object.
struct DibContent {
  Json::Value bitmap;
  QByteArray rows;
};
DibContent DibFromImage(const QImage& image);

// The bitmap object's fifteen numbers; `problem` names the first member missing or not a number.
struct BitmapHeader {
  uint32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
};
bool ReadBitmapObject(const Json::Value& bitmap, BitmapHeader* header, std::string* problem);
// The image that a "CF_DIB" content shows: a BMP file header and a 40-byte info header made from
// `header` in front of the rows, read by Qt's BMP reader. Null when the rows the header announces
// exceed `size`, or the reader refuses it; `problem` says why.
QImage ImageFromDib(const BitmapHeader& header, const uint8_t* bytes, uint64_t size,
                    std::string* problem);

// The raw rows of an "NSPasteboardTypeTIFF" content as an image (a copy): a valid QImage format,
// positive sides, "bytesPerLine" at least width x bytes per pixel and every row's bytes present.
QImage ImageFromPasteboardRows(const Json::Value& image, const uint8_t* bytes, uint64_t size,
                               std::string* problem);

}  // namespace clipboardformats
