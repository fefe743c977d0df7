/*
 * Checks the conversions between clipboard bytes and Qt's strings and images, in both directions.
 * Text tests compare the module's readers and writers with plain Qt replacements, and compare the
 * piecewise UTF-8 builder with the conversion of the whole text. The builder is driven through one
 * helper that adds the pieces, asks for the size and only then writes, with guard bytes behind the
 * result. Image tests feed bitmap and pasteboard descriptions with a claimed byte count and expect
 * either an image or the name of the problem. The tests share no state.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QStringDecoder>

#include "gui/clipboard/clipboard-formats.h"

namespace cf = clipboardformats;

namespace {

// Gives the low byte of each unit first, whatever the byte order of the machine: U+20AC becomes ac
// 20. No terminator is added, so a test that needs one puts it in the text or appends two zero
// bytes.
QByteArray Utf16(const std::u16string& text) {
  QByteArray bytes(static_cast<qsizetype>(text.size() * 2), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[static_cast<qsizetype>(2 * i)] = static_cast<char>(text[i] & 0xff);
    bytes[static_cast<qsizetype>(2 * i + 1)] = static_cast<char>(text[i] >> 8);
  }
  return bytes;
}

// The builder's bytes for `pieces`, none when it does not build them. Nothing past them is
// written: the segment they go to has no room to spare.
std::optional<QByteArray> Build(const std::vector<std::string>& pieces, uint64_t capacity) {
  cf::UnicodeTextBuilder builder(capacity);
  for (const std::string& piece : pieces) builder.Add(piece.data(), piece.size());
  // The size counts the terminating zero, so even an empty text has 2 bytes, which leaves 0 free
  // to mean "not built". Finish comes after the last piece and before Write, because the buffer is
  // sized from its result.
  const uint64_t size = builder.Finish();
  if (size == 0) return std::nullopt;
  constexpr qsizetype kGuard = 64;
  // The guard bytes lie right behind the announced size. A write that runs over changes one of
  // them and is reported before they are cut off.
  QByteArray bytes(static_cast<qsizetype>(size) + kGuard, '\x55');
  builder.Write(reinterpret_cast<uint8_t*>(bytes.data()));
  EXPECT_EQ(bytes.right(kGuard), QByteArray(kGuard, '\x55')) << "written past the size";
  bytes.chop(kGuard);
  return bytes;
}

// Only a view into the array's own memory: the array has to outlive the pointer and stay
// unmodified meanwhile.
const uint8_t* U(const QByteArray& bytes) {
  return reinterpret_cast<const uint8_t*>(bytes.constData());
}

// A complete description, so that a test can take away or change one member and know that nothing
// else is at fault. The sides are 64-bit to let the cases write extreme values, such as
// -2147483648, without overflow on the way in.
Json::Value Bitmap(int64_t width, int64_t height, int64_t bits) {
  Json::Value header(Json::objectValue);
  // Sets every remaining member to zero first; biSize and biPlanes get their real values just
  // below.
  for (const char* name : {"biSize", "biPlanes", "biCompression", "biSizeImage", "biXPelsPerMeter",
                           "biYPelsPerMeter", "biClrUsed", "biClrImportant"}) {
    header[name] = 0;
  }
  header["biSize"] = 40;
  header["biPlanes"] = 1;
  header["biWidth"] = static_cast<Json::Int64>(width);
  header["biHeight"] = static_cast<Json::Int64>(height);
  header["biBitCount"] = static_cast<Json::Int64>(bits);
  Json::Value colors(Json::objectValue);
  for (const char* name : {"rgbBlue", "rgbGreen", "rgbRed", "rgbReserved"}) colors[name] = 0;
  Json::Value bitmap(Json::objectValue);
  bitmap["bmiHeader"] = header;
  bitmap["bmiColors"] = colors;
  return bitmap;
}

}  // namespace

TEST(ClipboardTextTest, LineEndsAndTerminatorsByFormat) {
  struct Case {
    const char* type;
    QByteArray bytes;
    QString expected;
  };
  // Explicit lengths keep zeros inside the byte arrays, so the text behind a zero is really handed
  // over and has to be ignored. The "odd" case has 7 bytes: three whole units and a single byte
  // that is dropped. In CF_TEXT the one byte e9 is an accented letter, while the pasteboard string
  // needs the UTF-8 pair c3 a9 for it.
  const std::vector<Case> cases = {
      // A Mac text: CR, CR LF and LF all become one LF each.
      {"NSPasteboardTypeString", QByteArray("a\rb\r\nc\n"), "a\nb\nc\n"},
      {"NSPasteboardTypeString", QByteArray("h\xc3\xa9\0tail", 9), QString::fromUtf8("h\xc3\xa9")},
      {"NSPasteboardTypeString", QByteArray("no terminator"), "no terminator"},
      {"CF_TEXT", QByteArray("caf\xe9\r\nx\0junk", 11), QString::fromUtf8("caf\xc3\xa9\nx")},
      {"CF_TEXT", QByteArray(), ""},
      {"CF_UNICODETEXT", Utf16(u"l1\r\nl2\rl3\0after"), "l1\nl2\nl3"},
      {"CF_UNICODETEXT", Utf16(u"odd").append('x'), "odd"},
      {"CF_UNICODETEXT", Utf16(u"\u20ac"), QString::fromUtf8("\xe2\x82\xac")},
  };
  for (const Case& c : cases) {
    // The readers take a count of bytes, for UTF-16 as well, not a count of units.
    const uint64_t n = static_cast<uint64_t>(c.bytes.size());
    QString text;
    if (std::string(c.type) == "CF_TEXT") text = cf::StringFromText(U(c.bytes), n);
    if (std::string(c.type) == "CF_UNICODETEXT") text = cf::StringFromUnicodeText(U(c.bytes), n);
    if (std::string(c.type) == "NSPasteboardTypeString") {
      text = cf::StringFromPasteboardString(U(c.bytes), n);
    }
    EXPECT_EQ(text, c.expected) << c.type << " " << c.bytes.toHex().toStdString();
  }
}

TEST(ClipboardTextTest, OurTextIsUtf16WithCrLfAndAZero) {
  // Ten units: three letters, three CR LF pairs and the zero. The length is given because the
  // string would otherwise stop before its zero.
  EXPECT_EQ(cf::UnicodeTextFromString("a\nb\r\nc\r"), Utf16(std::u16string(u"a\r\nb\r\nc\r\n\0", 10)));
  EXPECT_EQ(cf::UnicodeTextFromString(""), QByteArray(2, '\0'));
}

// Line ends at every place they can stand, both ways, against the three replacements that
// define them (CR LF to LF, CR to LF, then LF to CR LF).
TEST(ClipboardTextTest, LineEndsAtTheEdgesOfTheText) {
  const std::vector<std::u16string> texts = {
      u"", u"\r", u"\n", u"\r\n", u"\n\r", u"\r\r\n", u"\r\n\n", u"\n\n\r\r",
      u"a", u"\ra", u"a\r", u"a\r\n", u"\r\nb", u"a\rb\nc\r\nd\n\re",
      u"\u20ac\r\U0001F600\n\u00e9", std::u16string(u"nul\0\r\nkept", 12)};
  for (const std::u16string& t : texts) {
    const QString text = QString::fromStdU16String(t);
    QString unix = text;
    // The pair has to go first. "\r\r\n" becomes "\r\n" and then "\n\n", two line ends; replacing
    // the single CR first would give three.
    unix.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unix.replace(QChar('\r'), QChar('\n'));
    // Starts from the text that has only LF left. Replacing LF in the original would turn an
    // existing CR LF into CR CR LF.
    QString windows = unix;
    windows.replace(QChar('\n'), QStringLiteral("\r\n"));
    const QByteArray hex = Utf16(t).toHex();
    EXPECT_EQ(cf::ToUnixLineEnds(text), unix) << hex.toStdString();
    EXPECT_EQ(cf::ToWindowsLineEnds(text), windows) << hex.toStdString();
    EXPECT_EQ(cf::UnicodeTextFromString(text),
              Utf16(windows.toStdU16String()).append(QByteArray(2, '\0')))
        << hex.toStdString();
    // Read back up to the first zero, as a peer's text is.
    const QByteArray unicode = Utf16(t);
    // The zero is looked up in the converted text, as line ends in front of it may have shortened
    // the text and moved it.
    const qsizetype zero = unix.indexOf(QChar(0));
    EXPECT_EQ(cf::StringFromUnicodeText(U(unicode), static_cast<uint64_t>(unicode.size())),
              zero < 0 ? unix : unix.left(zero))
        << hex.toStdString();
  }
}

// UTF-8 text in pieces, cut at every place (inside a sequence, between CR and LF), is built as
// the whole text read by Qt and converted at once would be; text that is not valid UTF-8 is
// left to that whole conversion.
TEST(ClipboardTextTest, TextInPiecesIsBuiltAsTheWholeText) {
  struct Case {
    std::string utf8;
    bool built;
  };
  // The BOM stands in a literal of its own because a hex escape takes all hex digits that follow,
  // and "after" begins with two of them. The length 22 takes in the literal's own terminator, so
  // that text ends in two zeros.
  const std::vector<Case> cases = {
      {"", true},
      {"plain", true},
      {"a\r\nb\rc\nd\n\re\r", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\r\n", true},
      {"\xef\xbb\xbf" "after a BOM", true},
      {std::string("inner\0nul and a last\0", 22), true},
      {std::string("\r\0", 2), true},
      {std::string("\0", 1), true},
      {"bad \xff byte", false},
      {"lone \x80 continuation", false},
      {"cut at the end \xe2\x82", false},
      {"cut before a line end \xe2\x82\n", false},
  };
  for (const Case& c : cases) {
    std::string whole = c.utf8;
    // One zero at the end counts as the text's terminator and is not doubled, so "\r\0" gives CR,
    // LF and one zero. Only one is taken off: a second zero before it, or one inside the text, is
    // content and stays.
    if (!whole.empty() && whole.back() == '\0') whole.pop_back();
    const QByteArray expected =
        cf::UnicodeTextFromString(QString::fromUtf8(whole.data(), static_cast<qsizetype>(whole.size())));
    // Runs up to and including the full length, so the first or the second piece is empty at the
    // two ends. An empty piece must change nothing.
    for (size_t cut = 0; cut <= c.utf8.size(); ++cut) {
      const std::string label = QByteArray::fromStdString(c.utf8).toHex().toStdString() +
                                " cut at " + std::to_string(cut);
      const std::optional<QByteArray> built =
          Build({c.utf8.substr(0, cut), c.utf8.substr(cut)}, 1000);
      // Whether a text is built may not depend on the cut: an invalid sequence is refused even
      // when its bytes arrive in different pieces.
      ASSERT_EQ(built.has_value(), c.built) << label;
      if (built) {
        EXPECT_EQ(*built, expected) << label;
      }
    }
  }
}

// Every sequence of one and two bytes, and of three and four bytes around the edges of their
// ranges, between two letters: built exactly when Qt's decoder takes it, and then as Qt reads it.
TEST(ClipboardTextTest, EverySequenceIsJudgedAsQtDecodesIt) {
  std::vector<std::string> sequences;
  for (int a = 0; a < 256; ++a) {
    sequences.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) sequences.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  // Two values below and two above the continuation range 80 to bf, then all 64 values inside it.
  // The whole range is needed because some lead bytes allow only a part of it for the second byte:
  // e0 takes a0 and up, f4 nothing above 8f.
  std::vector<int> edges = {0x00, 0x7f, 0xc0, 0xff};
  for (int b = 0x80; b <= 0xbf; ++b) edges.push_back(b);
  // From the first three-byte lead to f7. The leads f5 to f7 would reach past U+10FFFF, so they
  // must be refused whatever follows.
  for (int a = 0xe0; a <= 0xf7; ++a) {
    for (int b : edges) {
      for (int c : edges) {
        sequences.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        for (int d : {0x7f, 0x80, 0xbf, 0xc0}) {
          if (a >= 0xf0) {
            sequences.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                 static_cast<char>(d)});
          }
        }
      }
    }
  }
  for (const std::string& sequence : sequences) {
    // The letter in front keeps ef bb bf from being a BOM at the start. The one behind keeps a
    // zero from being the text's terminator and makes a sequence that is too short meet another
    // character instead of the end.
    const std::string text = "x" + sequence + "y";
    // A fresh decoder for each sequence, so an error does not carry over to the next one. Decoding
    // happens when the result is converted to the QString, which is why hasError is asked only
    // after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString read = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    const std::optional<QByteArray> built = Build({text}, 1000);
    const std::string label = QByteArray::fromStdString(sequence).toHex().toStdString();
    ASSERT_EQ(built.has_value(), !decoder.hasError()) << label;
    if (built) {
      EXPECT_EQ(*built, cf::UnicodeTextFromString(read)) << label;
    }
  }
}

// Long texts whose line ends, non-ASCII letters and surrogate pairs fall on every place of the
// 16-byte runs taken at once, cut into pieces of several sizes.
TEST(ClipboardTextTest, LongTextsInPiecesAreBuiltAsTheWholeText) {
  const std::vector<std::string> parts = {"abcdefghijklmno",
                                          "\n",
                                          "\r\n",
                                          "\r",
                                          "\xc3\xa9",
                                          "\xe2\x82\xac",
                                          "\xf0\x9f\x98\x80",
                                          "\xef\xbb\xbf",
                                          std::string(1, '\0')};
  for (size_t seed = 0; seed < 40; ++seed) {
    std::string text;
    for (size_t i = 0; text.size() < 3000; ++i) {
      // A fixed formula instead of random numbers, so a seed printed by a failure gives the same
      // text again. Values 0 to 8 pick a part; 9 to 22 add 0 to 15 plain letters, which shifts
      // what follows within the 16-byte runs. With seed 0 the picks begin 0, 7, 14: fifteen
      // letters, a BOM, fourteen letters.
      const size_t pick = (i * 7 + seed * 13 + i * i * seed) % 23;
      text += pick < parts.size() ? parts[pick] : parts[0].substr(0, pick % 16);
    }
    std::string whole = text;
    if (whole.back() == '\0') whole.pop_back();
    const QByteArray expected = cf::UnicodeTextFromString(
        QString::fromUtf8(whole.data(), static_cast<qsizetype>(whole.size())));
    // Pieces of 1 and 3 split multi-byte sequences, 16 matches the length of a run, and 17 moves
    // the cut one byte further with each piece.
    for (size_t pieceSize :
         {size_t{1}, size_t{3}, size_t{16}, size_t{17}, size_t{1000}, text.size()}) {
      std::vector<std::string> pieces;
      for (size_t at = 0; at < text.size(); at += pieceSize)
        pieces.push_back(text.substr(at, pieceSize));
      const std::optional<QByteArray> built = Build(pieces, 100000);
      ASSERT_TRUE(built.has_value()) << seed << " in pieces of " << pieceSize;
      EXPECT_EQ(*built, expected) << seed << " in pieces of " << pieceSize;
    }
  }
}

// Room for the text and its zero, and not one unit less: at the size of the shared content too
// (a text of 4,999,999 units with its zero, one with CR LF line ends pushed past it).
TEST(ClipboardTextTest, TextsAtTheSizeLimitAreBuiltAndOneUnitMoreIsNot) {
  // Three letters and the zero are 4 units, 8 bytes. A zero that comes with the text takes the
  // place of the added one, so the size stays 8. "ab\n" needs 5 units because its LF becomes CR
  // LF, and 10 bytes do not fit in 8.
  EXPECT_EQ(Build({"abc"}, 8).value_or(QByteArray()).size(), 8);
  EXPECT_FALSE(Build({"abc"}, 6).has_value());
  EXPECT_EQ(Build({std::string("abc\0", 4)}, 8).value_or(QByteArray()).size(), 8);
  EXPECT_FALSE(Build({"ab\n"}, 8).has_value());
  const uint64_t limit = cf::kMaximumContentSize;
  std::string text;
  for (int line = 0; line < 61000; ++line) text += std::string(79, 'a') + "\n";  // 81 units each
  // The lines take 61000 * 81 = 4,941,000 units; 58,999 letters more make 4,999,999, leaving just
  // the terminator's unit.
  text += std::string(limit / 2 - 1 - 61000 * 81, 'a');
  const std::optional<QByteArray> built =
      Build({text.substr(0, 1 << 20), text.substr(1 << 20)}, limit);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(static_cast<uint64_t>(built->size()), limit);
  EXPECT_EQ(*built, cf::UnicodeTextFromString(QString::fromStdString(text)));
  EXPECT_FALSE(Build({text + "b"}, limit).has_value());
  // Puts an LF in the place of one letter. The UTF-8 length is the same, but the LF takes two
  // units, so the room has to be judged by what is written and not by what comes in.
  EXPECT_FALSE(Build({text.substr(0, 100) + "\n" + text.substr(101)}, limit).has_value());
}

TEST(ClipboardBitmapTest, ImagesGoAs32BitBottomUpRowsWithTheirHeader) {
  QImage image(3, 2, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(1, 2, 3));
  image.setPixel(0, 1, qRgb(4, 5, 6));
  image.setDotsPerMeterX(3780);
  const cf::DibContent dib = cf::DibFromImage(image);
  // 3 pixels of 4 bytes make rows of 12 bytes, two of them 24.
  ASSERT_EQ(dib.rows.size(), 24);
  // Bottom-up: the first row in memory is the image's last one (B, G, R, X).
  EXPECT_EQ(static_cast<uint8_t>(dib.rows[0]), 6);
  // Byte 2 is the red of the lower left pixel, and byte 12 starts the second row in memory, the
  // image's top one, with its blue of 3.
  EXPECT_EQ(static_cast<uint8_t>(dib.rows[2]), 4);
  EXPECT_EQ(static_cast<uint8_t>(dib.rows[12]), 3);
  const Json::Value& h = dib.bitmap["bmiHeader"];
  EXPECT_EQ(h["biSize"].asInt(), 40);
  EXPECT_EQ(h["biWidth"].asInt(), 3);
  EXPECT_EQ(h["biHeight"].asInt(), 2);
  EXPECT_EQ(h["biBitCount"].asInt(), 32);
  EXPECT_EQ(h["biCompression"].asInt(), 0);
  EXPECT_EQ(h["biSizeImage"].asInt(), 24);
  EXPECT_EQ(h["biXPelsPerMeter"].asInt(), 3780);
  // The same 6 as the first byte of the rows.
  EXPECT_EQ(dib.bitmap["bmiColors"]["rgbBlue"].asInt(), 6);

  cf::BitmapHeader header;
  std::string problem;
  ASSERT_TRUE(cf::ReadBitmapObject(dib.bitmap, &header, &problem));
  const QImage back = cf::ImageFromDib(header, U(dib.rows), 24, &problem);
  ASSERT_FALSE(back.isNull()) << problem;
  // QImage compares formats too, so the image read back is brought to the original's format first.
  EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image);
}

TEST(ClipboardBitmapTest, EveryMemberIsRequiredInOrder) {
  const std::vector<std::string> members = {
      "bmiHeader",       "bmiColors",       "biSize",    "biWidth",        "biHeight",
      "biPlanes",        "biBitCount",      "biCompression", "biSizeImage", "biXPelsPerMeter",
      "biYPelsPerMeter", "biClrUsed",       "biClrImportant", "rgbBlue",     "rgbGreen",
      "rgbRed",          "rgbReserved"};
  for (const std::string& member : members) {
    Json::Value bitmap = Bitmap(3, 2, 24);
    // Removes the member at whichever level it lives; names found neither at the top nor in the
    // header belong to the colours.
    if (bitmap.isMember(member)) {
      bitmap.removeMember(member);
    } else if (bitmap["bmiHeader"].isMember(member)) {
      bitmap["bmiHeader"].removeMember(member);
    } else {
      bitmap["bmiColors"].removeMember(member);
    }
    cf::BitmapHeader header;
    std::string problem;
    EXPECT_FALSE(cf::ReadBitmapObject(bitmap, &header, &problem));
    EXPECT_EQ(problem, member);
  }
  Json::Value text = Bitmap(3, 2, 24);
  // A member of the wrong type is reported by its name, just like an absent one.
  text["bmiHeader"]["biWidth"] = "3";
  cf::BitmapHeader header;
  std::string problem;
  EXPECT_FALSE(cf::ReadBitmapObject(text, &header, &problem));
  EXPECT_EQ(problem, "biWidth");
}

TEST(ClipboardBitmapTest, RowsMustFitTheBytes) {
  struct Case {
    int64_t width, height, bits;
    uint64_t bytes;
    bool accepted;
  };
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 9 bytes, padded to 12, and 3 of 16 bits
  // are 6, padded to 8. With both sides at 0x7fffffff the product is just under 2^64, far beyond
  // 32-bit arithmetic, and -2147483648 has no positive counterpart in 32 bits.
  const std::vector<Case> cases = {
      {3, 2, 24, 24, true},    // 12 bytes a row (padded), two rows
      {3, 2, 24, 23, false},
      {3, -2, 24, 24, true},   // top-down rows
      {3, 2, 32, 24, true},
      {3, 2, 16, 16, true},
      {3, 2, 8, 64, false},    // a palette never travels
      {0, 2, 24, 64, false},
      {3, 0, 24, 64, false},
      {-3, 2, 24, 64, false},
      {0x7fffffff, 0x7fffffff, 32, 100, false},
      {1, -2147483648LL, 32, 100, false},
  };
  // An accepted case may claim at most these 64 bytes, as its rows are really read. The last two
  // cases claim 100 and have to be refused before that.
  std::vector<uint8_t> storage(64, 0x7f);
  for (const Case& c : cases) {
    cf::BitmapHeader header;
    std::string problem;
    // Reading the description succeeds for every case, bad sides included: it looks at the
    // members, and ImageFromDib judges their values.
    ASSERT_TRUE(cf::ReadBitmapObject(Bitmap(c.width, c.height, c.bits), &header, &problem));
    const QImage image = cf::ImageFromDib(header, storage.data(), c.bytes, &problem);
    EXPECT_EQ(!image.isNull(), c.accepted)
        << c.width << "x" << c.height << "x" << c.bits << " in " << c.bytes << ": " << problem;
    if (c.accepted) {
      EXPECT_EQ(image.width(), c.width);
      EXPECT_EQ(image.height(), c.height < 0 ? -c.height : c.height);
    }
  }
}

TEST(ClipboardPasteboardImageTest, RawRowsNeedAValidDescriptionAndAllTheirBytes) {
  // Takes JSON values rather than numbers so that a case can pass a wrong type, such as the string
  // "8".
  auto object = [](Json::Value width, Json::Value height, Json::Value perLine, Json::Value format) {
    Json::Value image(Json::objectValue);
    image["size"]["width"] = width;
    image["size"]["height"] = height;
    image["bytesPerLine"] = perLine;
    image["format"] = format;
    return image;
  };
  struct Case {
    Json::Value image;
    uint64_t bytes;
    const char* problem;  // empty: accepted
  };
  const int rgb32 = QImage::Format_RGB32;
  // Two RGB32 pixels need 8 bytes a line, so 7 is too small, and two such lines need all 16 bytes.
  // The RGB888 case has lines of 6 bytes: unlike the bitmap rows above, these need no padding to
  // 4.
  const std::vector<Case> cases = {
      {object(2, 2, 8, rgb32), 16, ""},
      {object(2, 2, 8, rgb32), 15, "rows exceed the bytes"},
      {object(2, 2, 7, rgb32), 16, "bytesPerLine too small"},
      {object(2, 2, 6, QImage::Format_RGB888), 12, ""},
      {object(0, 2, 8, rgb32), 16, "invalid sides"},
      {object(2, -1, 8, rgb32), 16, "invalid sides"},
      {object(2, 2, 8, 0), 16, "invalid format"},
      {object(2, 2, 8, 9999), 16, "invalid format"},
      {object(2, 2, "8", rgb32), 16, "bytesPerLine"},
      {Json::Value(Json::objectValue), 16, "size"},
  };
  std::vector<uint8_t> storage(16, 0x40);
  for (const Case& c : cases) {
    std::string problem;
    const QImage image = cf::ImageFromPasteboardRows(c.image, storage.data(), c.bytes, &problem);
    EXPECT_EQ(image.isNull(), std::string(c.problem) != "") << c.image.toStyledString();
    // An accepted image must leave the problem text empty as well.
    EXPECT_EQ(problem, c.problem);
  }
}
