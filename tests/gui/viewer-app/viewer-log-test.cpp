// The viewer's log file: the media library's lines at the configured threshold, in a file named
// after the viewer in the configured folder; no folder, no file.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/foundation/log-file-sink.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "rtc_base/logging.h"
#include "support/test-env.h"
#include "viewer-test-support.h"

namespace viewerapptest {
namespace {

namespace fs = std::filesystem;

// Runs twice: with the parameter true the configuration reply names a log folder and a threshold,
// with false it has no "logging" section at all.
class ViewerLogTest : public ViewerTest, public ::testing::WithParamInterface<bool> {
 protected:
  void BeforeViewer() override {
    folder_ = testsupport::Dirs().root + "/viewer-logs";
    // Made in both cases, since the directory iterator in Files() throws on a folder that does not
    // exist.
    fs::create_directories(folder_);
    Json::Value reply = testsupport::StatusReply("ok");
    reply["config_file"] = Json::Value(Json::objectValue);
    if (GetParam()) {
      reply["config_file"]["logging"]["path"] = folder_;
      reply["config_file"]["logging"]["severity"] = "warning";
      reply["config_file"]["logging"]["maximum_days"] = 3;
    }
    // The reply has to be in place before Init() below, which loads the configuration from it.
    service_.SetReply("get_config_file", reply);
    ASSERT_TRUE(ConfigManager::Instance()->Init());
  }
  void TearDown() override {
    // The fixture's own teardown goes first, while the configuration still exists; dropping the
    // singleton afterwards keeps one case's settings out of the next.
    ViewerTest::TearDown();
    ConfigManager::DeleteInstance();
  }
  // Every viewer log file's text, joined.
  std::string Files(int* count) const {
    // Text and count start afresh on each call, so polling it does not add up earlier looks.
    std::string text;
    *count = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      // rfind from position 0 can match only at the very start, so this is a prefix test.
      if (entry.path().filename().string().rfind("VelnorViewer_", 0) != 0) continue;
      ++*count;
      std::ifstream in(entry.path());
      std::stringstream content;
      content << in.rdbuf();
      text += content.str();
    }
    return text;
  }
  std::string folder_;
};

TEST_P(ViewerLogTest, TheMediaLibrarysLinesAtTheThreshold) {
  RTC_LOG(LS_INFO) << "viewer-log-probe below the threshold";
  RTC_LOG(LS_WARNING) << "viewer-log-probe warning";
  RTC_LOG(LS_ERROR) << "viewer-log-probe error";
  int count = 0;
  if (!GetParam()) {
    // No "logging" section: nothing opened, nothing taken.
    EXPECT_EQ(viewer_->LogSinkForTesting()->Severity(), kLogNone);
    Files(&count);
    EXPECT_EQ(count, 0);
    return;
  }
  // The error is logged last: once it is in the file, the two earlier lines have had their turn,
  // and the missing "below" line means it was filtered out, not merely late.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return Files(&count).find("viewer-log-probe error") != std::string::npos; }, 30s));
  const std::string text = Files(&count);
  EXPECT_EQ(count, 1);
  EXPECT_NE(text.find("viewer-log-probe warning"), std::string::npos);
  EXPECT_EQ(text.find("viewer-log-probe below"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Logging, ViewerLogTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Configured" : "Missing";
                         });

}  // namespace
}  // namespace viewerapptest
