// Clipboard sharing against the X11 clipboard's own tools, on the display that DISPLAY names:
//  1. a 10 MB copy by another program until "send_clipboard_data" reaches the core's pipe,
//     against `xclip -o` reading the same owner;
//  2. a participant's 10 MB written by us and read by `xclip -o`, against the same text read
//     from an `xclip -i` owner;
//  3. a self-paced 10 MB send to the host: wall time against the 2,442 chunks at 1 ms, and the
//     GUI thread's busy share.
// Usage: clipboard-bench [rounds]   (default 5; the medians are printed)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

#include "common/foundation/ipc-server.h"
#include "common/foundation/json-meta-type.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/clipboard/clipboard-formats.h"
#include "gui/clipboard/clipboard-manager-linux.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kSize = 10000000;

// The core's clipboard pipe: answers "ok" (and "no_clipboard" to "get_current_clipboard") and
// notes when "send_clipboard_data" arrived.
class Core : public IPCServer {
 public:
  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value message;
    if (!ReadJsonMessage(client, &message)) return false;
    Json::Value reply(Json::objectValue);
    reply["status"] = message["type"] == "get_current_clipboard" ? "no_clipboard" : "ok";
    if (message["type"] == "send_clipboard_data") sentAt = Clock::now();
    WriteJsonMessage(client, reply);
    return true;
  }
  std::atomic<Clock::time_point> sentAt{};
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs `xclip args` to its end with the event loop running (so that our selection is served).
double TimeXclipRead(const QStringList& args) {
  QProcess xclip;
  xclip.setStandardOutputFile(QProcess::nullDevice());
  const auto start = Clock::now();
  xclip.start("xclip", args);
  const auto deadline = start + std::chrono::seconds(20);
  while (xclip.state() != QProcess::NotRunning) {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "xclip -o hangs (%s)\n", qgetenv("BENCH_STEP").constData());
      std::exit(2);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    xclip.waitForFinished(1);
  }
  return Ms(Clock::now() - start);
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "clipboard-bench needs an X display\n");
    return 1;
  }
  // Pipes and the segment in a folder of this run's own.
  QTemporaryDir dir;
  qputenv("VELNOR_RUNTIME_DIR", dir.path().toUtf8());
  QApplication app(argc, argv);
  RegisterJsonMetaType();
  SharedMemory segment;
  if (!segment.Init(kClipboardSegment, kSize, false, false) || !segment.Map()) return 1;
  Core core;
  core.Start(kClipboardCorePipe, {});
  ClipboardManagerLinux manager;
  // Hosting with one participant; the core's Service pipe hears "session_started".
  Core service;
  service.Start(kServicePipe, {});
  PresenceState presence;
  presence.SetSessionId("bench");
  presence.SetUsersCount(1);
  manager.SetPresence(&presence);
  Json::Value record(Json::objectValue);
  record["configuration_type"] = "clipboard";
  record["configuration_key"] = "enabled";
  record["configuration_value"] = true;
  ConfigManager::Instance()->ApplySetting(record);
  manager.InCallStatusChanged(presence.InCallStatus());
  manager.UsersListCountChanged();
  manager.SetMasterSessionToken("P");

  // Lines of 79 letters: as UTF-16 with CR LF and a zero, just under 10,000,000 bytes.
  std::string text(61728 * 80, 'a');
  for (size_t i = 79; i < text.size(); i += 80) text[i] = '\n';
  const QString file = dir.path() + "/ten-mb.txt";
  {
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(text.data(), static_cast<qint64>(text.size()));
  }
  const QStringList owner = {"-selection", "clipboard", "-quiet", "-i", file};
  const QStringList read = {"-selection", "clipboard", "-o"};

  // 1 and 2, alternating the two kinds in every round.
  std::vector<double> ours1, peer1, ours2, peer2;
  // An xclip owner serves one request at a time, and Qt leaves it waiting at the end of a long
  // transfer: each measurement gets an owner of its own.
  auto startOwner = [&](QProcess* process) {
    process->start("xclip", owner);
    process->waitForStarted();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (QGuiApplication::clipboard()->ownsClipboard() ||
           !QGuiApplication::clipboard()->mimeData()->hasText()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (Clock::now() > deadline) {
        std::fprintf(stderr, "no owner\n");
        std::exit(2);
      }
    }
  };
  for (int round = 0; round < rounds + 1; ++round) {
    QProcess first;
    startOwner(&first);
    manager.StopMonitoring();
    core.sentAt = Clock::time_point{};
    auto start = Clock::now();
    manager.ReadClipboardChange();
    const double copy = Ms(core.sentAt.load() - start);
    first.kill();
    first.waitForFinished();

    QProcess second;
    startOwner(&second);
    qputenv("BENCH_STEP", "from the owner");
    const double xclipFromOwner = TimeXclipRead(read);
    second.kill();
    second.waitForFinished();

    // The participant's text as it arrives (UTF-16 with CR LF) written by us.
    const QByteArray unicode = clipboardformats::UnicodeTextFromString(QString::fromStdString(text));
    Json::Value description(Json::objectValue);
    description["data_type"] = "CF_UNICODETEXT";
    description["data_size"] = static_cast<Json::UInt64>(unicode.size());
    manager.SetClipboardData(description, reinterpret_cast<const uint8_t*>(unicode.constData()));
    manager.StopMonitoring();
    qputenv("BENCH_STEP", "from us");
    const double xclipFromUs = TimeXclipRead(read);
    if (round == 0) continue;  // warm-up
    ours1.push_back(copy);
    peer1.push_back(xclipFromOwner);
    ours2.push_back(xclipFromUs);
    peer2.push_back(xclipFromOwner);
  }
  std::printf("1. copy until send_clipboard_data %.1f ms, xclip -o from the owner %.1f ms, "
              "ratio %.2fx (goal <= 1.5x)\n",
              Median(ours1), Median(peer1), Median(ours1) / Median(peer1));
  std::printf("2. xclip -o from us %.1f ms, from xclip -i %.1f ms, ratio %.2fx (goal <= 1.25x)\n",
              Median(ours2), Median(peer2), Median(ours2) / Median(peer2));

  // 3. The self-paced send: the viewer's chain of 4096-byte chunks every millisecond.
  presence.SetJoinUser(true, true, false, false, false);
  presence.SetSessionId("");
  manager.InCallStatusChanged(presence.InCallStatus());
  manager.StopMonitoring();
  const std::string content(kSize, 'c');
  std::vector<double> walls, busy;
  for (int round = 0; round < rounds; ++round) {
    size_t sentBytes = 0;
    QMetaObject::Connection counting = QObject::connect(
        &manager, &ClipboardManager::OutMessageBinarySignal,
        [&](const QByteArray& frame) { sentBytes += static_cast<size_t>(frame.size() - 74); });
    manager.SendClipboard("CF_TEXT", Json::Value(), kSize,
                          reinterpret_cast<const uint8_t*>(content.data()));
    Json::Value request(Json::objectValue);
    request["type"] = "clipboard";
    request["data"]["type"] = "request_data";
    request["data"]["offset"] = 0;
    request["data"]["chunk_size"] = 4096;
    request["data"]["vn_version"] = "3.7.2";
    const double cpu0 = ThreadCpuMs();
    const auto start = Clock::now();
    manager.InMessage(request);
    while (sentBytes < kSize) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double wall = Ms(Clock::now() - start);
    walls.push_back(wall);
    busy.push_back(100.0 * (ThreadCpuMs() - cpu0) / wall);
    QObject::disconnect(counting);
    Json::Value end(Json::objectValue);
    end["type"] = "clipboard";
    end["data"]["type"] = "end";
    manager.InMessage(end);
  }
  std::printf("3. self-paced 10 MB send %.0f ms against 2442 ms, ratio %.2fx (goal <= 1.25x), "
              "GUI thread busy %.1f %% (goal <= 10 %%)\n",
              Median(walls), Median(walls) / 2442.0, Median(busy));
  service.Stop();
  core.Stop();
  return 0;
}
