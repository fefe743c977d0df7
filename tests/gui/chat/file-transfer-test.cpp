// The file-transfer words without widgets: byte counts, state names, block lengths, frames,
// commands and the names a received file may take.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "common/foundation/json-read.h"
#include "gui/chat/file-message-base.h"
#include "gui/chat/file-transfer.h"
#include "support/json.h"

namespace {

using testsupport::Parse;
namespace ft = file_transfer;

// Checks the pure functions behind a file transfer, mostly as tables of inputs and expected
// results, with no widgets, files or connection involved. In a transfer their results build on
// each other: an offer carries a key, the blocks of the file travel in frames that begin with that
// key, and the name of the received file is cleaned before it is numbered. Each test makes its own
// data, so their order does not matter.
TEST(FileTransferTest, FileSizesReadInTheLargestUnitWithHundredthsCutOff) {
  const struct {
    quint64 bytes;
    const char* text;
  } rows[] = {{0, "0 Byte"},
              {1, "1 Byte"},
              {2, "2.00 Bytes"},
              {1023, "1023.00 Bytes"},
              {1024, "1.00 KB"},
              {1100, "1.07 KB"},
              {1536, "1.50 KB"},
              {1048575, "1023.99 KB"},
              {1048576, "1.00 MB"},
              {123456789, "117.73 MB"},
              {5368709120ull, "5.00 GB"},
              {1125899906842624ull, "1024.00 TB"},
              {~0ull, "16777215.99 TB"}};
  // Hundredths are cut, not rounded: 1048575 / 1024 is 1023.999 and reads "1023.99 KB", where
  // rounding would give "1024.00 KB". TB is the largest unit, so 1024 TB stays in it. The last row
  // also catches a conversion to double, which would turn 2^64 - 1 into 2^64 and read "16777216.00
  // TB".
  for (const auto& row : rows) {
    EXPECT_EQ(FileMessageBase::FormatFileSize(row.bytes).toStdString(), row.text) << row.bytes;
  }
}

TEST(FileTransferTest, IncomingNamesMapOntoStatesOnEachSide) {
  const struct {
    const char* name;
    quint64 position;
    quint64 size;
    // An empty text in either column means that this side has no state for the name. The sides
    // differ, for example, on "read_file_cancel", which takes the main window back to
    // "download_init" while the viewer keeps the name.
    const char* main_window;
    const char* viewer;
  } rows[] = {
      {"validate_upload", 0, 9, "upload_validate", ""},
      {"downloadable_file", 0, 9, "download_end", "download_end"},
      {"write_file_error", 0, 9, "upload_error", "upload_error"},
      {"read_file_error", 0, 9, "download_error", "download_error"},
      {"write_file_cancel", 0, 9, "upload_cancel", "upload_cancel"},
      {"read_file_cancel", 0, 9, "download_init", "read_file_cancel"},
      {"write_process_validate", 0, 9, "upload_begin_validate", "upload_begin_validate"},
      {"write_process_validate", 4, 9, "upload_process_validate", "upload_process_validate"},
      {"write_process_validate", 9, 9, "upload_end_validate", "upload_end_validate"},
      {"write_process_validate", 0, 0, "upload_begin_validate", "upload_begin_validate"},
      {"download_begin", 0, 9, "", "download_begin"},
      {"upload_request", 0, 9, "", "upload_request"},
      {"upload_end", 0, 9, "", "upload_end"},
      {"upload_request_validate", 0, 9, "", ""},
      {"Download_end", 0, 9, "", ""},
      {"", 0, 9, "", ""},
  };
  // For "write_process_validate" the position picks the state: 0 of 9 begins, 4 of 9 is under way,
  // 9 of 9 ends. With 0 of 0 both ends fit, and the beginning wins. Names are matched with their
  // case, so "Download_end" has no state.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ft::MainWindowState(row.name, row.position, row.size).toStdString(), row.main_window);
    EXPECT_EQ(ft::ViewerState(row.name, row.position, row.size).toStdString(), row.viewer);
  }
}

TEST(FileTransferTest, ABlockIsBoundedByTheRequestFourMebibytesAndTheFile) {
  const quint64 mib4 = 4ull << 20;
  const struct {
    // The length is the smallest of the requested chunk, 4 MiB and what is left of the file: at
    // 1048000 of 1048576 bytes, 576 are left.
    quint64 chunk, position, size, length;
  } rows[] = {{65536, 0, 1000, 1000},        {65536, 0, 1 << 20, 65536},
              {65536, 1048000, 1 << 20, 576}, {0, 0, 100, 0},
              {1ull << 40, 0, 10ull << 20, mib4}, {1ull << 40, 9ull << 20, 10ull << 20, 1 << 20},
              {10, 100, 100, 0},             {10, 200, 100, 0},
              {~0ull, ~0ull - 1, ~0ull, 1}};
  // A position at or past the end must give 0, although size - position would wrap around for 200
  // of 100. In the last row position + chunk would overflow 64 bits, yet exactly one byte is left.
  for (const auto& row : rows) {
    EXPECT_EQ(ft::BlockLength(row.chunk, row.position, row.size), row.length)
        << row.chunk << " at " << row.position << " of " << row.size;
  }
}

TEST(FileTransferTest, FramesSplitAfterTheKeyOnlyWhenABlockFollows) {
  // The lengths are given explicitly because the block holds a zero byte, at which a plain C
  // string would end. Four bytes of key and three of block make the seven below.
  const QByteArray frame = ft::BuildFrame("idAB", QByteArray("x\0y", 3));
  EXPECT_EQ(frame, QByteArray("idABx\0y", 7));
  QByteArray key;
  QByteArray block;
  // The frame has no separator and no length field, so the reader must already know how long the
  // key is.
  ASSERT_TRUE(ft::SplitFrame(frame, 4, &key, &block));
  EXPECT_EQ(key, "idAB");
  EXPECT_EQ(block, QByteArray("x\0y", 3));
  EXPECT_TRUE(ft::SplitFrame("idABz", 4, &key, &block));
  EXPECT_EQ(block, "z");
  // A frame that ends with its key has no block and is refused, as are a key length of 0 and a
  // frame shorter than the key.
  EXPECT_FALSE(ft::SplitFrame("idAB", 4, &key, &block));
  EXPECT_FALSE(ft::SplitFrame("idABz", 0, &key, &block));
  EXPECT_FALSE(ft::SplitFrame("", 4, &key, &block));
}

TEST(FileTransferTest, CommandsCarryTheirKeyAndAnOfferItsFile) {
  EXPECT_EQ(ft::FileCommand("cancel_download_file", "idK"),
            Parse(R"({"type":"file_message","data":{"command":"cancel_download_file","key":"idK"}})"));
  // 5000000000 does not fit in 32 bits, so the size has to stay 64 bits wide on its way through
  // the JSON value.
  const Json::Value offer = ft::RequestUploadFile("idK", "a.txt", 5000000000ull, "text/plain");
  const JsonMembers data(JsonMembers(offer).Object("data"));
  EXPECT_EQ(JsonMembers(offer).String("type", ""), "file_message");
  EXPECT_EQ(data.String("command", ""), "request_upload_file");
  EXPECT_EQ(data.String("key", ""), "idK");
  EXPECT_EQ(data.String("file_name", ""), "a.txt");
  EXPECT_EQ(data.UInt64("file_size", 0), 5000000000ull);
  EXPECT_EQ(data.String("file_type_mime", ""), "text/plain");
  const QString key = ft::NewTransferKey("tok");
  // A key is "id", the token and a UUID in lower case without braces.
  EXPECT_TRUE(QRegularExpression("^idtok[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                  .match(key)
                  .hasMatch())
      << key.toStdString();
  // The same token gives a new key each time, so a key stands for one transfer and not for the
  // token.
  EXPECT_NE(key, ft::NewTransferKey("tok"));
}

TEST(FileTransferTest, RecordMembersOfAnotherTypeReadAsAbsent) {
  // A member of the wrong type falls back to its default without spoiling the others: the text
  // "12" reads as size 0 and "yes" as not cancelled, while the key and the position are kept.
  const ft::FileRecord r = ft::FileRecord::FromJson(Parse(
      R"({"key":"idK","file_name":7,"file_size":"12","file_position":3,"cancel":"yes",
          "file_extension":".txt"})"));
  EXPECT_EQ(r.key, "idK");
  EXPECT_EQ(r.file_name, "");
  EXPECT_EQ(r.file_size, 0u);
  EXPECT_EQ(r.file_position, 3u);
  EXPECT_FALSE(r.cancel);
  // An array in place of an object gives an empty record.
  EXPECT_EQ(ft::FileRecord::FromJson(Parse("[1,2]")).key, "");
  EXPECT_EQ(ft::FileRecord::FromJson(r.ToJson()).file_extension, ".txt");
}

TEST(FileTransferTest, AReceivedNameIsOneSafeComponentWithinTheByteLimit) {
  // The zero character is added as a QChar, since a literal would end at it.
  const QString nul = QString("a") + QChar(0) + "b";
  const QString long_name(300, QChar('n'));
  const struct {
    QString name;
    QString extension;
    const char* stem;
    const char* suffix;
  } rows[] = {
      {"report", ".pdf", "report", ".pdf"},
      {"archive", ".tar.gz", "archive", ".tar.gz"},
      {"README", ".", "README", ""},
      {"../x", "", "x", ""},
      {"/tmp/y", "", "y", ""},
      {"a\\b", "", "b", ""},
      {"", "", "file", ""},
      {"..", "", "file", ""},
      {".", ".", "file", ""},
      {nul, ".txt", "ab", ".txt"},
      {"evil", "/../../x.sh", "x.sh", ""},
      {"tab\there", "", "tabhere", ""},
      {".hidden", "", ".hidden", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name.toStdString() + "|" + row.extension.toStdString());
    QString stem;
    QString suffix;
    // Name and extension have to be judged together: "evil" with "/../../x.sh" leaves only the
    // last component, "x.sh", and no suffix. Control characters are removed, an extension of just
    // "." counts as none, and a name that comes out empty, "." or ".." becomes "file".
    ft::SafeReceivedName(row.name, row.extension, &stem, &suffix);
    EXPECT_EQ(stem.toStdString(), row.stem);
    EXPECT_EQ(suffix.toStdString(), row.suffix);
  }
  // Number 0 adds nothing; any other tested here goes in parentheses before the suffix, so the
  // file keeps its extension.
  EXPECT_EQ(ft::NumberedName("report", ".pdf", 0), "report.pdf");
  EXPECT_EQ(ft::NumberedName("report", ".pdf", 2), "report (2).pdf");
  for (int n : {0, 7, 1234}) {
    const QString numbered = ft::NumberedName(long_name, ".txt", n);
    // The limit is in UTF-8 bytes and covers the whole name. For 1234, " (1234)" and ".txt" take
    // 11 bytes, which leaves at most 244 of the 300 in the stem.
    EXPECT_LE(numbered.toUtf8().size(), 255);
    EXPECT_TRUE(numbered.endsWith(".txt"));
  }
  // A suffix too long to keep is cut with the stem, never dropped to leave "." behind.
  const QString dot_and_long = ft::NumberedName(".", "." + QString(300, QChar('x')), 0);
  EXPECT_LE(dot_and_long.toUtf8().size(), 255);
  EXPECT_TRUE(dot_and_long.startsWith("..xxx")) << dot_and_long.toStdString();
  // The numbering guards against a name made of dots on its own, even if the stem was not cleaned
  // before.
  EXPECT_EQ(ft::NumberedName("..", "", 0), "file");
  // Multi-byte characters are never cut in half.
  const QString wide(200, QChar(0x00e9));
  // Each of these characters takes two bytes, 400 in all, so the name must be cut. Behind " (3)"
  // there is room for 251 bytes, an odd number: cutting exactly there would split a character and
  // leave a replacement character in the name.
  EXPECT_FALSE(ft::NumberedName(wide, "", 3).contains(QChar::ReplacementCharacter));
  EXPECT_LE(ft::NumberedName(wide, "", 3).toUtf8().size(), 255);
}

}  // namespace
