// The viewer chat's file transfers through the real pipes with the core stand-in as the other
// participant: 64 MiB downloaded and uploaded in 64 KiB and 1 MiB blocks, against the same
// frames bounced between the stand-in and a bare client that does no file work. Then adding a
// message to the main window's session chat at 500 entries (with trimming) against adding the
// 100th. Runs on $DISPLAY.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <json/value.h>

#include "bench-support.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/ipc-server.h"
#include "common/foundation/pipe-names.h"
#include "common/session/session-command.h"
#include "common/session/session-event.h"
#include "gui/app/config-manager.h"
#include "gui/app/nc-global-data.h"
#include "gui/chat/chat-send-zone.h"
#include "gui/chat/nc-chat-panel-widget.h"
#include "gui/chat/nc-chat-scroll-area.h"
#include "gui/chat/nc-file-message.h"
#include "gui/chat/session-chat-panel.h"
#include "gui/toolkit/push-button.h"

namespace {

// 67,108,864 bytes, a whole number of blocks at both sizes: 1024 of 64 KiB or 64 of 1 MiB.
constexpr uint64_t kSize = 64ull << 20;

Json::Value Control(const Json::Value& command) {
  Json::Value reply;
  SendPipeRequest("Velnor_CoreStandin_Control_CP", command, &reply, {.verbose = false});
  return reply;
}

// velnor-gui's Application pipe as far as session events go: each is handed to the main thread.
class EventPipe : public IPCServer {
 public:
  std::function<void(const Json::Value&)> onEvent;
  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value message;
    if (!ReadJsonMessage(client, &message)) return false;
    // The handler and the message are copied into the posted call, so it does not depend on this
    // function's locals, which may be gone when the main thread gets to it.
    auto handler = onEvent;
    QMetaObject::invokeMethod(qApp, [handler, message] { if (handler) handler(message); });
    return true;
  }
};

// Session events turned into calls.
class Events : public SessionEventHandler {
 public:
  // main swaps these two hooks for each transfer, and an empty hook drops its event. They are both
  // replaced and called on the main thread, so they need no lock.
  std::function<void(const std::string&, const Json::Value&)> message;
  std::function<void(const std::string&)> binary;
  void Message(const std::string& t, const Json::Value& m) override { if (message) message(t, m); }
  void BinaryMessage(const std::string& b) override { if (binary) binary(b); }
};

// Each command goes out as a pipe request of its own and its reply is dropped. The bare client and
// the chat panel both send through here, so this cost weighs on both sides of the ratio.
SessionCommandEncoder Commands() {
  return SessionCommandEncoder([](const Json::Value& command) {
    Json::Value reply;
    SendPipeRequest(kSessionPipe, command, &reply, {.verbose = false});
  });
}

Json::Value FileMessage(const char* command, const std::string& key) {
  Json::Value m(Json::objectValue);
  m["type"] = "file_message";
  m["data"]["command"] = command;
  m["data"]["key"] = key;
  return m;
}

// Keeps the main thread's events running between checks. The calls posted by EventPipe are
// delivered there, so a plain blocking wait would never see a transfer advance.
void RunUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Counts in units of 2^20 bytes for one whole transfer: 64 MiB in 500 ms gives 128.
double MBps(double ms) {
  return (static_cast<double>(kSize) / (1 << 20)) / (ms / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string folder = benchsupport::MakeFolder("session-chat-bench");
  const pid_t core = benchsupport::StartCoreStandin(folder);
  if (core < 0) return 1;
  const QString source = QString::fromStdString(folder + "/source.bin");
  {
    QFile file(source);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, '\x5a');
    for (uint64_t i = 0; i < kSize; i += block.size()) file.write(block);
  }
  const QString received = QString::fromStdString(folder + "/received/");
  QDir().mkpath(received);
  Json::Value setting(Json::objectValue);
  setting["configuration_type"] = "files";
  setting["configuration_key"] = "received_files_path";
  setting["configuration_value"] = received.toStdString();
  ConfigManager::Instance()->ApplySetting(setting);
  NCGlobalData::Instance()->SetLocalUser(Json::Value(Json::objectValue));

  Events events;
  EventPipe pipe;
  // Set before Start, so that no event can arrive while the handler is still being assigned.
  pipe.onEvent = [&events](const Json::Value& m) { DispatchSessionEvent(m, &events); };
  pipe.Start(kApplicationPipe, IPCServerOptions{});

  bool met = true;
  std::printf("transfer              chat MB/s  bare MB/s  ratio  goal >= 0.5\n");
  int round = 0;
  for (const uint64_t chunk : {64ull << 10, 1ull << 20}) {
    // Download, bare: the stand-in serves, the client only asks for the next block.
    {
      // The round number gives each pass its own keys; the upload part below reuses it without
      // counting on.
      const std::string key = "idpeerbare" + std::to_string(++round);
      Json::Value serve(Json::objectValue);
      serve["type"] = "file_peer_serve";
      serve["key"] = key;
      serve["path"] = source.toStdString();
      serve["chunk_size"] = Json::UInt64(chunk);
      Control(serve);
      uint64_t got = 0;
      bool finished = false;
      events.message = [&](const std::string& type, const Json::Value&) {
        if (type == "file_download_begin") {
          Commands().SendDataChannelMessage(FileMessage("request_download_block_file", key));
        }
      };
      events.binary = [&](const std::string& bytes) {
        // A binary frame is the key followed by the file's bytes, so the key's length is taken
        // off. With the 11 characters of "idpeerbare1", a frame of 65,547 bytes counts as 65,536.
        got += bytes.size() - key.size();
        if (got < kSize) {
          // The next block is requested only once the last has arrived, so one block is under way
          // at a time and the round trip is part of the figure.
          Commands().SendDataChannelMessage(FileMessage("request_download_block_file", key));
        } else {
          finished = true;
        }
      };
      QElapsedTimer timer;
      timer.start();
      Commands().SendDataChannelMessage(FileMessage("request_download_file", key));
      RunUntil([&] { return finished; });
      const double bare = timer.nsecsElapsed() / 1e6;

      // Download, chat: the panel writes every block into its file.
      NCChatPanelWidget panel;
      QObject::connect(&panel, &NCChatPanelWidget::OutMessageSignal,
                       [](const Json::Value& m) { Commands().SendDataChannelMessage(m); });
      QObject::connect(&panel, &NCChatPanelWidget::OutMessageBinarySignal,
                       [](const QByteArray& f) { Commands().SendBinaryDataChannelMessage(f.toStdString()); });
      // These hooks take over from the bare client's and refer to a panel that ends with this
      // block. They have to be replaced before events run again after it, as the upload part does.
      events.message = [&panel](const std::string& type, const Json::Value& m) {
        if (type == "file_download_begin") panel.InFileDownloadBegin(m);
        if (type == "get_file_block") panel.InGetFileBlock(m);
      };
      events.binary = [&panel](const std::string& b) { panel.InBinaryMessage(QByteArray::fromStdString(b)); };
      const std::string chat_key = "idpeerchat" + std::to_string(round);
      // The same file and block size are served again under a new key, so the two runs differ in
      // the receiving side.
      serve["key"] = chat_key;
      Control(serve);
      Json::Value offer(Json::objectValue);
      offer["data"]["type"] = "downloadable_file";
      offer["data"]["key"] = chat_key;
      offer["data"]["file_name"] = "download-" + std::to_string(round);
      offer["data"]["file_extension"] = ".bin";
      offer["data"]["file_size"] = Json::UInt64(kSize);
      panel.AddFileMessage(Json::Value(Json::objectValue), offer);
      NCFileMessage* card = panel.MessageList()->Download(QString::fromStdString(chat_key));
      // Restarted after the offer has made its card, so that building the card is not counted as
      // transfer time.
      timer.restart();
      card->DownloadButton()->click();
      // The card's Open button appearing marks the end of the download. The panel is never shown,
      // so isVisible would stay false; isHidden reports the button's own state.
      RunUntil([card] { return !card->OpenButton()->isHidden(); });
      const double chat = timer.nsecsElapsed() / 1e6;
      // The rate assumes that kSize bytes were written, so the goal also requires the saved file
      // to have exactly that length.
      const bool whole = QFileInfo(card->FilePath()).size() == static_cast<qint64>(kSize);
      // Both rates use the same size, so this is the bare time over the chat time: 400 ms bare
      // against 600 ms in the chat gives 0.67, which meets the goal.
      const double ratio = MBps(chat) / MBps(bare);
      met = met && whole && ratio >= 0.5;
      std::printf("download %4llu KiB     %9.1f  %9.1f  %5.2f  %s\n",
                  static_cast<unsigned long long>(chunk >> 10), MBps(chat), MBps(bare), ratio,
                  whole && ratio >= 0.5 ? "met" : "NOT MET");
      QFile::remove(card->FilePath());
    }
    // Upload, bare: the stand-in asks, the client answers with blocks it does not read.
    {
      const std::string saved = folder + "/fetched.bin";
      Json::Value fetch(Json::objectValue);
      fetch["type"] = "file_peer_fetch";
      fetch["save_to"] = saved;
      fetch["chunk_size"] = Json::UInt64(chunk);
      Control(fetch);
      const std::string key = "idmebare" + std::to_string(round);
      events.message = [&](const std::string& type, const Json::Value& m) {
        if (type != "get_file_block") return;
        const uint64_t position = m["position"].asUInt64();
        // The inner min keeps the unsigned subtraction from wrapping when the position lies past
        // the end. With 1 MiB blocks, position 63 MiB gives a full block and position 64 MiB gives
        // length 0.
        const uint64_t length = std::min<uint64_t>(chunk, kSize - std::min(kSize, position));
        Commands().SendBinaryDataChannelMessage(key + std::string(length, '\x5a'));
      };
      // Clears the hook that still refers to the download's panel.
      events.binary = nullptr;
      Json::Value request = FileMessage("request_upload_file", key);
      request["data"]["file_name"] = "source.bin";
      request["data"]["file_size"] = Json::UInt64(kSize);
      request["data"]["file_type_mime"] = "application/octet-stream";
      // Both uploads and both rounds save to the same path. A full file left from an earlier run
      // would satisfy the size check at once, so it goes before the timer starts.
      QFile::remove(QString::fromStdString(saved));
      QElapsedTimer timer;
      timer.start();
      Commands().SendDataChannelMessage(request);
      // A new QFileInfo is made for each check because an existing one may answer with a cached
      // size.
      RunUntil([&] { return QFileInfo(QString::fromStdString(saved)).size() >= static_cast<qint64>(kSize); });
      const double bare = timer.nsecsElapsed() / 1e6;

      // Upload, chat: the panel reads each block from the file.
      Control(fetch);
      QFile::remove(QString::fromStdString(saved));
      NCChatPanelWidget panel;
      QObject::connect(&panel, &NCChatPanelWidget::OutMessageSignal,
                       [](const Json::Value& m) { Commands().SendDataChannelMessage(m); });
      QObject::connect(&panel, &NCChatPanelWidget::OutMessageBinarySignal,
                       [](const QByteArray& f) { Commands().SendBinaryDataChannelMessage(f.toStdString()); });
      events.message = [&panel](const std::string& type, const Json::Value& m) {
        if (type == "get_file_block") panel.InGetFileBlock(m);
      };
      timer.restart();
      // Raises the send zone's own signal, so the panel starts the upload without any user input.
      emit panel.SendZone()->SendFilesSignal({source});
      RunUntil([&] { return QFileInfo(QString::fromStdString(saved)).size() >= static_cast<qint64>(kSize); });
      const double chat = timer.nsecsElapsed() / 1e6;
      const double ratio = MBps(chat) / MBps(bare);
      met = met && ratio >= 0.5;
      std::printf("upload   %4llu KiB     %9.1f  %9.1f  %5.2f  %s\n",
                  static_cast<unsigned long long>(chunk >> 10), MBps(chat), MBps(bare), ratio,
                  ratio >= 0.5 ? "met" : "NOT MET");
    }
  }
  pipe.Stop();
  benchsupport::Stop(core);

  // Adding a message: the 100th of a fresh list, and one more at 500 entries (which trims).
  const Json::Value user = [] {
    Json::Value u(Json::objectValue);
    u["session_token"] = "t1";
    u["username"] = "Zoe";
    return u;
  }();
  Json::Value message(Json::objectValue);
  message["data"] = "A message of an ordinary length, as people write them in a chat.";
  std::vector<double> hundredth;
  std::vector<double> at500;
  for (int r = 0; r < 15; ++r) {
    // A new panel for each sample, filled with 99 messages, makes the timed call the 100th every
    // time.
    SessionChatPanel panel;
    panel.resize(360, 600);
    panel.show();
    for (int i = 0; i < 99; ++i) panel.AddChatMessage(user, message);
    // Runs what the filling left pending, so that it does not fall into the timed call.
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    panel.AddChatMessage(user, message);
    hundredth.push_back(timer.nsecsElapsed() / 1e6);
  }
  {
    SessionChatPanel panel;
    panel.resize(360, 600);
    panel.show();
    for (int i = 0; i < 500; ++i) panel.AddChatMessage(user, message);
    QCoreApplication::processEvents();
    for (int r = 0; r < 15; ++r) {
      QElapsedTimer timer;
      timer.start();
      panel.AddChatMessage(user, message);
      at500.push_back(timer.nsecsElapsed() / 1e6);
      // With no event loop running, processEvents does not delete objects given to deleteLater.
      // They are deleted here, outside the timed span, so they do not pile up from sample to
      // sample.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }
  const double a = benchsupport::Median(hundredth);
  const double b = benchsupport::Median(at500);
  // With a median of 0.40 ms for the 100th message, up to 0.50 ms at 500 entries meets the goal.
  const bool chat_met = b <= 1.25 * a;
  met = met && chat_met;
  std::printf("\nadding a message      100th ms  at 500 ms  ratio  goal <= 1.25\n");
  std::printf("session chat          %8.3f  %9.3f  %5.2f  %s\n", a, b, b / a,
              chat_met ? "met" : "NOT MET");
  // The exit status is 1 if one of the transfer goals or the chat goal was missed, so a script can
  // act on it.
  return met ? 0 : 1;
}
