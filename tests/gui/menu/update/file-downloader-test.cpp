// FileDownloader against the server stand-in: what reaches the owner for each kind of answer.
#include "gui/menu/file-downloader.h"

#include <cstdint>
#include <fstream>

#include <gtest/gtest.h>

#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "update-test-support.h"

namespace {

using namespace updatetest;
using testsupport::Rule;
using testsupport::ServerStandin;

// Runs FileDownloader against a local HTTPS server and judges a transfer by the signals it sends
// and the data it leaves. A test starts the server with its rules, attaches the recorder, sets an
// address and calls Download. Outcome then runs the event loop until something other than progress
// arrives and goes on listening for late signals. Downloader and recorder are shared by the cases
// of a loop, so the record is cleared before a new case.
class FileDownloaderTest : public PreparedTest {
 protected:
  // ASSERT_TRUE needs a function returning void, and its failure leaves only this helper, not the
  // test that called it.
  void Start(const Json::Value& rules) { ASSERT_TRUE(server_.Start(rules)); }
  QString Url(const std::string& target) const {
    return QString::fromStdString(server_.BaseUrl() + target);
  }
  // The names of the signals once the transfer has ended one way or the other, and of any it
  // still sends within `listen` after (a late stall: listen past the stall time).
  QStringList Outcome(std::chrono::milliseconds listen = std::chrono::milliseconds(700)) {
    testsupport::ProcessEventsUntil([&] {
      for (const auto& signal : recorder_.Signals()) {
        if (signal.name != "DownloadProgressSignal") return true;
      }
      return false;
    });
    // The condition is never true, so the event loop runs for the whole of listen and a second
    // closing signal would be caught.
    testsupport::ProcessEventsUntil([] { return false; }, listen);
    QStringList names;
    for (const auto& signal : recorder_.Signals()) {
      if (signal.name != "DownloadProgressSignal") names << signal.name;
    }
    return names;
  }

  ServerStandin server_{"repository", SharedCertificate()};
  FileDownloader downloader_;
  testsupport::SignalRecorder recorder_;
};

TEST_F(FileDownloaderTest, AnswersReachTheOwnerAsDownloadOrErrorOnly) {
  const std::string big(4096, 'b');
  Start(Rules({TextRule("/ok", "body ok"), TextRule("/missing", "<html>404</html>", 404),
               TextRule("/broken", "<html>500</html>", 500), TextRule("/big", big),
               RedirectRule("/to-http", "http://127.0.0.1:1/plain"),
               RedirectRule("/to-https", "/ok"), StallRule("/stall")}));
  const struct {
    const char* name;
    std::string address;
    const char* outcome;
    QByteArray data;
  } cases[] = {
      {"ok", "/ok", "DownloadedSignal", "body ok"},
      {"not found", "/missing", "ErrorSignal", ""},
      {"server error", "/broken", "ErrorSignal", ""},
      {"larger than allowed", "/big", "ErrorSignal", ""},
      {"redirect to http", "/to-http", "ErrorSignal", ""},
      {"redirect within https", "/to-https", "DownloadedSignal", "body ok"},
      {"no data", "/stall", "ErrorSignal", ""},
  };
  // The 4096 bytes of /big exceed this limit, while the other bodies stay far below it.
  downloader_.SetMaximumBytes(1024);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Short only where a stall is the point: on a loaded machine a first request's connection
    // can take longer than 400 ms to bring its first byte.
    const std::chrono::milliseconds stall(c.address == "/stall" ? 400 : 1500);
    downloader_.SetStallMsForTest(static_cast<int>(stall.count()));
    recorder_.Clear();
    recorder_.RecordEverySignal(&downloader_);
    downloader_.SetUrl(Url(c.address));
    downloader_.Download();
    // Listens 300 ms past the stall time, 1800 ms for a stall of 1500, so a stall timer left
    // running after the end would add an ErrorSignal to the list.
    EXPECT_EQ(Outcome(stall + std::chrono::milliseconds(300)), QStringList{c.outcome});
    // After an error the data must be empty: the HTML of a 404 or 500 page is not handed on as a
    // download.
    EXPECT_EQ(downloader_.DownloadedData(), c.data);
    // The next round connects the recorder again. With the old connections still in place each
    // signal would be recorded twice.
    QObject::disconnect(&downloader_, nullptr, &recorder_, nullptr);
  }
}

// An installer-sized body is read in place while a worker faults its pages in ahead: every byte
// arrives in order, and a transfer that breaks off leaves nothing behind.
TEST_F(FileDownloaderTest, ALargeBodyArrivesWholeOrNotAtAll) {
  QByteArray large((qint64(16) << 20) + 4099, Qt::Uninitialized);  // just past the worker's start
  // Gives position-dependent bytes, so shifted or swapped data shows: index 0 gives 0, and index 1
  // gives 2654435761 >> 13 = 324027, whose low byte is 187. The 64-bit product cannot overflow at
  // this size.
  for (qsizetype i = 0; i < large.size(); ++i) large[i] = char((uint64_t(i) * 2654435761u) >> 13);
  const std::string path = server_.Folder() + "/large";
  {
    // The inner block closes the stream, so the file is complete on disk before the server is
    // started with it.
    std::ofstream out(path, std::ios::binary);
    out.write(large.constData(), large.size());
  }
  Json::Value whole = testsupport::Rule("GET", "/large", 200);
  whole["file"] = path;
  Json::Value broken = testsupport::Rule("GET", "/broken-large", 200);
  broken["file"] = path;
  // The sole difference in behaviour from the whole answer: same status, same file, but the
  // connection ends partway through the body.
  broken["close_mid_body"] = true;
  Start(Rules({whole, broken}));
  const struct {
    const char* address;
    const char* outcome;
    QByteArray data;
  } cases[] = {
      {"/large", "DownloadedSignal", large},
      {"/broken-large", "ErrorSignal", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    recorder_.Clear();
    recorder_.RecordEverySignal(&downloader_);
    downloader_.SetUrl(Url(c.address));
    downloader_.Download();
    EXPECT_EQ(Outcome(), QStringList{c.outcome});
    // Compared inside EXPECT_TRUE, so a mismatch does not print two arrays of 16 MiB.
    EXPECT_TRUE(downloader_.DownloadedData() == c.data);
    QObject::disconnect(&downloader_, nullptr, &recorder_, nullptr);
  }
}

TEST_F(FileDownloaderTest, AddressesOtherThanHttpsAreRefusedWithoutARequest) {
  Start(Rules({TextRule("/ok", "body ok")}));
  recorder_.RecordEverySignal(&downloader_);
  const QString refused[] = {"", "http://127.0.0.1:" + QString::number(server_.Port()) + "/ok",
                             "file:///etc/passwd", "ftp://127.0.0.1/ok", "https://"};
  for (const QString& address : refused) {
    SCOPED_TRACE(address.toStdString());
    recorder_.Clear();
    downloader_.SetUrl(address);
    EXPECT_FALSE(downloader_.HasUsableUrl());
    downloader_.Download();
    // A refused address gives two errors in one round, where a failed transfer gives one.
    EXPECT_EQ(Outcome(), QStringList({"ErrorSignal", "ErrorSignal"}));
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(FileDownloaderTest, ANewDownloadDropsTheRunningOne) {
  Json::Value slow = TextRule("/slow", "slow body");
  slow["delay_ms"] = 500;
  Start(Rules({slow, TextRule("/fast", "fast body")}));
  recorder_.RecordEverySignal(&downloader_);
  downloader_.SetUrl(Url("/slow"));
  downloader_.Download();
  // Waits until the server has seen /slow, so the second Download really meets a running transfer.
  ASSERT_TRUE(server_.WaitForRequests(1));
  downloader_.SetUrl(Url("/fast"));
  downloader_.Download();
  // The slow answer is due after 500 ms. Running events for 1000 ms gives it time to arrive, so a
  // transfer that was not dropped would show up as a second signal.
  testsupport::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(1000));
  EXPECT_EQ(Outcome(), QStringList{"DownloadedSignal"});
  EXPECT_EQ(downloader_.DownloadedData(), "fast body");
}

TEST_F(FileDownloaderTest, AbortEndsATransferSilently) {
  Start(Rules({StallRule("/stall")}));
  recorder_.RecordEverySignal(&downloader_);
  downloader_.Abort();  // nothing running: nothing happens
  downloader_.SetUrl(Url("/stall"));
  downloader_.SetStallMsForTest(300);
  downloader_.Download();
  ASSERT_TRUE(server_.WaitForRequests(1));
  downloader_.Abort();
  // Longer than the stall time of 300 ms, so a timer that survived Abort would fire and be
  // recorded.
  testsupport::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(800));
  EXPECT_TRUE(recorder_.Signals().isEmpty());
}

}  // namespace
