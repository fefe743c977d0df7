// The viewer chat moving files through the real pipes with the core stand-in as the other
// participant: its session commands go to the stand-in's session pipe as the viewer sends
// them, and the stand-in's session events come back on the Application pipe.

#include <gtest/gtest.h>

#include <random>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QTemporaryDir>

#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/session/session-command.h"
#include "common/session/session-event.h"
#include "gui/app/config-manager.h"
#include "gui/app/nc-global-data.h"
#include "gui/chat/chat-send-zone.h"
#include "gui/chat/nc-chat-panel-widget.h"
#include "gui/chat/nc-chat-scroll-area.h"
#include "gui/chat/nc-file-message.h"
#include "gui/toolkit/push-button.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/widget-app.h"

namespace {

using testsupport::Parse;

// The standard fixes the sequence of mt19937, so a seed gives the same bytes on every run and a
// failure can be repeated. The buffer may start uninitialized because the loop writes each byte.
QByteArray PipeRandomBytes(qsizetype size, unsigned seed) {
  std::mt19937 random(seed);
  QByteArray bytes(size, Qt::Uninitialized);
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

// The hash reads the file as a stream. A file that cannot be opened gives a marker that no hex
// digest can equal, so a missing copy fails the comparison with a readable source.
QByteArray Sha256OfFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  return hash.result().toHex();
}

// The session events of the chat, handed to the panel on the main thread, as the viewer's
// session bar routes them.
class ChatRouter : public SessionEventHandler {
 public:
  explicit ChatRouter(NCChatPanelWidget* panel) : panel_(panel) {}
  void Message(const std::string& innerType, const Json::Value& message) override {
    QPointer<NCChatPanelWidget> panel = panel_;
    // With panel_ as the context object the functor runs in the panel's thread, queued if the
    // caller is in another one. It therefore holds copies of the message and type, as the
    // references may be gone by then, and a QPointer that turns null if the panel dies first.
    QMetaObject::invokeMethod(panel_, [panel, innerType, message] {
      if (!panel) return;
      if (innerType == "file_download_begin") panel->InFileDownloadBegin(message);
      if (innerType == "get_file_block") panel->InGetFileBlock(message);
      if (innerType == "send_file_message") panel->InSendFileMessage(message);
    });
  }
  void BinaryMessage(const std::string& bytes) override {
    QPointer<NCChatPanelWidget> panel = panel_;
    const QByteArray frame = QByteArray::fromStdString(bytes);
    QMetaObject::invokeMethod(panel_, [panel, frame] {
      // A frame starts with its file's key, and the keys here start with "id". Anything shorter
      // than three bytes or with another start never reaches the panel.
      if (panel && frame.size() >= 3 && frame.startsWith("id")) panel->InBinaryMessage(frame);
    });
  }

 private:
  NCChatPanelWidget* panel_;
};

class NCChatPipesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    ASSERT_TRUE(folder_.isValid());
    received_ = folder_.path() + "/received";
    ASSERT_TRUE(QDir().mkpath(received_));
    Json::Value record(Json::objectValue);
    record["configuration_type"] = "files";
    record["configuration_key"] = "received_files_path";
    record["configuration_value"] = received_.toStdString();
    // Points received files at the temporary folder, where the tests look for them and where they
    // vanish with the fixture.
    ConfigManager::Instance()->ApplySetting(record);
    NCGlobalData::Instance()->SetLocalUser(Parse(R"({"session_token":"me","username":"Me"})"));

    panel_ = std::make_unique<NCChatPanelWidget>();
    router_ = std::make_shared<ChatRouter>(panel_.get());
    app_.OnMessage([this](const Json::Value& message) {
      // Only session events are decoded and routed; other messages on the Application pipe are
      // ignored.
      if (testsupport::TypeOf(message) == "session_event") DispatchSessionEvent(message, router_.get());
    });
    app_.Serve();
    ASSERT_TRUE(core_.Start());
    // What the viewer controller does with the panel's output: session commands, one request
    // each, answered before the next.
    encoder_ = std::make_unique<SessionCommandEncoder>([](const Json::Value& command) {
      Json::Value reply;
      EXPECT_EQ(SendPipeRequest(kSessionPipe, command, &reply), PipeRequestStatus::kOk);
    });
    QObject::connect(panel_.get(), &NCChatPanelWidget::OutMessageSignal,
                     [this](const Json::Value& message) { encoder_->SendDataChannelMessage(message); });
    QObject::connect(panel_.get(), &NCChatPanelWidget::OutMessageBinarySignal,
                     [this](const QByteArray& frame) {
                       encoder_->SendBinaryDataChannelMessage(frame.toStdString());
                     });
  }

  // The QFile closes as the function returns, which flushes it, so the path handed back names a
  // complete file.
  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = folder_.path() + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // Declared first and so destroyed last: the folder is removed only after the panel and both pipe
  // ends are gone.
  QTemporaryDir folder_;
  QString received_;
  testsupport::RecordingPipe app_{kApplicationPipe};
  testsupport::CoreStandin core_;
  std::unique_ptr<NCChatPanelWidget> panel_;
  std::shared_ptr<ChatRouter> router_;
  std::unique_ptr<SessionCommandEncoder> encoder_;
};

TEST_F(NCChatPipesTest, ADownloadServedBlockByBlockArrivesEqual) {
  // 1048576 bytes in chunks of 65549 make 15 full blocks and a last one of 65341, so both a full
  // and a short block are covered.
  const QString source = WriteFile("source.bin", PipeRandomBytes(1 << 20, 21));
  const QString key = "idpeer0123";
  Json::Value serve(Json::objectValue);
  serve["type"] = "file_peer_serve";
  serve["key"] = key.toStdString();
  serve["path"] = source.toStdString();
  serve["chunk_size"] = 65536 + 13;  // the last block is shorter
  ASSERT_EQ(testsupport::CoreControl(serve)["status"], "ok");
  Json::Value offer = Parse(R"({"session_token":"peer","data":{"type":"downloadable_file",
      "file_name":"photo","file_extension":".raw","file_type_mime":"image/x-raw"}})");
  offer["data"]["key"] = key.toStdString();
  offer["data"]["file_size"] = 1 << 20;
  panel_->AddFileMessage(Parse(R"({"session_token":"peer","username":"Zoe"})"), offer);
  NCFileMessage* card = panel_->MessageList()->Download(key);
  ASSERT_NE(card, nullptr);
  card->DownloadButton()->click();
  // The Open button appears only when the download has ended. The wait has to run the event loop,
  // because each block reaches the panel through it and leads to the request for the next.
  ASSERT_TRUE(testsupport::ProcessEventsUntil([card] { return !card->OpenButton()->isHidden(); },
                                              std::chrono::seconds(60)));
  EXPECT_EQ(Sha256OfFile(received_ + "/photo.raw"), Sha256OfFile(source));
}

TEST_F(NCChatPipesTest, AnOwnFileAskedForBlockByBlockArrivesEqual) {
  // 1048653 bytes asked for in chunks of 100000 give ten full blocks and one of 48653.
  const QString source = WriteFile("mine.bin", PipeRandomBytes((1 << 20) + 77, 22));
  const QString saved = folder_.path() + "/fetched.bin";
  Json::Value fetch(Json::objectValue);
  fetch["type"] = "file_peer_fetch";
  fetch["save_to"] = saved.toStdString();
  fetch["chunk_size"] = 100000;
  ASSERT_EQ(testsupport::CoreControl(fetch)["status"], "ok");
  emit panel_->SendZone()->SendFilesSignal({source});
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] {
        for (const Json::Value& line : testsupport::CoreRecordLines("file_peer")) {
          if (line["event"] == "fetched") return true;
        }
        return false;
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(Sha256OfFile(saved), Sha256OfFile(source));
}

}  // namespace
