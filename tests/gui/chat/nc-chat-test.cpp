// The viewer's chat: the local user's messages, the card states, and files moved block by block
// between the chat and a core played by the test, checked byte for byte on disk.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

#include "common/foundation/folders.h"
#include "common/foundation/json-read.h"
#include "gui/app/config-manager.h"
#include "gui/app/nc-global-data.h"
#include "gui/chat/chat-send-zone.h"
#include "gui/chat/file-transfer.h"
#include "gui/chat/nc-chat-panel-widget.h"
#include "gui/chat/nc-chat-scroll-area.h"
#include "gui/chat/nc-file-message.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "support/log-capture.h"
#include "support/color-schemes.h"
#include "support/json.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

// The sender of everything that is not the local user's. Its token differs from "me", and its name
// is what the header test looks for.
const Json::Value kPeer =
    Parse(R"({"session_token":"peer","username":"Zoe","contact_email":"zoe@example.com"})");

// Equal seeds give equal bytes on every run; the tests use different seeds so that mixed-up files
// cannot compare equal.
QByteArray RandomBytes(qsizetype size, unsigned seed) {
  std::mt19937 random(seed);
  QByteArray bytes(size, Qt::Uninitialized);
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

QByteArray Sha256(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The marker keeps a file that is missing apart from one that is there but empty.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The panel with what it sends, the local user set, and received files going into a folder of
// the test's own.
class NCChatTest : public ::testing::Test {
 protected:
  // No pipe is involved: the panel's output is collected in messages_ and frames_, and the tests
  // call its In... methods as the core's side would. The folder setting and local user are in
  // place before the panel is built.
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    ASSERT_TRUE(folder_.isValid());
    received_ = folder_.path() + "/received";
    ASSERT_TRUE(QDir().mkpath(received_));
    Json::Value record(Json::objectValue);
    record["configuration_type"] = "files";
    record["configuration_key"] = "received_files_path";
    record["configuration_value"] = received_.toStdString();
    ConfigManager::Instance()->ApplySetting(record);
    NCGlobalData::Instance()->SetLocalUser(
        Parse(R"({"session_token":"me","username":"Me","contact_email":"me@example.com"})"));
    panel_ = std::make_unique<NCChatPanelWidget>();
    // Connected without a context object, these lambdas run directly inside the emit. A test can
    // therefore check messages_ and frames_ right after the call that caused them, with no event
    // loop.
    QObject::connect(panel_.get(), &NCChatPanelWidget::OutMessageSignal,
                     [this](const Json::Value& message) { messages_.push_back(message); });
    QObject::connect(panel_.get(), &NCChatPanelWidget::OutMessageBinarySignal,
                     [this](const QByteArray& frame) { frames_.push_back(frame); });
  }

  NCChatScrollArea* List() const { return panel_->MessageList(); }

  // The commands sent so far, as "command key" lines, and forgets them.
  std::vector<std::string> TakeCommands() {
    // Member order is the order of sending, and a missing command or key shows as "?" instead of
    // hiding the message.
    std::vector<std::string> out;
    for (const Json::Value& m : messages_) {
      const JsonMembers data(JsonMembers(m).Object("data"));
      out.push_back(data.String("command", "?") + " " + data.String("key", "?"));
    }
    // Each call covers only what was sent since the last one, so an empty result proves that the
    // step in between sent nothing.
    messages_.clear();
    return out;
  }

  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = folder_.path() + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // Puts a download card for a peer's file in the list. Nothing is requested until the card's
  // download button is clicked. The extension travels apart from the name and carries its own dot,
  // as in "data" and ".bin".
  void Offer(const QString& key, const QString& name, const QString& extension, quint64 size) {
    Json::Value message(Json::objectValue);
    message["session_token"] = "peer";
    message["data"]["type"] = "downloadable_file";
    message["data"]["key"] = key.toStdString();
    message["data"]["file_name"] = name.toStdString();
    message["data"]["file_extension"] = extension.toStdString();
    message["data"]["file_type_mime"] = "application/octet-stream";
    message["data"]["file_size"] = Json::UInt64(size);
    panel_->AddFileMessage(kPeer, message);
  }

  // key_size tells the panel how many leading bytes of a binary frame are the key. Tests pass
  // wrong values on purpose, so it is not derived from the key here.
  void Begin(const QString& key, quint64 key_size) {
    Json::Value begin(Json::objectValue);
    begin["key"] = key.toStdString();
    begin["key_size"] = Json::UInt64(key_size);
    panel_->InFileDownloadBegin(begin);
  }

  // Plays the core for a download already asked for: begins it, then answers every
  // "request_download_block_file" with the next block of `bytes`, `block` bytes each.
  void ServeDownload(const QString& key, const QByteArray& bytes, qsizetype block) {
    // Earlier commands must have been taken before this, or the first check below sees more than
    // one command and returns with nothing served.
    Begin(key, key.toUtf8().size());
    qsizetype sent = 0;
    // Each pass expects exactly one block request. After the last block the card asks for nothing
    // more and the loop returns: 1001 bytes in blocks of 300 take frames of 300, 300, 300 and 101.
    // The guard only stops a card that would ask forever.
    for (int guard = 0; guard < 100000; ++guard) {
      const std::vector<std::string> commands = TakeCommands();
      if (commands != std::vector<std::string>{"request_download_block_file " + key.toStdString()}) {
        return;
      }
      panel_->InBinaryMessage(key.toUtf8() + bytes.mid(sent, block));
      sent += block;
    }
  }

  // Asks for part of an own file as the core does; an answer is in frames_ when this returns.
  void GetBlock(const QString& key, quint64 chunk, quint64 position) {
    Json::Value request(Json::objectValue);
    request["key"] = key.toStdString();
    request["chunk_size"] = Json::UInt64(chunk);
    request["position"] = Json::UInt64(position);
    panel_->InGetFileBlock(request);
  }

  QTemporaryDir folder_;
  QString received_;
  std::unique_ptr<NCChatPanelWidget> panel_;
  std::vector<Json::Value> messages_;
  std::vector<QByteArray> frames_;
};

TEST_F(NCChatTest, OwnMessageShowsBeforeItLeavesAndOneHeaderPerRun) {
  // Stays -1 if the signal never fires, so the check below also fails when nothing was sent.
  int rows_when_sent = -1;
  QObject::connect(panel_.get(), &NCChatPanelWidget::OutMessageSignal,
                   [this, &rows_when_sent](const Json::Value&) { rows_when_sent = List()->RowCount(); });
  emit panel_->SendZone()->SendMessageSignal("hello", false);
  // One row already at the moment of sending means the panel adds the message to the list first
  // and emits afterwards.
  EXPECT_EQ(rows_when_sent, 1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], Parse(R"({"type":"chat_message","data":"hello","code_block":false})"));
  // Continues the run begun by "hello", so it gets no header of its own. The peer's message starts
  // a second run and "mine" a third, which gives three names for four messages.
  emit panel_->SendZone()->SendMessageSignal("again", true);
  panel_->AddChatMessage(kPeer, Parse(R"({"data":"<b>hi</b>","source":"cli"})"));
  panel_->AddOwnChatMessage(Parse(R"({"data":"mine"})"));
  EXPECT_EQ(messages_.size(), 2u);  // "own_chat_message" is not sent again
  QStringList names;
  bool cli = false;
  for (QLabel* label : List()->findChildren<QLabel*>()) {
    if (label->text() == "Me" || label->text() == "Zoe") names.append(label->text());
    cli |= label->text() == "Sent from the command-line tool";
  }
  EXPECT_EQ(names, (QStringList{"Me", "Zoe", "Me"}));
  EXPECT_TRUE(cli);
  // Clearing must also forget whose run was last. "mine" and "after" are both the local user's,
  // yet the second needs a header because the first is gone.
  panel_->Clear();
  EXPECT_EQ(List()->RowCount(), 0);
  panel_->AddOwnChatMessage(Parse(R"({"data":"after"})"));
  names.clear();
  for (QLabel* label : List()->findChildren<QLabel*>()) {
    if (label->text() == "Me") names.append(label->text());
  }
  EXPECT_EQ(names, QStringList{"Me"});
}

// Three ways to be no file offer: a type not handled here, data that is a string instead of an
// object, and a type that is a number. Each must be dropped without adding a row.
TEST_F(NCChatTest, AChatFileOfAnotherTypeIsIgnored) {
  panel_->AddFileMessage(kPeer, Parse(R"({"data":{"type":"upload_request","key":"idX"}})"));
  panel_->AddFileMessage(kPeer, Parse(R"({"data":"downloadable_file"})"));
  panel_->AddFileMessage(kPeer, Parse(R"({"data":{"type":7,"key":"idX"}})"));
  EXPECT_EQ(List()->RowCount(), 0);
}

// An own file served block by block in uneven requests arrives whole: the frames' blocks, put
// together, hash as the file does.
TEST_F(NCChatTest, AnOwnFileIsServedBlockByBlock) {
  const QByteArray bytes = RandomBytes(1 << 20, 1);
  const QString path = WriteFile("upload.bin", bytes);
  emit panel_->SendZone()->SendFilesSignal({path});
  ASSERT_EQ(messages_.size(), 1u);
  const JsonMembers offer(JsonMembers(messages_[0]).Object("data"));
  const QString key = offer.QStringOf("key");
  EXPECT_EQ(offer.String("command", ""), "request_upload_file");
  EXPECT_EQ(offer.String("file_name", ""), "upload.bin");
  EXPECT_EQ(offer.UInt64("file_size", 0), 1u << 20);
  // An own file's key begins with "id" and the local user's session token, here "me".
  EXPECT_TRUE(key.startsWith("idme"));
  messages_.clear();

  // Does not divide the size: 1048576 bytes take ten blocks of 100000 and a last one of 48576,
  // which the file has to cut short.
  const quint64 chunk = 100000;
  QByteArray received;
  for (quint64 position = 0; position < static_cast<quint64>(bytes.size()); position += chunk) {
    const size_t before = frames_.size();
    GetBlock(key, chunk, position);
    // One request gives exactly one frame, made of the key and then the block. Removing the key
    // leaves the bytes to join.
    ASSERT_EQ(frames_.size(), before + 1) << position;
    ASSERT_TRUE(frames_.back().startsWith(key.toUtf8()));
    received += frames_.back().mid(key.toUtf8().size());
  }
  EXPECT_EQ(Sha256(received), Sha256(bytes));
  NCFileMessage* card = List()->Upload(key);
  ASSERT_NE(card, nullptr);
  // The request that reaches the last byte also ends the card: it is disabled and its file closed,
  // without any message to the core.
  EXPECT_FALSE(card->isEnabled());  // "upload_end"
  EXPECT_FALSE(card->IsFileOpen());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(NCChatTest, BlockRequestsAreBoundedAndOnlyOwnFilesServed) {
  // Larger than the 4 MiB limit on one block, so that the cap shows and is not mistaken for the
  // end of the file.
  const QByteArray bytes = RandomBytes(5 << 20, 2);
  const QString path = WriteFile("big.bin", bytes);
  emit panel_->SendZone()->SendFilesSignal({path});
  const QString key = JsonMembers(JsonMembers(messages_[0]).Object("data")).QStringOf("key");
  GetBlock(key, 0, 0);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0], key.toUtf8());  // an empty block
  // A chunk of 2^40 bytes is cut to 4 MiB, so a request cannot make the viewer read a whole large
  // file into memory.
  GetBlock(key, 1ull << 40, 0);
  ASSERT_EQ(frames_.size(), 2u);
  EXPECT_EQ(frames_[1].mid(key.toUtf8().size()), bytes.left(4 << 20));
  // Position 5242880 is exactly the file's size, the first one with nothing left to read.
  GetBlock(key, 1ull << 40, 5ull << 20);
  ASSERT_EQ(frames_.size(), 3u);
  EXPECT_EQ(frames_[2], key.toUtf8());  // past the end: an empty block

  // A validation card's key names a file of the peer's choosing: never served.
  panel_->AddFileMessage(
      kPeer, Parse(R"({"data":{"type":"validate_upload","key":"idpeerV","file_name":"passwd",
                   "file_path":"/etc/","file_size":100}})"));
  // Neither the key of a validation card nor one that no card has gets a frame, not even an empty
  // one: the count stays at 3.
  GetBlock("idpeerV", 100, 0);
  GetBlock("idunknown", 100, 0);
  EXPECT_EQ(frames_.size(), 3u);
}

TEST_F(NCChatTest, AnUnreadableOwnFileEndsInUploadError) {
  const QString path = WriteFile("gone.bin", "abc");
  emit panel_->SendZone()->SendFilesSignal({path});
  const QString key = JsonMembers(JsonMembers(messages_[0]).Object("data")).QStringOf("key");
  messages_.clear();
  // Removed only after the offer, when the card already exists, so the failure shows up at the
  // first block request.
  ASSERT_TRUE(QFile::remove(path));
  GetBlock(key, 10, 0);
  EXPECT_TRUE(frames_.empty());
  // The card answers with a cancel in place of a frame, so the core is not left waiting for a
  // block.
  EXPECT_EQ(TakeCommands(), std::vector<std::string>{"cancel_upload_file " + key.toStdString()});
  NCFileMessage* card = List()->Upload(key);
  EXPECT_FALSE(card->isEnabled());
  EXPECT_EQ(card->InfoLabel()->text(), "Unknown error");
}

// The empty file gets its row but no request, and it must not hold up the files after it: three
// rows, two messages, in the order given.
TEST_F(NCChatTest, AnEmptyOwnFileIsListedButNeverOffered) {
  const QString path = WriteFile("empty.txt", "");
  emit panel_->SendZone()->SendFilesSignal({path, WriteFile("one.txt", "1"), WriteFile("two.txt", "22")});
  EXPECT_EQ(List()->RowCount(), 3);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(JsonMembers(JsonMembers(messages_[0]).Object("data")).String("file_name", ""), "one.txt");
  EXPECT_EQ(JsonMembers(JsonMembers(messages_[1]).Object("data")).String("file_name", ""), "two.txt");
}

TEST_F(NCChatTest, ADownloadIsWrittenWholeAlsoAfterCancelAndRestart) {
  const QByteArray bytes = RandomBytes(1 << 20, 3);
  const QString key = "idpeer-download";
  Offer(key, "data", ".bin", bytes.size());
  NCFileMessage* card = List()->Download(key);
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(card->DownloadButton()->isHidden());
  // A click does not hide or lock the button; until the core begins the download, each further
  // click just sends the request again.
  card->DownloadButton()->click();
  card->DownloadButton()->click();
  EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"request_download_file " + key.toStdString(),
                                                      "request_download_file " + key.toStdString()}));
  // Halfway, the user cancels: later frames are neither written nor answered.
  Begin(key, key.toUtf8().size());
  // Beginning the download is what makes the card ask for its first block.
  EXPECT_EQ(TakeCommands(), std::vector<std::string>{"request_download_block_file " + key.toStdString()});
  panel_->InBinaryMessage(key.toUtf8() + bytes.left(300000));
  // Drops the request for the next block that the 300000 bytes brought about, so the cancel below
  // stands alone.
  TakeCommands();
  card->CancelButton()->click();
  EXPECT_EQ(TakeCommands(), std::vector<std::string>{"cancel_download_file " + key.toStdString()});
  EXPECT_FALSE(card->DownloadButton()->isHidden());
  // A block may already be on its way when the user cancels. It must neither grow the file nor
  // trigger a new request, which would carry on the cancelled download.
  panel_->InBinaryMessage(key.toUtf8() + bytes.mid(300000, 1000));
  EXPECT_TRUE(TakeCommands().empty());
  // Cancelling leaves the partial file in place with just the bytes that came before it.
  EXPECT_EQ(ReadAll(received_ + "/data.bin").size(), 300000);

  card->DownloadButton()->click();
  TakeCommands();
  // The restart begins at byte 0 and replaces the partial contents. Blocks of 65543 bytes give 15
  // full ones and a last of 65431.
  ServeDownload(key, bytes, 65536 + 7);
  EXPECT_EQ(Sha256(ReadAll(received_ + "/data.bin")), Sha256(bytes));
  EXPECT_FALSE(card->OpenButton()->isHidden());
  EXPECT_FALSE(card->OpenFolderButton()->isHidden());
  // The restart reuses the name it already had; a second file such as "data (1).bin" would mean
  // the card took its own partial file for someone else's.
  EXPECT_EQ(QDir(received_).entryList(QDir::Files), QStringList{"data.bin"});
}

// A restart reopens a file the card made earlier, and by then the path may lead somewhere else. If
// the link were followed, the restart would overwrite the user's file with the peer's bytes.
TEST_F(NCChatTest, ARestartNeverWritesThroughALinkPutInItsFilesPlace) {
  const QString key = "idpeer-link";
  Offer(key, "data", ".bin", 4);
  NCFileMessage* card = List()->Download(key);
  ASSERT_NE(card, nullptr);
  card->DownloadButton()->click();
  Begin(key, key.toUtf8().size());
  panel_->InBinaryMessage(key.toUtf8() + "12");
  // The card has now started data.bin and will come back to that same path on the next begin.
  card->CancelButton()->click();
  TakeCommands();
  // Meanwhile the started file becomes a link to a file of the user's elsewhere.
  const QString elsewhere = received_ + "/../kept.txt";
  QFile kept(elsewhere);
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.write("kept");
  kept.close();
  ASSERT_TRUE(QFile::remove(received_ + "/data.bin"));
  ASSERT_TRUE(QFile::link(elsewhere, received_ + "/data.bin"));

  card->DownloadButton()->click();
  Begin(key, key.toUtf8().size());
  // Other commands, such as a cancel, are accepted here. Only a block request is wrong, since it
  // would mean the card had opened the link for writing.
  for (const std::string& command : TakeCommands()) {
    EXPECT_EQ(command.find("request_download_block_file"), std::string::npos) << command;
  }
  EXPECT_EQ(ReadAll(elsewhere), QByteArray("kept"));
}

// Whatever name the peer gives, the file lands inside the received-files folder.
TEST_F(NCChatTest, ReceivedNamesLandInsideTheFolder) {
  // Only the part after the last slash or backslash counts, and a null character is dropped. An
  // empty name and ".." both fall back to "file", so the second becomes "file (1)". A lone dot as
  // extension adds nothing. The rows share one folder, so their order decides which of two equal
  // names gets the number.
  const struct {
    QString name;
    QString extension;
    const char* on_disk;
  } rows[] = {{"../x", "", "x"},
              {"/tmp/y", "", "y"},
              {"a\\b", "", "b"},
              {"", "", "file"},
              {"..", "", "file (1)"},
              {"README", ".", "README"},
              {QString("nu") + QChar(0) + "l", ".txt", "nul.txt"},
              {"report", ".pdf", "report.pdf"},
              {"report", ".pdf", "report (1).pdf"}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.on_disk);
    // The counter goes up here, so the first row has the key "idpeer0" but 1001 bytes from seed 1.
    // Each row has its own contents, which shows up any file written under another's name.
    const QString key = QString("idpeer%1").arg(n++);
    const QByteArray bytes = RandomBytes(1000 + n, n);
    Offer(key, row.name, row.extension, bytes.size());
    List()->Download(key)->DownloadButton()->click();
    TakeCommands();
    ServeDownload(key, bytes, 300);
    EXPECT_EQ(ReadAll(received_ + "/" + row.on_disk), bytes);
  }
  // One file per row proves that no row overwrote another's.
  EXPECT_EQ(QDir(received_).entryList(QDir::Files).size(), static_cast<int>(std::size(rows)));
  // The parent folder holds only the received folder, which is no plain file, so an entry here
  // would be one that got out through its name.
  EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files), QStringList{});
}

// The file name is settled when the download begins, not on the offer or the click. A is offered
// and clicked first, but B begins first and takes "same.txt", leaving "same (1).txt" to A.
TEST_F(NCChatTest, TwoOffersOfOneNameGetTwoFiles) {
  const QByteArray first = RandomBytes(5000, 10);
  const QByteArray second = RandomBytes(7000, 11);
  Offer("idpeerA", "same", ".txt", first.size());
  Offer("idpeerB", "same", ".txt", second.size());
  List()->Download("idpeerA")->DownloadButton()->click();
  List()->Download("idpeerB")->DownloadButton()->click();
  TakeCommands();
  ServeDownload("idpeerB", second, 4096);
  ServeDownload("idpeerA", first, 4096);
  EXPECT_EQ(ReadAll(received_ + "/same.txt"), second);
  EXPECT_EQ(ReadAll(received_ + "/same (1).txt"), first);
  // The card shows the name the file really has on disk, not the one the peer offered.
  EXPECT_EQ(List()->Download("idpeerA")->FileName(), "same (1).txt");
}

TEST_F(NCChatTest, ABlockPastTheSizeRemovesThePartialFile) {
  const QString key = "idpeerP";
  // Announces four bytes. The first block brings two and the second three, which would make five
  // and so exceeds what the user agreed to.
  Offer(key, "short", ".bin", 4);
  List()->Download(key)->DownloadButton()->click();
  Begin(key, key.toUtf8().size());
  TakeCommands();
  panel_->InBinaryMessage(key.toUtf8() + "12");
  TakeCommands();
  panel_->InBinaryMessage(key.toUtf8() + "345");
  // Breaking the announced size ends the download for good: the core is told, the partial file is
  // deleted, and the card shows an error and is disabled.
  EXPECT_EQ(TakeCommands(), std::vector<std::string>{"cancel_download_file " + key.toStdString()});
  EXPECT_FALSE(QFileInfo::exists(received_ + "/short.bin"));
  EXPECT_EQ(List()->Download(key)->InfoLabel()->text(), "Unknown error");
  EXPECT_FALSE(List()->Download(key)->isEnabled());
  // Nothing more leaves the card.
  panel_->InBinaryMessage(key.toUtf8() + "3");
  EXPECT_TRUE(TakeCommands().empty());
}

// An announced size no disk holds is refused when the user asks for the file: nothing is asked of
// the core and no file is made; a begin that comes anyway makes none either, and the card, ended,
// says nothing more.
TEST_F(NCChatTest, AFileLargerThanTheDiskIsRefused) {
  const QString key = "idpeerHuge";
  // 2^62 bytes, the 4611686018427387904 that the log line below must name.
  Offer(key, "huge", ".bin", quint64{1} << 62);
  NCFileMessage* card = List()->Download(key);
  ASSERT_NE(card, nullptr);
  // Has to exist before the click, as that is when the size is checked and the line logged.
  testsupport::LogCapture logs;
  card->DownloadButton()->click();
  EXPECT_TRUE(TakeCommands().empty());
  EXPECT_TRUE(logs.HasContaining("NCFileMessage: 4611686018427387904 bytes announced"));
  EXPECT_FALSE(card->isEnabled());
  Begin(key, key.toUtf8().size());
  EXPECT_TRUE(TakeCommands().empty());
  EXPECT_FALSE(QFileInfo::exists(received_ + "/huge.bin"));
}

TEST_F(NCChatTest, KeySizeIsLearnedOnceAndAWrongOneIsNotUsed) {
  const QString key = "idpeerK";
  Offer(key, "k", ".bin", 3);
  List()->Download(key)->DownloadButton()->click();
  // The key has seven bytes, so a size of 3 does not fit and is not stored; KeySize() stays 0,
  // meaning not known yet.
  Begin(key, 3);  // not the key's length
  EXPECT_EQ(List()->KeySize(), 0u);
  TakeCommands();
  panel_->InBinaryMessage(key.toUtf8());  // no block: dropped
  EXPECT_TRUE(TakeCommands().empty());
  // Even without a learned key size the frame finds its card and the block "a" is written, so a
  // wrong begin does not stall the download.
  panel_->InBinaryMessage(key.toUtf8() + "a");
  EXPECT_EQ(TakeCommands(), std::vector<std::string>{"request_download_block_file " + key.toStdString()});
  panel_->InBinaryMessage(key.toUtf8() + "bc");
  EXPECT_EQ(ReadAll(received_ + "/k.bin"), "abc");
  Offer("idpeerL", "l", ".bin", 1);
  List()->Download("idpeerL")->DownloadButton()->click();
  // "idpeerL" has seven bytes, so this size fits and is kept. The 99 that follows changes nothing,
  // since a size once learned stays.
  Begin("idpeerL", 7);
  EXPECT_EQ(List()->KeySize(), 7u);
  Begin("idpeerL", 99);
  EXPECT_EQ(List()->KeySize(), 7u);
}

TEST_F(NCChatTest, ReportsReachOnlyTheirMap) {
  Offer("idpeerD", "d", ".bin", 10);
  emit panel_->SendZone()->SendFilesSignal({WriteFile("u.bin", "0123456789")});
  const QString upload = JsonMembers(JsonMembers(messages_[0]).Object("data")).QStringOf("key");
  messages_.clear();
  // `extra` is pasted in after the key and so must bring its own leading comma, or be empty.
  auto report = [this](const QString& type, const QString& key, const char* extra) {
    panel_->InSendFileMessage(Parse(QString(R"({"session_token":"peer","data":{"type":"%1","key":"%2"%3}})")
                                        .arg(type, key, extra)
                                        .toStdString()));
  };
  // Reports on writing concern uploads and read errors concern downloads. With the keys swapped,
  // as in these first two, a report finds no card in its map and both cards stay as they were.
  report("write_process_validate", "idpeerD", R"(,"position":5)");
  report("read_file_error", upload, R"(,"status":"file_not_found")");
  EXPECT_TRUE(List()->Download("idpeerD")->isEnabled());
  EXPECT_TRUE(List()->Upload(upload)->isEnabled());
  report("write_process_validate", upload, R"(,"position":5)");
  EXPECT_EQ(List()->Upload(upload)->StatusLabel()->text(), "5.00 Bytes");
  // The peer's refusal is passed on to the core as a cancel, so that the upload ends there too.
  report("write_file_cancel", upload, "");
  EXPECT_EQ(TakeCommands(), std::vector<std::string>{"cancel_upload_file " + upload.toStdString()});
  EXPECT_EQ(List()->Upload(upload)->InfoLabel()->text(), "Upload rejected.");
  report("read_file_error", "idpeerD", R"(,"status":"file_not_found")");
  EXPECT_EQ(List()->Download("idpeerD")->InfoLabel()->text(), "File not found");
  // A report can arrive after its card is gone. It must be ignored and must not bring a card back.
  panel_->Clear();
  report("write_file_error", upload, R"(,"status":"x")");
  EXPECT_EQ(List()->Upload(upload), nullptr);
}

// What a viewer card shows: status line or "-", error line or "-", shown buttons, enabled.
std::string Describe(const NCFileMessage* card) {
  // isHidden() tells whether a widget was itself hidden, so it works on a card that was never
  // shown on screen, where isVisible() would be false for all of them.
  std::string out = card->StatusLabel()->isHidden() ? "-" : card->StatusLabel()->text().toStdString();
  out += "|" + (card->InfoLabel()->isHidden() ? std::string("-") : card->InfoLabel()->text().toStdString());
  out += "|";
  // This order fixes the letters in the result: a finished download reads "OF", a file waiting for
  // the user's consent "AR".
  const std::pair<const QPushButton*, const char*> buttons[] = {
      {card->OpenButton(), "O"},     {card->OpenFolderButton(), "F"}, {card->DownloadButton(), "D"},
      {card->AcceptButton(), "A"},   {card->RejectButton(), "R"},     {card->CancelButton(), "C"}};
  for (const auto& [button, letter] : buttons) {
    if (!button->isHidden()) out += letter;
  }
  out += card->isEnabled() ? "|on" : "|off";
  return out;
}

TEST_F(NCChatTest, CardStatesShowTheirWidgetsAndSendTheirCommands) {
  const char* W = "Waiting for upload validation";
  // A row gives the state to apply, the card's size, position and error status, then the expected
  // text of Describe() and the one command sent, or "" for none. "|-||on" is a visible but empty
  // status line, no error, no buttons, enabled. For "write_process_validate" the position decides:
  // 3 of 10 shows progress and Cancel, 10 of 10 ends the card.
  const struct {
    const char* state;
    quint64 size;
    quint64 position;
    const char* status;
    std::string shown;
    const char* command;
  } rows[] = {
      {"upload_validate", 10, 0, "", std::string(W) + "|-|AR|on", ""},
      {"download_init", 10, 0, "", "|-|D|on", ""},
      {"download_init", 0, 0, "", "|-||on", ""},
      {"upload_request", 10, 0, "", std::string(W) + "|-|C|on", "request_upload_file"},
      {"upload_request", 0, 0, "", "-|-||on", ""},
      {"write_process_validate", 10, 0, "", "0 Byte|-|C|on", ""},
      {"write_process_validate", 10, 3, "", "3.00 Bytes|-|C|on", ""},
      {"upload_begin_validate", 10, 0, "", "|-||on", ""},
      {"download_begin", 10, 0, "", "0 Byte|-|C|on", "request_download_block_file"},
      {"download_process", 10, 4, "", "4.00 Bytes|-||on", "request_download_block_file"},
      {"download_end", 10, 10, "", "-|-|OF|on", ""},
      {"write_process_validate", 10, 10, "", "-|-||off", ""},
      {"write_file_error", 10, 0, "insufficient_disk_space", "-|Insufficient disk space||off", ""},
      {"read_file_error", 10, 0, "disk", "-|Unknown error||off", ""},
      {"write_file_cancel", 10, 0, "", "-|Upload rejected.||off", "cancel_upload_file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.state) + " " + std::to_string(row.size));
    Json::Value record(Json::objectValue);
    record["key"] = "idK";
    record["file_name"] = "n.txt";
    record["file_size"] = Json::UInt64(row.size);
    record["file_position"] = Json::UInt64(row.position);
    record["file_status"] = row.status;
    // A fresh card for each row, so that no state depends on the one before it.
    NCFileMessage card(kPeer, record);
    std::vector<std::string> commands;
    // Connected before the state is applied, because a card sends its command while entering the
    // state.
    QObject::connect(&card, &NCFileMessage::OutMessageSignal, [&commands](const Json::Value& m) {
      commands.push_back(JsonMembers(JsonMembers(m).Object("data")).String("command", "?"));
    });
    card.ApplyFileMessage(row.state);
    std::string shown = Describe(&card);
    // The status line of "download_init" keeps whatever it had: only its visibility counts.
    if (std::string(row.state) == "download_init") shown = shown.substr(shown.find('|'));
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(commands, *row.command ? std::vector<std::string>{row.command} : std::vector<std::string>{});
  }
}

// Never the working folder: an unset (or mistyped) setting means the user's received-files folder.
TEST_F(NCChatTest, AnUnsetFolderMeansTheUsersReceivedFilesFolder) {
  ASSERT_TRUE(QDir().mkpath(QDir::homePath() + "/Documents"));  // the test's own home
  QString expected = QString::fromStdString(GetReceivedFilesFolder(false));
  ASSERT_FALSE(expected.isEmpty());
  // ReceivedFilesFolder() ends in a slash so that a file name can be appended, while the folder
  // function may return it without one.
  if (!expected.endsWith('/')) expected += '/';
  // An empty string, a number and null: each must count as unset, since an empty path would
  // otherwise resolve to the working folder.
  for (const Json::Value& value : {Json::Value(""), Json::Value(7), Json::Value(Json::nullValue)}) {
    Json::Value record(Json::objectValue);
    record["configuration_type"] = "files";
    record["configuration_key"] = "received_files_path";
    record["configuration_value"] = value;
    ConfigManager::Instance()->ApplySetting(record);
    EXPECT_EQ(NCChatScrollArea::ReceivedFilesFolder(), expected) << value.toStyledString();
  }
}

TEST_F(NCChatTest, ANameTooWideFixesTheInnerCardAtTwoThirds) {
  QWidget holder;
  Json::Value record(Json::objectValue);
  record["key"] = "idK";
  // 120 wide letters without a space cannot fit in 300 pixels, so the width limit has to take
  // effect.
  record["file_name"] = std::string(120, 'w') + ".txt";
  record["file_size"] = 10;
  // The holder is its parent and deletes it, so the card needs no cleanup here.
  auto* card = new NCFileMessage(kPeer, record, &holder);
  card->ApplyFileMessage("download_init");
  holder.resize(300, 200);
  card->resize(300, 200);
  holder.show();
  ASSERT_TRUE(testsupport::WaitExposed(&holder));
  // One pixel more in height makes sure of a real size change, and so a resize event, once the
  // window is exposed. The width stays 300, and two thirds of it is the 200 expected for both
  // minimum and maximum.
  card->resize(300, 201);
  EXPECT_EQ(card->Content()->minimumWidth(), 200);
  EXPECT_EQ(card->Content()->maximumWidth(), 200);
}

TEST_F(NCChatTest, ScreenshotsLightAndDark) {
  panel_->resize(380, 1100);
  panel_->AddChatMessage(kPeer, Parse(R"({"data":"Here are the files"})"));
  Offer("idpeer1", "holiday", ".jpg", 3 << 20);
  Offer("idpeer2", "notes", ".txt", 2048);
  // Finishes the second card in four blocks of 512 bytes while the first stays on offer, so the
  // pictures show both states beside a validation card and an own upload.
  List()->Download("idpeer2")->DownloadButton()->click();
  TakeCommands();
  ServeDownload("idpeer2", RandomBytes(2048, 4), 512);
  panel_->AddFileMessage(kPeer, Parse(R"({"data":{"type":"validate_upload","key":"idpeerV",
      "file_name":"slides.odp","file_size":4000000}})"));
  emit panel_->SendZone()->SendMessageSignal("Thanks!", false);
  emit panel_->SendZone()->SendFilesSignal({WriteFile("mine.pdf", RandomBytes(300000, 5))});
  // Waits until the window is on screen, so that the layout is settled before the first picture.
  ASSERT_TRUE(testsupport::WaitExposed(panel_.get()));
  for (const auto& scheme : testsupport::kSchemes) {
    testsupport::SetScheme(scheme.scheme);
    testsupport::SaveRendered(panel_.get(), std::string("nc-chat-panel-") + scheme.name);
  }
  // The scheme outlives this test, so it is set to a fixed one whatever the loop ended on.
  testsupport::SetScheme(1);
}

}  // namespace
