// What live captions cost. The download: a 64 MiB test model from the server stand-in through
// the captions manager (window shown, progress on every report, streamed to disk, hashed,
// renamed into place) beside a bare QNetworkAccessManager GET that only hashes the bytes, the two
// alternating in rounds so both meet the same machine load; the resident memory growth over the
// manager's downloads. A partial caption: the manager rewriting a line of the shown window
// beside three lines set on a plain QLabel with adjustSize.
//   captions-bench [rounds] [captions per round]   (default 5 rounds, 400 captions)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>

#include "bench-support.h"
#include "common/foundation/caption-models.h"
#include "gui/app/config-manager.h"
#include "gui/app/tls-trust.h"
#include "gui/captions/caption-model-downloader.h"
#include "gui/captions/captions-manager.h"

namespace {

// Must stay a multiple of four, because the fill loop in main writes whole 32-bit words up to this
// end.
constexpr qint64 kModelSize = 64LL * 1024 * 1024;

// Resident size of this process in KiB, found by reading the status text word by word until the
// VmRSS label; the number follows it. Zero if the file cannot be read or has no such label.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

// Handles events until a callback run from them sets the caller's flag, hence the reference. It
// also returns after 120 s with the flag still false, and the loop polls instead of sleeping.
void RunUntil(const bool& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done && waited.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void SetConfig(const char* section, const char* key, const Json::Value& value) {
  Json::Value record;
  record["configuration_type"] = section;
  record["configuration_key"] = key;
  record["configuration_value"] = value;
  ConfigManager::Instance()->ApplySetting(record);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int captions = argc > 2 ? std::atoi(argv[2]) : 400;
  // Has to precede the QApplication, which picks its platform plugin when constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string folder = benchsupport::MakeFolder("captions-bench");
  benchsupport::PrivateHome(folder);
  // The variable must be set by now: a path cannot be built from a null pointer.
  std::filesystem::create_directories(std::getenv("XDG_DATA_HOME"));
  if (!benchsupport::TrustSelfSignedCertificate(folder)) return 1;
  QApplication app(argc, argv);

  QByteArray model(kModelSize, Qt::Uninitialized);
  for (qint64 i = 0; i < kModelSize; i += 4) {
    const quint32 word = QRandomGenerator::global()->generate();
    memcpy(model.data() + i, &word, 4);
  }
  // The temporary stream is closed at the end of this statement, so the whole model is on disk
  // before the server starts.
  std::ofstream(folder + "/model.bin", std::ios::binary).write(model.constData(), model.size());
  // Static, as is the definition below, so that the catalogue lambda can return its address
  // without a capture. The definition keeps a pointer into this string, which therefore must not
  // change afterwards.
  static std::string digest =
      QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex().toStdString();
  // The file and the digest are enough from here on, so the 64 MiB are released before any
  // resident size is read.
  model.clear();
  static const CaptionModelDefinition definition{"standard", "bench-model.bin", digest.c_str(),
                                                 static_cast<std::uint64_t>(kModelSize), false};
  // The rule matches on a prefix, so the manager's target and the bare GET's /m/bare both receive
  // the same file.
  const std::optional<benchsupport::ServerStandin> server = benchsupport::StartServerStandin(
      folder, R"({"rules":[{"target_prefix":"/m/","status":200,"file":")" + folder +
                  R"(/model.bin"}]})");
  if (!server) return 1;
  // The core hears "captions_refresh" after each download.
  const pid_t core = benchsupport::Spawn({benchsupport::BinFolder() + "/velnor-core", "--no-gui"});
  if (!benchsupport::WaitForFile(folder + "/run/Velnor_Service_CP")) return 1;
  SetConfig("captions", "models_url", server->base + "/m/");

  CaptionsManager* manager = CaptionsManager::Instance();
  manager->SetCatalogueForTests([](const std::string&) { return &definition; });
  manager->InMessage(Json::Value(Json::objectValue), nullptr);
  Json::Value on(Json::objectValue);
  on["type"] = "captions_state";
  on["enabled"] = true;
  manager->InMessage(on, nullptr);

  QNetworkAccessManager bare;
  std::vector<double> managerRates, bareRates;
  long residentGrowth = 0;
  for (int round = 0; round < rounds; ++round) {
    {
      bool done = false;
      bool succeeded = false;
      // Connected before the message that starts the download, so an early finish is not missed.
      auto connection = QObject::connect(manager->Downloader(), &CaptionModelDownloader::FinishedSignal,
                                         [&](bool ok) { done = true; succeeded = ok; });
      Json::Value needed(Json::objectValue);
      needed["type"] = "captions_model_needed";
      needed["model"] = "standard";
      const long before = ResidentKiB();
      QElapsedTimer timer;
      timer.start();
      manager->InMessage(needed, nullptr);
      RunUntil(done);
      // Also catches a timeout, since the flag then still has its initial false.
      if (!succeeded) {
        std::fprintf(stderr, "the manager's download failed\n");
        return 1;
      }
      // 64 MiB over the elapsed seconds: a download of 0.5 s gives 128 MiB/s.
      managerRates.push_back(kModelSize / 1048576.0 / (timer.nsecsElapsed() / 1e9));
      // Keeps the largest growth of a single round, read once the download has ended; a round that
      // shrinks leaves it unchanged.
      residentGrowth = std::max(residentGrowth, ResidentKiB() - before);
      // The lambda refers to this block's locals while the downloader outlives them, so the
      // connection must go before the block ends.
      QObject::disconnect(connection);
    }
    {
      bool done = false;
      QCryptographicHash hash(QCryptographicHash::Sha256);
      QNetworkRequest request(QUrl(QString::fromStdString(server->base + "/m/bare")));
      // Set on the request itself, since a plain QNetworkAccessManager would otherwise use Qt's
      // default TLS settings.
      request.setSslConfiguration(TlsTrust::Configuration());
      QElapsedTimer timer;
      timer.start();
      QNetworkReply* reply = bare.get(request);
      // Draining the reply as data arrives keeps the body from piling up in memory.
      QObject::connect(reply, &QNetworkReply::readyRead, [&] { hash.addData(reply->readAll()); });
      QObject::connect(reply, &QNetworkReply::finished, [&] {
        // Takes whatever arrived after the last readyRead; an empty read adds nothing to the hash.
        hash.addData(reply->readAll());
        done = true;
      });
      RunUntil(done);
      bareRates.push_back(kModelSize / 1048576.0 / (timer.nsecsElapsed() / 1e9));
      reply->deleteLater();
    }
  }
  benchsupport::Stop(server->pid);
  benchsupport::Stop(core);

  // Partial captions: one line rewritten in place while two others stay.
  std::vector<double> managerCaption, labelCaption;
  QLabel label;
  label.setWordWrap(true);
  label.setFixedWidth(608);
  label.show();
  for (int round = 0; round < rounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < captions; ++i) {
      Json::Value caption(Json::objectValue);
      caption["type"] = "caption";
      // The ids cycle 1, 2, 3, 1 as i goes 0, 1, 2, 3, so from the fourth caption on each message
      // carries an id already used.
      caption["id"] = i % 3 == 0 ? 1 : (i % 3 == 1 ? 2 : 3);
      caption["from"] = "peer";
      caption["from_name"] = "Ann";
      caption["text"] = "a partial caption that grows word by word " + std::to_string(i);
      manager->InMessage(caption, nullptr);
    }
    // Microseconds per caption: 400 captions in 20 ms give 50. Neither timed loop here calls
    // processEvents, so painting that Qt defers to the event loop is left out of the label's
    // figure.
    managerCaption.push_back(timer.nsecsElapsed() / 1e3 / captions);
    timer.restart();
    for (int i = 0; i < captions; ++i) {
      // The counter makes each text differ from the last; QLabel returns early when given the text
      // it already has.
      label.setText(QStringLiteral("Ann: one\nAnn: two\nAnn: a partial caption that grows word by word %1").arg(i));
      label.adjustSize();
    }
    labelCaption.push_back(timer.nsecsElapsed() / 1e3 / captions);
  }

  // Medians over the rounds, so a single disturbed round hardly moves the figures.
  const double managerRate = benchsupport::Median(managerRates);
  const double bareRate = benchsupport::Median(bareRates);
  const double managerUs = benchsupport::Median(managerCaption);
  const double labelUs = benchsupport::Median(labelCaption);
  std::printf("download: manager %.1f MiB/s, bare GET %.1f MiB/s, ratio %.2f (at least 0.8)\n",
              managerRate, bareRate, managerRate / bareRate);
  std::printf("resident memory growth over the manager's downloads: %.1f MiB (under 16)\n",
              residentGrowth / 1024.0);
  std::printf("partial caption: manager %.1f us, plain label %.1f us, ratio %.2f (at most 3)\n",
              managerUs, labelUs, managerUs / labelUs);
  // The bounds are only printed: a ratio outside them still ends with 0, while a failed setup or
  // manager download has already returned 1.
  return 0;
}
