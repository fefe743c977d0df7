#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>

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
// "CF_UNICODETEXT" bytes made from UTF-8 text that arrives in pieces: the same bytes as
// UnicodeTextFromString of QString::fromUtf8 of the whole text without a last NUL (as Qt reads
// UTF8_STRING), a leading BOM left out as fromUtf8 does. Each piece is checked and measured as it
// comes; the bytes are written at the end, in one pass from the pieces themselves, straight to
// where they go (the core's segment), so no copy of the whole stands between. The pieces must
// stay valid until then. Text that is not valid UTF-8, or would not fit in `capacity` bytes, is
// not built: the caller converts it whole.
class UnicodeTextBuilder {
 public:
  explicit UnicodeTextBuilder(uint64_t capacity);
  void Add(const char* bytes, size_t size);
  // The size of the bytes, terminating zero included; 0 when not built.
  uint64_t Finish();
  // Writes the Finish() bytes at `out`.
  void Write(uint8_t* out) const;

  // Where a pass over the text stands between two pieces.
  struct State {
    uint32_t codePoint = 0;
    int missing = 0;                        // continuation bytes still to come
    uint8_t lowest = 0x80, highest = 0xbf;  // the next continuation byte's range
    bool afterCr = false;                   // an LF right after is the CR's own
    bool first = true;                      // no character yet: a BOM now is left out
    bool invalid = false;
    uint64_t units = 0;
  };

 private:
  struct Piece {
    const char* bytes;
    size_t size;
  };
  std::vector<Piece> pieces_;
  uint64_t capacityUnits_ = 0;
  State state_;
  bool lastNul_ = false;
  uint64_t size_ = 0;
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
