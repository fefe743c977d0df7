// Clipboard sharing against a bare reader of the X11 clipboard, on the display that DISPLAY names:
//  1. a 10 MB copy by another program (an `xclip -i` owner) until "send_clipboard_data" reaches
//     the core's pipe, against a bare XCB reader in this process reading the same owner;
//  2. a participant's 10 MB written by us and read by the bare reader, against the same reader
//     reading the `xclip -i` owner;
//  3. a self-paced 10 MB send to the host: wall time against the 2,442 chunks at 1 ms, and the
//     GUI thread's busy share.
// The bare reader does what `xclip -o` does (one request for UTF8_STRING, INCR read chunk by
// chunk) on a connection of its own, without a process start on either side. `xclip -o` with
// its start is printed for reference only.
// Usage: clipboard-bench [rounds]   (default 15 after one warm-up round; medians are printed)
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "common/foundation/ipc-server.h"
#include "common/foundation/json-meta-type.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/clipboard/clipboard-formats.h"
#include "gui/clipboard/clipboard-manager-linux.h"
#include "support/bare-clipboard-reader.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kSize = 10000000;

// The core's clipboard pipe: answers "ok" (and "no_clipboard" to "get_current_clipboard") and
// notes when "send_clipboard_data" arrived and its size.
class Core : public IPCServer {
 public:
  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value message;
    if (!ReadJsonMessage(client, &message)) return false;
    Json::Value reply(Json::objectValue);
    reply["status"] = message["type"] == "get_current_clipboard" ? "no_clipboard" : "ok";
    if (message["type"] == "send_clipboard_data") {
      sentSize = message["data"]["data_size"].asUInt64();
      sentAt = Clock::now();
    }
    WriteJsonMessage(client, reply);
    return true;
  }
  std::atomic<Clock::time_point> sentAt{};
  std::atomic<uint64_t> sentSize{0};
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "clipboard-bench: %s\n", what);
  std::exit(2);
}

// The peer: a bare CLIPBOARD reader on a connection of its own, as `xclip -o` reads (the
// clipboard tests' reader). The bytes of UTF8_STRING; exits when the owner refuses it or does
// not answer within 20 s.
using testsupport::BareClipboardReader;

std::string ReadText(BareClipboardReader* reader) {
  BareClipboardReader::Read read = reader->Convert("UTF8_STRING");
  if (!read.answered) Fail("the owner refused UTF8_STRING or does not answer the bare reader");
  return std::move(read.bytes);
}

// The bare reader on a thread of its own while the GUI thread runs its event loop (which serves
// our selection when we own it); milliseconds from the request to the last byte.
double ReadBesideEventLoop(BareClipboardReader* reader, size_t expected) {
  QEventLoop loop;
  double ms = 0;
  size_t size = 0;
  std::thread thread([&] {
    const auto start = Clock::now();
    size = ReadText(reader).size();
    ms = Ms(Clock::now() - start);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  thread.join();
  if (size != expected) Fail("the bare reader read a different size");
  return ms;
}

// Runs `xclip -o` to its end with the event loop running (so that our selection is served).
double TimeXclipRead() {
  QProcess xclip;
  xclip.setStandardOutputFile(QProcess::nullDevice());
  QEventLoop loop;
  QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
  const auto start = Clock::now();
  xclip.start("xclip", {"-selection", "clipboard", "-o"});
  QTimer::singleShot(20000, &loop, [] { Fail("xclip -o hangs"); });
  loop.exec();
  return Ms(Clock::now() - start);
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "clipboard-bench needs an X display\n");
    return 1;
  }
  // Pipes and the segment in a folder of this run's own, on tmpfs as a runtime folder is: on a
  // disk's file system (/tmp here is ext4) every round's copy into the mapped segment faults its
  // pages in again for the file system's dirty tracking.
  QTemporaryDir dir("/dev/shm/clipboard-bench-XXXXXX");
  if (!dir.isValid()) Fail("no folder of the run's own in /dev/shm");
  qputenv("VELNOR_RUNTIME_DIR", dir.path().toUtf8());
  QApplication app(argc, argv);
  RegisterJsonMetaType();
  SharedMemory segment;
  if (!segment.Init(kClipboardSegment, kSize, false, false) || !segment.Map()) return 1;
  Core core;
  core.Start(kClipboardCorePipe, {});
  ClipboardManagerLinux manager;
  // Opens the segment, as velnor-gui does at start: the copy's bytes go into it.
  if (!manager.Init()) Fail("the manager does not open the segment");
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
  // Monitoring stays off: a read of ours started by a change would meet the timed reader at the
  // owner, and an xclip owner serves one transfer at a time (it drops the requests that come
  // during an INCR transfer, so the second reader waits for good).
  manager.StopMonitoring();

  // Lines of 79 letters: as UTF-16 with CR LF and a zero, just under 10,000,000 bytes.
  std::string text(61728 * 80, 'a');
  for (size_t i = 79; i < text.size(); i += 80) text[i] = '\n';
  const QString file = dir.path() + "/ten-mb.txt";
  {
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(text.data(), static_cast<qint64>(text.size()));
  }
  const QByteArray unicode = clipboardformats::UnicodeTextFromString(QString::fromStdString(text));
  Json::Value description(Json::objectValue);
  description["data_type"] = "CF_UNICODETEXT";
  description["data_size"] = static_cast<Json::UInt64>(unicode.size());

  BareClipboardReader reader(std::chrono::seconds(20));
  if (!reader.Connected()) Fail("no X connection");
  std::printf("load before: %s\n", Load().c_str());
  std::fflush(stdout);
  std::vector<double> ours1, peer1, ours2, peer2, xclipUs, xclipOwner;
  xcb_window_t ourWindow = XCB_NONE;
  for (int round = 0; round < rounds + 1; ++round) {
    // A fresh owner (an xclip owner leaves when we take the clipboard); not timed.
    QProcess owner;
    owner.start("xclip", {"-selection", "clipboard", "-quiet", "-i", file});
    if (!owner.waitForStarted()) Fail("xclip does not start");
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const xcb_window_t now = reader.Owner();
      if (now != XCB_NONE && now != ourWindow && !QGuiApplication::clipboard()->ownsClipboard()) {
        break;
      }
      if (Clock::now() > deadline) Fail("no owner");
    }

    // 1, the two sides in turn, each first in every other round.
    auto ours = [&] {
      core.sentAt = Clock::time_point{};
      const auto start = Clock::now();
      manager.ReadClipboardChange();
      const double ms = Ms(core.sentAt.load() - start);
      manager.StopMonitoring();
      if (core.sentSize != static_cast<std::size_t>(unicode.size())) {
        Fail("our read sent a different size");
      }
      if (std::memcmp(segment.Map(), unicode.constData(), unicode.size()) != 0) {
        Fail("the segment does not hold the copy");
      }
      return ms;
    };
    auto peer = [&] {
      const auto start = Clock::now();
      const size_t size = ReadText(&reader).size();
      const double ms = Ms(Clock::now() - start);
      if (size != text.size()) Fail("the bare reader read a different size");
      return ms;
    };
    double o1, p1;
    if (round % 2) {
      o1 = ours();
      p1 = peer();
    } else {
      p1 = peer();
      o1 = ours();
    }
    // 2's peer: the owner read beside the event loop; then xclip -o for reference.
    const double p2 = ReadBesideEventLoop(&reader, text.size());
    const double xo = TimeXclipRead();

    // The participant's text (UTF-16 with CR LF) written by us, then read from us.
    manager.SetClipboardData(description, reinterpret_cast<const uint8_t*>(unicode.constData()));
    manager.StopMonitoring();
    ourWindow = reader.Owner();
    owner.waitForFinished(5000);  // it leaves on losing the clipboard
    const double o2 = ReadBesideEventLoop(&reader, text.size());
    const double xu = TimeXclipRead();
    if (owner.state() != QProcess::NotRunning) {
      owner.kill();
      owner.waitForFinished();
    }
    if (round == 0) continue;  // warm-up
    ours1.push_back(o1);
    peer1.push_back(p1);
    ours2.push_back(o2);
    peer2.push_back(p2);
    xclipUs.push_back(xu);
    xclipOwner.push_back(xo);
  }
  std::printf("1. copy until send_clipboard_data %.1f ms, bare read of the owner %.1f ms, "
              "ratio %.2fx (goal <= 1.5x) %s\n",
              Median(ours1), Median(peer1), Median(ours1) / Median(peer1),
              Median(ours1) / Median(peer1) <= 1.5 ? "met" : "NOT met");
  std::printf("2. bare read from us %.1f ms, from the xclip -i owner %.1f ms, ratio %.2fx "
              "(goal <= 1.25x) %s\n",
              Median(ours2), Median(peer2), Median(ours2) / Median(peer2),
              Median(ours2) / Median(peer2) <= 1.25 ? "met" : "NOT met");
  std::printf("   for reference, xclip -o with its start: from us %.1f ms, from the owner %.1f ms "
              "(%.2fx)\n",
              Median(xclipUs), Median(xclipOwner), Median(xclipUs) / Median(xclipOwner));
  std::fflush(stdout);

  // 3. The self-paced send: the viewer's chain of 4096-byte chunks every millisecond.
  presence.SetJoinUser(true, true, false, false, false);
  presence.SetSessionId("");
  manager.InCallStatusChanged(presence.InCallStatus());
  manager.StopMonitoring();
  const std::string content(kSize, 'c');
  const int sends = std::max(3, rounds / 3);
  std::vector<double> walls, busy;
  for (int round = 0; round < sends; ++round) {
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
  const double ratio3 = Median(walls) / 2442.0;
  std::printf("3. self-paced 10 MB send %.0f ms against 2442 ms, ratio %.2fx (goal <= 1.25x), "
              "GUI thread busy %.1f %% (goal <= 10 %%) %s\n",
              Median(walls), ratio3, Median(busy),
              ratio3 <= 1.25 && Median(busy) <= 10 ? "met" : "NOT met");
  std::printf("load after: %s\n", Load().c_str());
  manager.Release();
  service.Stop();
  core.Stop();
  return 0;
}
