#include "gui/captions/caption-model-downloader.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include "captions-test-support.h"
#include "common/foundation/folders.h"
#include "gui/app/config-manager.h"
#include "support/log-capture.h"
#include "support/process-events.h"
#include "support/server-standin.h"
#include "support/test-env.h"
#include "support/widget-app.h"

namespace {

using testsupport::Dirs;
using testsupport::LogCapture;

// 307207 bytes: well above the 64 KiB file limit of the short write test, and not a round number
// of kilobytes, so the last piece is a partial one.
constexpr int kModelSize = 300 * 1024 + 7;

using captionstest::SetConfig;

class DownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::OffscreenApp();
    // Creates only the user data folder. The Velnor/Models folders below it are missing until
    // something asks for them, which the fresh profile test depends on.
    mkdir(Dirs().data.c_str(), 0700);
    QByteArray bytes(kModelSize, Qt::Uninitialized);
    for (char& byte : bytes) byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    // toStdString copies by length, so zero bytes within the random content are kept and later
    // comparisons cover the whole file.
    content_ = bytes.toStdString();
    digest_ = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
    // The definition points into digest_ instead of owning the text, so digest_ must stay
    // unchanged for as long as model_ is used.
    model_ = {"test", "ggml-test.bin", digest_.c_str(), static_cast<std::uint64_t>(kModelSize),
              false};
    finalPath_ = QString::fromStdString(Dirs().data + "/Velnor/Models/ggml-test.bin");
  }

  // Serves `rules` and points the models location at the stand-in.
  bool Serve(const Json::Value& rules) {
    // The certificate and the base URL are read only once the server has started. Callers assert
    // on the result, since without a server the settings below would not be made.
    if (!server_.Start(rules)) return false;
    setenv("VELNOR_EXTRA_CA_CERTS", server_.Certificate().certificate.c_str(), 1);
    SetConfig("captions", "models_url", server_.BaseUrl() + "/models/whisper/v1");
    return true;
  }

  std::string ServedFile(const std::string& name, const std::string& bytes) {
    const std::string path = server_.Folder() + "/" + name;
    testsupport::WriteFile(path, bytes);
    return path;
  }

  // Runs one download to its end: the finish signals and the progress reports.
  std::vector<bool> Run(CaptionModelDownloader& downloader, std::vector<int>* progress = nullptr) {
    std::vector<bool> finished;
    // Connected before Start, because a failure can be signalled while Start is still running, as
    // the test without a models folder shows.
    QObject::connect(&downloader, &CaptionModelDownloader::FinishedSignal, &downloader,
                     [&](bool ok) { finished.push_back(ok); });
    if (progress) {
      QObject::connect(&downloader, &CaptionModelDownloader::ProgressSignal, &downloader,
                       [progress](int percent) { progress->push_back(percent); });
    }
    downloader.Start(&model_);
    // After 60 seconds without a signal the vector comes back empty, which the callers see as a
    // mismatch with the one result they expect.
    testsupport::ProcessEventsUntil([&] { return !finished.empty(); }, std::chrono::seconds(60));
    // The lambdas refer to this function's local vector and to the caller's progress vector, so
    // they are disconnected before either can go out of scope.
    QObject::disconnect(&downloader, nullptr, &downloader, nullptr);
    return finished;
  }

  void PutOldModel() {
    // Checked first because SetUp makes only the data folder, two levels above the model file
    // written next.
    ASSERT_FALSE(GetModelsFolder().empty());
    testsupport::WriteFile(Dirs().data + "/Velnor/Models/ggml-test.bin", "old model");
  }
  std::string FinalContent() { return testsupport::ReadFile(finalPath_.toStdString()); }

  testsupport::ServerStandin server_{"models"};
  std::string content_;
  std::string digest_;
  CaptionModelDefinition model_{};
  QString finalPath_;
};

// Each case downloads the same file name under a different server behaviour, then checks the
// single finish signal, the log line, the removed partial file and which model is left.
TEST_F(DownloaderTest, AnswersOfTheServerEndAsTheyShould) {
  struct Case {
    const char* name;
    Json::Value rule;  // "file" names the body among the cases' files
    bool succeeds;
    const char* logContaining;  // after "CaptionModelDownloader: "
  };
  std::string changed = content_;
  // Flips the lowest bit of byte 153603, the middle one. The length stays right, so only the
  // digest can tell this body from the good one.
  changed[kModelSize / 2] = static_cast<char>(changed[kModelSize / 2] ^ 0x01);
  const std::string good = ServedFile("good.bin", content_);
  const std::string bad = ServedFile("changed.bin", changed);
  auto rule = [](const char* target) {
    Json::Value r(Json::objectValue);
    r["target"] = std::string("/models/whisper/v1/") + target;
    return r;
  };
  std::vector<Case> cases;
  {
    Json::Value r = rule("ggml-test.bin");
    r["file"] = good;
    cases.push_back({"success", r, true, "model ready"});
    // The first case already holds its own copy of the rule, so this changes only the second.
    // Without a length from the server, progress must still end at 100.
    r["chunked"] = true;
    cases.push_back({"no length", r, true, "model ready"});
    Json::Value missing = rule("ggml-test.bin");
    missing["status"] = 404;
    cases.push_back({"404", missing, false, "Not Found"});
    Json::Value flipped = rule("ggml-test.bin");
    flipped["file"] = bad;
    cases.push_back({"a changed byte", flipped, false, "the model downloaded is not the expected one"});
    Json::Value endless = rule("ggml-test.bin");
    // The body has no end, so the downloader has to give up by itself once it has more than the
    // expected size. The log text is the same as for a wrong digest.
    endless["endless_body"] = true;
    cases.push_back({"oversize", endless, false, "the model downloaded is not the expected one"});
    Json::Value cut = rule("ggml-test.bin");
    cut["file"] = good;
    cut["close_mid_body"] = true;
    cases.push_back({"closed mid-body", cut, false, "Connection closed"});
  }
  Json::Value rules(Json::arrayValue);
  // One stand-in for all cases: each case's rule answers once, in order.
  for (Case& c : cases) {
    // All six rules share one target, so it is the count of one that lets the next case's rule
    // take over after each request.
    c.rule["count"] = 1;
    rules.append(c.rule);
  }
  ASSERT_TRUE(Serve(rules));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, because a successful case before it has replaced the old model
    // with the downloaded content.
    PutOldModel();
    CaptionModelDownloader downloader;
    LogCapture logs;
    std::vector<int> progress;
    const std::vector<bool> finished = Run(downloader, &progress);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], c.succeeds);
    EXPECT_FALSE(downloader.IsDownloading());
    // Success is logged at info level and failure at error level, so for the successful cases this
    // list holds info lines despite its name.
    const std::vector<std::string> errors = logs.At(c.succeeds ? kLogInfo : kLogError);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& line) {
      return line.starts_with("CaptionModelDownloader: ") && line.find(c.logContaining) != std::string::npos;
    })) << ::testing::PrintToString(logs.Texts());
    // Applies to both outcomes: the partial file is gone whether it became the model or was given
    // up.
    EXPECT_FALSE(QFile::exists(finalPath_ + ".part"));
    if (c.succeeds) {
      EXPECT_EQ(FinalContent(), content_) << "the old model was replaced";
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), 100);
    } else {
      EXPECT_EQ(FinalContent(), "old model") << "the old model survives a failure";
    }
  }
}

// No server is needed, since ModelUrl only builds the address from the setting and the file name.
// The first two cases differ in the trailing slash of the setting and must give the same address.
TEST_F(DownloaderTest, TheUrlJoinsBaseAndFileNameWithOneSlash) {
  struct Case {
    Json::Value setting;
    std::string expected;
  } cases[] = {
      {"https://files.example/models/whisper/v1", "https://files.example/models/whisper/v1/ggml-test.bin"},
      {"https://files.example/models/whisper/v1/", "https://files.example/models/whisper/v1/ggml-test.bin"},
      {"", "/ggml-test.bin"},
  };
  for (const Case& c : cases) {
    SetConfig("captions", "models_url", c.setting);
    EXPECT_EQ(CaptionModelDownloader::ModelUrl(model_).toString().toStdString(), c.expected);
  }
}

TEST_F(DownloaderTest, AStallFailsAfterTheTimeOutAndASecondStartIsIgnored) {
  Json::Value rules(Json::arrayValue);
  Json::Value stall(Json::objectValue);
  stall["target"] = "/models/whisper/v1/ggml-test.bin";
  stall["stall"] = true;
  rules.append(stall);
  ASSERT_TRUE(Serve(rules));
  PutOldModel();
  CaptionModelDownloader downloader;
  // Sets the stall limit for this test so that the failure arrives within the 60 seconds waited
  // below.
  downloader.SetStallTimeoutForTests(1500);
  std::vector<bool> finished;
  QObject::connect(&downloader, &CaptionModelDownloader::FinishedSignal, &downloader,
                   [&](bool ok) { finished.push_back(ok); });
  LogCapture logs;
  downloader.Start(&model_);
  EXPECT_TRUE(downloader.IsDownloading());
  // The first request must have reached the server before the second Start, so the count of one at
  // the end really shows that the second Start sent nothing.
  ASSERT_TRUE(server_.WaitForRequests(1));
  downloader.Start(&model_);  // ignored: no signal, no second request
  EXPECT_TRUE(finished.empty());
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !finished.empty(); },
                                              std::chrono::seconds(60)));
  // Exactly one false: the ignored second Start adds no signal of its own, neither at once nor
  // when the first download fails.
  EXPECT_EQ(finished, std::vector<bool>{false});
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(logs.CountPrefix("CaptionModelDownloader: downloading "), 1);
  EXPECT_EQ(FinalContent(), "old model");
  EXPECT_FALSE(QFile::exists(finalPath_ + ".part"));
}

TEST_F(DownloaderTest, AnHttpsDownloadNeverFollowsARedirectToHttp) {
  Json::Value rules(Json::arrayValue);
  Json::Value redirect(Json::objectValue);
  redirect["target"] = "/models/whisper/v1/ggml-test.bin";
  redirect["status"] = 302;
  Json::Value headers(Json::objectValue);
  // The server is reached over https and this target is plain http, so following it would lower
  // the protection of the transfer. The download has to end as failed instead.
  headers["Location"] = "http://127.0.0.1:9/models/ggml-test.bin";
  redirect["headers"] = headers;
  rules.append(redirect);
  ASSERT_TRUE(Serve(rules));
  PutOldModel();
  CaptionModelDownloader downloader;
  LogCapture logs;
  EXPECT_EQ(Run(downloader), std::vector<bool>{false});
  EXPECT_TRUE(logs.HasContaining("CaptionModelDownloader: ")) << ::testing::PrintToString(logs.Texts());
  EXPECT_EQ(FinalContent(), "old model");
}

TEST_F(DownloaderTest, AFreshProfileGetsItsFoldersAndTheLogHidesUserInfo) {
  Json::Value rules(Json::arrayValue);
  Json::Value file(Json::objectValue);
  file["target"] = "/models/whisper/v1/ggml-test.bin";
  file["file"] = ServedFile("good.bin", content_);
  rules.append(file);
  ASSERT_TRUE(Serve(rules));
  SetConfig("captions", "models_url",
            "https://someone:secret@" + server_.BaseUrl().substr(8) + "/models/whisper/v1/");
  // No old model is written here, so the downloader itself has to get the missing folders made
  // before it can store the file.
  CaptionModelDownloader downloader;
  LogCapture logs;
  EXPECT_EQ(Run(downloader), std::vector<bool>{true});
  EXPECT_EQ(FinalContent(), content_);
  EXPECT_FALSE(logs.HasContaining("secret"));
  // The logged address goes straight from the scheme to the host, which shows that the user info
  // was taken out and the rest kept.
  EXPECT_TRUE(logs.HasContaining("CaptionModelDownloader: downloading https://127.0.0.1:"));
}

TEST_F(DownloaderTest, AShortWriteAbortsAndKeepsTheOldModel) {
  Json::Value rules(Json::arrayValue);
  Json::Value file(Json::objectValue);
  file["target"] = "/models/whisper/v1/ggml-test.bin";
  file["file"] = ServedFile("good.bin", content_);
  rules.append(file);
  ASSERT_TRUE(Serve(rules));
  PutOldModel();
  // In a child whose files may not grow beyond 64 KiB: the partial file takes fewer bytes than
  // arrive.
  const pid_t child = fork();
  // The server was started before the fork and keeps running in the parent, while the child
  // downloads from it. The size limit therefore affects neither the server nor the parent's later
  // checks.
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the downloader can handle.
    signal(SIGXFSZ, SIG_IGN);
    // 65536 bytes against a model of 307207, so the limit is hit in the middle of the download.
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    CaptionModelDownloader downloader;
    LogCapture logs;
    const std::vector<bool> finished = Run(downloader);
    const bool failed = finished == std::vector<bool>{false} &&
                        logs.At(kLogError).size() == 1 &&
                        logs.At(kLogError)[0].starts_with("CaptionModelDownloader: ");
    // Leaves without running the test framework's or any other exit handlers a second time in the
    // child. The verdict travels in the exit status, 0 for the expected failure.
    _exit(failed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal fails here, so a crash is not mistaken for a wrong result.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FinalContent(), "old model");
  EXPECT_FALSE(QFile::exists(finalPath_ + ".part"));
}

// A link at the partial file's place is not followed: the file it points at is left alone.
TEST_F(DownloaderTest, ALinkAtThePartialFilesPlaceIsRefused) {
  Json::Value rules(Json::arrayValue);
  Json::Value file(Json::objectValue);
  file["target"] = "/models/whisper/v1/ggml-test.bin";
  file["file"] = ServedFile("good.bin", content_);
  rules.append(file);
  ASSERT_TRUE(Serve(rules));
  PutOldModel();
  const std::string victim = Dirs().root + "/victim";
  testsupport::WriteFile(victim, "keep me");
  // Made after PutOldModel, because the link can only be created once the models folder exists.
  ASSERT_EQ(symlink(victim.c_str(), (finalPath_ + ".part").toLocal8Bit().constData()), 0);
  CaptionModelDownloader downloader;
  LogCapture logs;
  EXPECT_EQ(Run(downloader), std::vector<bool>{false});
  EXPECT_TRUE(logs.Has("CaptionModelDownloader: cannot write " + finalPath_.toStdString() + ".part",
                       kLogError));
  // The target's content shows that nothing was written through the link, which the failed result
  // alone would not prove.
  EXPECT_EQ(testsupport::ReadFile(victim), "keep me");
  EXPECT_EQ(FinalContent(), "old model");
}

TEST_F(DownloaderTest, NoModelsFolderFailsBeforeReturning) {
  // The user data folder is a file: no models folder can be made.
  rmdir(Dirs().data.c_str());
  testsupport::WriteFile(Dirs().data, "not a folder");
  CaptionModelDownloader downloader;
  std::vector<bool> finished;
  QObject::connect(&downloader, &CaptionModelDownloader::FinishedSignal, &downloader,
                   [&](bool ok) { finished.push_back(ok); });
  LogCapture logs;
  // Called directly and checked without processing events, so the finish signal has to be emitted
  // inside Start itself.
  downloader.Start(&model_);
  EXPECT_EQ(finished, std::vector<bool>{false});
  EXPECT_FALSE(downloader.IsDownloading());
  EXPECT_TRUE(logs.Has("CaptionModelDownloader: no directory for the model", kLogError));
}

}  // namespace
