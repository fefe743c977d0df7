/*
 * Converts clipboard text and images between Qt's types and the byte layouts of other systems.
 * Text leaves as little-endian UTF-16 with CR LF and a closing zero; the readers stop at the first
 * zero and bring line ends back to LF. UnicodeTextBuilder handles UTF-8 in two passes over the
 * same pieces: Add checks and counts, Finish gives the size, Write fills the buffer, in that
 * order. Images are raw rows beside a JSON description, which the readers check against the byte
 * count before using the pixels.
 */
#include "gui/clipboard/clipboard-formats.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QtEndian>

namespace clipboardformats {

namespace {

// Length up to the first NUL, at most `size`.
uint64_t LengthToNul(const uint8_t* bytes, uint64_t size) {
  // memchr must not be given a null pointer, even for zero bytes.
  if (!bytes) return 0;
  const void* nul = std::memchr(bytes, 0, size);
  return nul ? static_cast<uint64_t>(static_cast<const uint8_t*>(nul) - bytes) : size;
}

bool ReadNumber(const Json::Value& object, const char* name, int64_t* out, std::string* problem) {
  // A non-object and a missing member both end up as null, which fails the integer test below and
  // reports the name.
  const Json::Value& value = object.isObject() ? object[name] : Json::Value::nullSingleton();
  if (!value.isInt64() && !value.isUInt64()) {
    *problem = name;
    return false;
  }
  *out = value.isInt64() ? value.asInt64() : std::numeric_limits<int64_t>::max();
  return true;
}

template <typename T>
void Put(QByteArray* out, int offset, T value) {
  // No bounds check: the offset plus the size of T must lie within the array.
  qToLittleEndian<T>(value, out->data() + offset);
}

}  // namespace

QString ToUnixLineEnds(QString text) {
  // In place, in one pass: CR LF and lone CR become LF.
  const qsizetype cr = text.indexOf(QChar('\r'));
  // Text without a CR goes back as it came, with no detaching copy.
  if (cr < 0) return text;
  char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
  const char16_t* const end = begin + text.size();
  char16_t* out = begin + cr;
  // The writer cannot overtake the reader: one unit is written for one or two read. "a\r\nb\rc",
  // six units, becomes "a\nb\nc", five.
  for (const char16_t* in = out; in < end; ++in) {
    if (*in == u'\r') {
      *out++ = u'\n';
      if (in + 1 < end && in[1] == u'\n') ++in;
    } else {
      *out++ = *in;
    }
  }
  text.truncate(out - begin);
  return text;
}

QString ToWindowsLineEnds(const QString& text) {
  // Reduced to LF first; otherwise an existing CR LF would come out as CR CR LF.
  QString result = ToUnixLineEnds(text);
  result.replace(QChar('\n'), QStringLiteral("\r\n"));
  return result;
}

QByteArray UnicodeTextFromString(const QString& text) {
  // One pass into room for the worst case (every character a line end), shrunk after; the
  // room never written is never touched.
  const qsizetype n = text.size();
  // Two units per character plus the closing zero, two bytes each. For "a\n" that is room for 10
  // bytes, of which 8 are used: a, CR, LF, zero.
  QByteArray bytes((2 * n + 1) * 2, Qt::Uninitialized);
  const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
  const char16_t* const end = in + n;
  uint8_t* out = reinterpret_cast<uint8_t*>(bytes.data());
  const auto put = [&out](char16_t unit) {
    qToLittleEndian<quint16>(unit, out);
    out += 2;
  };
  while (in < end) {
    // The run up to the next line end, copied at once.
    const char16_t* stop = in;
    while (stop < end && *stop != u'\n' && *stop != u'\r') ++stop;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
      std::memcpy(out, in, static_cast<size_t>(stop - in) * 2);
      out += (stop - in) * 2;
    } else {
      for (const char16_t* p = in; p < stop; ++p) put(*p);
    }
    if (stop == end) break;
    // CR LF, lone CR and lone LF all become CR LF.
    if (*stop == u'\r' && stop + 1 < end && stop[1] == u'\n') ++stop;
    put(u'\r');
    put(u'\n');
    in = stop + 1;
  }
  // The zero counts in the length, so an empty text gives two bytes.
  put(0);
  bytes.truncate(out - reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

namespace {

using TextState = UnicodeTextBuilder::State;

// One code point: a surrogate pair above the BMP, a leading BOM left out.
template <bool kWrite>
uint8_t* PutCodePoint(uint32_t c, TextState& s, uint8_t* out) {
  // Whatever code point comes first clears the flag, so a U+FEFF further on is kept as a
  // character.
  const bool first = std::exchange(s.first, false);
  if (c == 0xfeff && first) return out;
  if (c < 0x10000) {
    if constexpr (kWrite) {
      qToLittleEndian<quint16>(static_cast<quint16>(c), out);
      out += 2;
    }
    ++s.units;
    return out;
  }
  if constexpr (kWrite) {
    // U+1F600 gives 0xd800 + 0x3d = 0xd83d and 0xdc00 + 0x200 = 0xde00. The low half needs no
    // subtraction, as 0x10000 has its low ten bits clear.
    qToLittleEndian<quint16>(static_cast<quint16>(0xd800 + ((c - 0x10000) >> 10)), out);
    qToLittleEndian<quint16>(static_cast<quint16>(0xdc00 + (c & 0x3ff)), out + 2);
    out += 4;
  }
  s.units += 2;
  return out;
}

template <bool kWrite>
uint8_t* PutAscii(uint8_t b, uint8_t* out) {
  // Does not count the unit, unlike PutCodePoint; the callers add to `units` themselves.
  if constexpr (kWrite) {
    qToLittleEndian<quint16>(b, out);
    out += 2;
  }
  return out;
}

// A pass over one piece: with kWrite the units go to `out`, without it they are only counted
// and the UTF-8 checked (well-formed sequences only, as Qt's decoder takes them: no overlong
// form, no surrogate, nothing above U+10FFFF). CR LF, lone CR and lone LF become CR LF.
template <bool kWrite>
uint8_t* ConvertPiece(const uint8_t* p, const uint8_t* const end, TextState& s, uint8_t* out) {
  // All progress lives in the state, so a UTF-8 sequence or a CR LF may be split between two
  // pieces.
  while (p < end && !s.invalid) {
#if defined(__SSE2__)
    // Runs of ASCII without line ends, 16 bytes at a time.
    if (s.missing == 0 && !s.afterCr && !s.first) {
      // The fast path waits while a sequence is open, while a CR may still be followed by its LF,
      // and until the first character has passed: those cases need the byte-wise code below.
      const __m128i lf = _mm_set1_epi8('\n');
      const __m128i cr = _mm_set1_epi8('\r');
      const __m128i zero = _mm_setzero_si128();
      while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // One bit per byte, taken from its top bit: set in non-ASCII bytes by themselves, and in
        // CR and LF by the comparisons.
        const int special = _mm_movemask_epi8(
            _mm_or_si128(v, _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        if (special != 0) {
          // The plain bytes before the first special one.
          const int plain = __builtin_ctz(static_cast<unsigned>(special));
          // With "abc\n" at the front the lowest set bit is 3, so three bytes are put out here and
          // the LF is left to the byte-wise code.
          for (int i = 0; i < plain; ++i) out = PutAscii<kWrite>(p[i], out);
          s.units += static_cast<uint64_t>(plain);
          p += plain;
          break;
        }
        if constexpr (kWrite) {
          // Interleaving with zero bytes widens each character to a little-endian unit: 16 bytes
          // read, 32 written.
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(v, zero));
          out += 32;
        }
        s.units += 16;
        p += 16;
      }
      // The block loop can use up the piece exactly; the read below would then go past its end.
      if (p == end) break;
    }
#endif
    const uint8_t b = *p++;
    if (s.missing > 0) {
      // The range is narrower than 0x80 to 0xbf only right after certain lead bytes: E0 80 fails,
      // since 0x80 is below 0xa0.
      if (b < s.lowest || b > s.highest) {
        s.invalid = true;
        break;
      }
      // Six bits per byte: E2 82 AC goes from 0x2 through 0x82 to 0x20ac.
      s.codePoint = (s.codePoint << 6) | (b & 0x3f);
      s.lowest = 0x80;
      s.highest = 0xbf;
      if (--s.missing == 0) out = PutCodePoint<kWrite>(s.codePoint, s, out);
      continue;
    }
    if (b < 0x80) {
      const bool afterCr = std::exchange(s.afterCr, false);
      s.first = false;
      // The CR has already put out both units, so its LF adds nothing.
      if (b == '\n' && afterCr) continue;
      if (b == '\n' || b == '\r') {
        out = PutAscii<kWrite>('\r', out);
        out = PutAscii<kWrite>('\n', out);
        s.units += 2;
        s.afterCr = b == '\r';
      } else {
        out = PutAscii<kWrite>(b, out);
        ++s.units;
      }
      continue;
    }
    s.afterCr = false;
    // 0xc0 and 0xc1 could only begin overlong forms. They fall through to the invalid case, like
    // stray continuation bytes and 0xf5 upwards.
    if (b >= 0xc2 && b <= 0xdf) {
      s.missing = 1;
      s.codePoint = b & 0x1f;
    } else if (b >= 0xe0 && b <= 0xef) {
      s.missing = 2;
      s.codePoint = b & 0x0f;
      if (b == 0xe0) s.lowest = 0xa0;   // no overlong form
      if (b == 0xed) s.highest = 0x9f;  // no surrogate
    } else if (b >= 0xf0 && b <= 0xf4) {
      s.missing = 3;
      s.codePoint = b & 0x07;
      if (b == 0xf0) s.lowest = 0x90;   // no overlong form
      if (b == 0xf4) s.highest = 0x8f;  // nothing above U+10FFFF
    } else {
      s.invalid = true;
    }
  }
  return out;
}

}  // namespace

// Capacity comes in bytes and is kept in whole units: 7 bytes make 3.
UnicodeTextBuilder::UnicodeTextBuilder(uint64_t capacity) : capacityUnits_(capacity / 2) {}

void UnicodeTextBuilder::Add(const char* bytes, size_t size) {
  if (state_.invalid || size == 0) return;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  ConvertPiece<false>(p, p + size, state_, nullptr);
  // Far past the room already: the rest is not looked at.
  if (state_.units > capacityUnits_) state_.invalid = true;
  // Only the pointer is kept, so the bytes must stay alive and unchanged until Write has run.
  pieces_.push_back({bytes, size});
  lastNul_ = bytes[size - 1] == '\0';
}

uint64_t UnicodeTextBuilder::Finish() {
  size_ = 0;
  // A sequence cut off at the end is no valid text either.
  if (state_.invalid || state_.missing > 0) return 0;
  // The last NUL is left out; it made the last unit.
  const uint64_t units = state_.units - (lastNul_ ? 1 : 0);
  // One more unit for the closing zero. "a\n" counts 3 units and needs 8 bytes; "a" with a NUL
  // counts 2, loses one and needs 4. A result of 0 means invalid or too large, and makes Write do
  // nothing.
  if (units + 1 > capacityUnits_) return 0;
  size_ = (units + 1) * 2;
  return size_;
}

void UnicodeTextBuilder::Write(uint8_t* out) const {
  if (size_ == 0) return;
  uint8_t* const begin = out;
  // A fresh state makes this pass take the same decisions as the counting one, so it fills what
  // Finish announced; `out` needs that much room.
  TextState state;
  for (const Piece& piece : pieces_) {
    const auto* p = reinterpret_cast<const uint8_t*>(piece.bytes);
    out = ConvertPiece<true>(p, p + piece.size, state, out);
  }
  // The terminating zero, over the last NUL's unit when there was one.
  qToLittleEndian<quint16>(0, begin + size_ - 2);
}

QString StringFromUnicodeText(const uint8_t* bytes, uint64_t size) {
  if (!bytes) return QString();
  // Up to the first zero unit; an odd last byte is dropped.
  const uint64_t units = size / 2;
  // A unit ends the text only if both its bytes are zero: U+0100, stored as 00 01, does not.
  uint64_t n = 0;
  while (n < units && (bytes[2 * n] | bytes[2 * n + 1])) ++n;
  QString text(static_cast<qsizetype>(n), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
    std::memcpy(out, bytes, n * 2);
  } else {
    for (uint64_t i = 0; i < n; ++i) out[i] = qFromLittleEndian<quint16>(bytes + 2 * i);
  }
  return ToUnixLineEnds(std::move(text));
}

QString StringFromText(const uint8_t* bytes, uint64_t size) {
  const uint64_t length = LengthToNul(bytes, size);
  // Latin-1 maps each byte to one character, so no input is refused.
  return ToUnixLineEnds(QString::fromLatin1(reinterpret_cast<const char*>(bytes),
                                            static_cast<qsizetype>(length)));
}

QString StringFromPasteboardString(const uint8_t* bytes, uint64_t size) {
  const uint64_t length = LengthToNul(bytes, size);
  // Malformed UTF-8 turns into replacement characters here, whereas UnicodeTextBuilder rejects it.
  return ToUnixLineEnds(QString::fromUtf8(reinterpret_cast<const char*>(bytes),
                                          static_cast<qsizetype>(length)));
}

DibContent DibFromImage(const QImage& source) {
  // Flipped because a positive biHeight means bottom row first. At four bytes per pixel the rows
  // need no padding.
  const QImage image = source.convertToFormat(QImage::Format_RGB32).mirrored(false, true);
  DibContent content;
  content.rows = QByteArray(reinterpret_cast<const char*>(image.constBits()),
                            static_cast<qsizetype>(image.sizeInBytes()));
  Json::Value header(Json::objectValue);
  header["biSize"] = 40;
  header["biWidth"] = image.width();
  header["biHeight"] = image.height();
  header["biPlanes"] = 1;
  header["biBitCount"] = 32;
  header["biCompression"] = 0;
  header["biSizeImage"] = static_cast<Json::UInt64>(image.sizeInBytes());
  header["biXPelsPerMeter"] = source.dotsPerMeterX();
  header["biYPelsPerMeter"] = source.dotsPerMeterY();
  header["biClrUsed"] = 0;
  header["biClrImportant"] = 0;
  // A Windows reader takes the four bytes after the header, which are the first pixel's.
  const auto byteAt = [&](int i) {
    // An empty image has no first pixel; its colours become 0.
    return content.rows.size() > i ? static_cast<uint8_t>(content.rows.at(i)) : 0;
  };
  Json::Value colors(Json::objectValue);
  colors["rgbBlue"] = byteAt(0);
  colors["rgbGreen"] = byteAt(1);
  colors["rgbRed"] = byteAt(2);
  colors["rgbReserved"] = byteAt(3);
  content.bitmap["bmiHeader"] = header;
  content.bitmap["bmiColors"] = colors;
  return content;
}

bool ReadBitmapObject(const Json::Value& bitmap, BitmapHeader* header, std::string* problem) {
  for (const char* name : {"bmiHeader", "bmiColors"}) {
    if (!bitmap.isObject() || !bitmap[name].isObject()) {
      *problem = name;
      return false;
    }
  }
  const Json::Value& h = bitmap["bmiHeader"];
  int64_t v[11];
  const char* names[11] = {"biSize",          "biWidth",         "biHeight",  "biPlanes",
                           "biBitCount",      "biCompression",   "biSizeImage",
                           "biXPelsPerMeter", "biYPelsPerMeter", "biClrUsed", "biClrImportant"};
  for (int i = 0; i < 11; ++i) {
    // Stops at the first bad field and names it; the header is written only after all numbers have
    // been read.
    if (!ReadNumber(h, names[i], &v[i], problem)) return false;
  }
  int64_t unused = 0;
  for (const char* name : {"rgbBlue", "rgbGreen", "rgbRed", "rgbReserved"}) {
    // The colours must be present and whole numbers, but their values are not used.
    if (!ReadNumber(bitmap["bmiColors"], name, &unused, problem)) return false;
  }
  // Each number truncated to its field's width, as a Windows header holds it.
  header->size = static_cast<uint32_t>(v[0]);
  // Going through the unsigned type keeps negative values: a height of -200 becomes 0xffffff38 and
  // then -200 again.
  header->width = static_cast<int32_t>(static_cast<uint32_t>(v[1]));
  header->height = static_cast<int32_t>(static_cast<uint32_t>(v[2]));
  header->planes = static_cast<uint16_t>(v[3]);
  header->bitCount = static_cast<uint16_t>(v[4]);
  header->compression = static_cast<uint32_t>(v[5]);
  header->sizeImage = static_cast<uint32_t>(v[6]);
  header->xPelsPerMeter = static_cast<int32_t>(static_cast<uint32_t>(v[7]));
  header->yPelsPerMeter = static_cast<int32_t>(static_cast<uint32_t>(v[8]));
  header->clrUsed = static_cast<uint32_t>(v[9]);
  header->clrImportant = static_cast<uint32_t>(v[10]);
  return true;
}

QImage ImageFromDib(const BitmapHeader& header, const uint8_t* bytes, uint64_t size,
                    std::string* problem) {
  if (header.bitCount != 16 && header.bitCount != 24 && header.bitCount != 32) {
    *problem = "unsupported bit count " + std::to_string(header.bitCount);
    return {};
  }
  const int64_t width = header.width;
  // Widened before the sign change, since the lowest 32-bit value has no positive counterpart. A
  // negative height means top row first and goes into the file header as it is.
  const int64_t rows = header.height < 0 ? -static_cast<int64_t>(header.height) : header.height;
  if (width <= 0 || rows <= 0) {
    *problem = "empty or negative width";
    return {};
  }
  // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, which gives 12 bytes.
  const uint64_t stride = ((static_cast<uint64_t>(header.bitCount) * width + 31) / 32) * 4;
  // The product fits in 64 bits even at the largest sides, so it cannot wrap round and pass the
  // test.
  if (!bytes || stride * static_cast<uint64_t>(rows) > size) {
    *problem = "rows exceed the bytes";
    return {};
  }
  const uint64_t pixels = stride * static_cast<uint64_t>(rows);
  // The rows get a BMP file around them for Qt's reader: 14 bytes of file header, 40 of bitmap
  // header, then the pixels at 54. Fields not set below stay zero.
  QByteArray file(static_cast<qsizetype>(54 + pixels), '\0');
  file[0] = 'B';
  file[1] = 'M';
  Put<uint32_t>(&file, 2, static_cast<uint32_t>(file.size()));
  Put<uint32_t>(&file, 10, 54);
  Put<uint32_t>(&file, 14, 40);
  Put<int32_t>(&file, 18, header.width);
  Put<int32_t>(&file, 22, header.height);
  Put<uint16_t>(&file, 26, 1);
  Put<uint16_t>(&file, 28, header.bitCount);
  // Only plain rows travel: masks and palettes never follow the header.
  Put<uint32_t>(&file, 30, 0);
  Put<uint32_t>(&file, 34, static_cast<uint32_t>(pixels));
  Put<int32_t>(&file, 38, header.xPelsPerMeter);
  Put<int32_t>(&file, 42, header.yPelsPerMeter);
  std::memcpy(file.data() + 54, bytes, pixels);
  QImage image;
  if (!image.loadFromData(file, "BMP")) {
    *problem = "the BMP reader refused it";
    return {};
  }
  return image;
}

QImage ImageFromPasteboardRows(const Json::Value& image, const uint8_t* bytes, uint64_t size,
                               std::string* problem) {
  int64_t width = 0, height = 0, bytesPerLine = 0, format = 0;
  const Json::Value& sides = image.isObject() ? image["size"] : Json::Value::nullSingleton();
  if (!sides.isObject()) {
    *problem = "size";
    return {};
  }
  if (!ReadNumber(sides, "width", &width, problem) ||
      !ReadNumber(sides, "height", &height, problem) ||
      !ReadNumber(image, "bytesPerLine", &bytesPerLine, problem) ||
      !ReadNumber(image, "format", &format, problem)) {
    return {};
  }
  // Checked before the cast, as toPixelFormat needs a real format.
  if (format <= QImage::Format_Invalid || format >= QImage::NImageFormats) {
    *problem = "invalid format";
    return {};
  }
  const auto qformat = static_cast<QImage::Format>(format);
  const int64_t depth = QImage::toPixelFormat(qformat).bitsPerPixel();
  // Sides of at most 2^20 keep the products below well within 64 bits.
  if (width <= 0 || height <= 0 || width > 1 << 20 || height > 1 << 20) {
    *problem = "invalid sides";
    return {};
  }
  // The least a row can take, rounded up to bytes: 9 pixels of 1 bit need 2.
  if (bytesPerLine <= 0 || bytesPerLine > std::numeric_limits<int32_t>::max() ||
      bytesPerLine < (width * depth + 7) / 8) {
    *problem = "bytesPerLine too small";
    return {};
  }
  if (!bytes || static_cast<uint64_t>(bytesPerLine) * static_cast<uint64_t>(height) > size) {
    *problem = "rows exceed the bytes";
    return {};
  }
  // This constructor only wraps the caller's buffer; the copy gives the result pixels of its own,
  // which outlive `bytes`.
  return QImage(bytes, static_cast<int>(width), static_cast<int>(height),
                static_cast<qsizetype>(bytesPerLine), qformat)
      .copy();
}

}  // namespace clipboardformats
