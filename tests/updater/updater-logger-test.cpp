// The updater's log: its settings, its lines, its header.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "common/foundation/log-message.h"
#include "support/child-process.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/updater-harness.h"
#include "updater/updater-logger.h"

namespace {

using namespace updatertest;
namespace fs = std::filesystem;

// Checks the severity words, where the updater puts its log, which lines pass the threshold and
// what its reports leave out. Most tests run the program once without a switch: it logs that the
// service manager did not start it and exits with 1, and the test then reads the files it left.
// Settings therefore have to be written before the run. The severity functions and the report
// builders are called in this process instead, the latter through the logger's single instance,
// which the last test destroys when it is done.
TEST(UpdaterLogWordsTest, SeverityWordsAndLabels) {
  // The level is the order of severity, from 0 for sensitive to 5 for none. Labels shorter than
  // seven characters are filled with spaces, as in "INFO   ", so the columns of the log line up.
  const struct {
    const char* word;
    int level;
    const char* label;
  } rows[] = {{"sensitive", 0, "SENSITIVE"}, {"verbose", 1, "VERBOSE"}, {"info", 2, "INFO   "},
              {"warning", 3, "WARNING"},     {"error", 4, "ERROR  "},   {"none", 5, "NONE   "}};
  for (const auto& row : rows) {
    EXPECT_EQ(ParseSeverityName(row.word), row.level) << row.word;
    EXPECT_EQ(SeverityLabel(row.level), row.label) << row.level;
  }
  // Words are matched exactly, with case and spaces. Whatever is not known, the empty word
  // included, counts as info, level 2.
  for (const char* word : {"Verbose", "INFO", "", " error", "trace"}) {
    EXPECT_EQ(ParseSeverityName(word), 2) << word;
  }
  // One below and one above the valid levels 0 to 5: both give an empty label.
  EXPECT_EQ(SeverityLabel(-1), "");
  EXPECT_EQ(SeverityLabel(6), "");
}

// One short run of the program (without a switch it logs and ends at once) under `settings`.
class UpdaterLogSettingsTest : public ::testing::Test {
 protected:
  // Runs the updater to its end, so the log is complete when this returns. Exit code 1 is the
  // expected refusal. The returned folder ends with a separator, ready for a file name to be
  // added.
  std::string RunOnce() {
    Updater updater;
    EXPECT_TRUE(updater.Start({}));
    EXPECT_EQ(updater.Wait(), 1);
    return updater.Places().data + "/Velnor/";
  }
  // Has to name the same places as the default Updater in RunOnce, or the settings written through
  // it would not be the ones the program reads.
  UpdaterPlaces places_ = DefaultPlaces();
};

TEST_F(UpdaterLogSettingsTest, WithoutSettingsTheDefaultsApply) {
  const std::string data = RunOnce();
  EXPECT_TRUE(fs::exists(data + "settings.conf"));
  const std::vector<std::string> files = LogFiles(data + "Logs/");
  ASSERT_EQ(files.size(), 1u);
  const std::string log = testsupport::ReadFile(files[0]);
  EXPECT_NE(log.find(" | UPDATER | ERROR   | UpdaterManagerLinux: not started by the service "
                     "manager"),
            std::string::npos);
  // The default threshold is info, level 2, so lines of level 1 are left out.
  EXPECT_EQ(log.find(" | VERBOSE | "), std::string::npos);
}

// A fresh account: no data folder, so no settings file either. Whoever typed the command
// reads why nothing happened first; the machine's description goes only into the log, which
// lies in the logs folder and never in the folder the program was started from.
TEST(UpdaterLogWithoutSettingsTest, RefusedStartLogsInTheLogsFolderAndSaysWhyFirst) {
  UpdaterPlaces places = DefaultPlaces();
  // None of these folders is made here; the log still has to end up below them.
  places.data = testsupport::Dirs().root + "/fresh/.local/share";
  const std::string startFolder = testsupport::Dirs().root + "/started-here";
  fs::create_directories(startFolder);
  testsupport::SpawnOptions options;
  // The program is started in a new, empty folder, so a file it dropped in its working directory
  // would be found by the is_empty check below.
  options.workingDir = startFolder;
  options.stderrPath = testsupport::Dirs().root + "/updater-stderr.txt";
  options.stdoutPath = testsupport::Dirs().root + "/updater-stdout.txt";
  Updater updater(places);
  ASSERT_TRUE(updater.Start({}, options));
  EXPECT_EQ(updater.Wait(), 1);

  EXPECT_TRUE(fs::is_empty(startFolder));
  const std::vector<std::string> files = LogFiles(places.LogFolder());
  ASSERT_EQ(files.size(), 1u);
  const std::string log = testsupport::ReadFile(files[0]);
  // Position 0 means that the header opens the file, before the first log line.
  EXPECT_EQ(log.rfind("Version Velnor updater: ", 0), 0u) << log;
  EXPECT_NE(log.find(" | UPDATER | ERROR   | UpdaterManagerLinux: not started by the service "
                     "manager"),
            std::string::npos)
      << log;
  // The defaults apply: the threshold is info.
  EXPECT_EQ(log.find(" | VERBOSE | "), std::string::npos) << log;

  const std::string errors = testsupport::ReadFile(options.stderrPath);
  // If there is no line end, find gives npos and substr takes the whole text, so the checks below
  // still have something to compare.
  const std::string firstLine = errors.substr(0, errors.find('\n'));
  EXPECT_EQ(firstLine.rfind("velnor-updater: not started by the service manager; run it with "
                            "--no-service",
                            0),
            0u)
      << errors;
  // The message has to name the very file the log went to, so that whoever reads it can open it.
  EXPECT_TRUE(firstLine.ends_with("(log: " + files[0] + ")")) << errors;
  const std::string output = testsupport::ReadFile(options.stdoutPath);
  for (const char* header : {"Version Velnor updater", "CPU type", "OS: "}) {
    EXPECT_EQ(errors.find(header), std::string::npos) << header;
    EXPECT_EQ(output.find(header), std::string::npos) << header;
  }
}

// One row of the table below. The name becomes part of the test's name, for which GoogleTest
// allows letters, digits and underscores and wants each one to be different. The settings are the
// JSON text as it would stand in the file.
struct SeverityCase {
  const char* name;
  const char* settings;
  bool verbose;  // verbose lines written
  bool errors;   // error lines written
};

// Takes RunOnce and places_ from the settings fixture and adds the parameter, so TEST_P runs the
// program once for each row.
class UpdaterLogSeverityTest : public UpdaterLogSettingsTest,
                               public ::testing::WithParamInterface<SeverityCase> {};

TEST_P(UpdaterLogSeverityTest, ThresholdComesFromTheSettings) {
  WriteSettings(places_, Message(GetParam().settings));
  const std::string log = ReadLog(RunOnce() + "Logs/");
  // The header block is written whatever the threshold.
  EXPECT_EQ(log.rfind("Version Velnor updater: ", 0), 0u) << log;
  // Comparing "found" with the flag checks both directions: a line that is missing and a line that
  // should not be there.
  EXPECT_EQ(log.find("VERBOSE | UpdaterManager: create") != std::string::npos, GetParam().verbose);
  EXPECT_EQ(log.find("ERROR   | UpdaterManagerLinux: not started") != std::string::npos,
            GetParam().errors);
}

// With "none" the threshold is 5, above error at 4, so even the refusal is not logged. "Verbose"
// with a capital is an unknown word and falls back to info: no verbose lines, but errors.
// RootArray asks for "none" inside an array, and the errors still written show that it was
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Words, UpdaterLogSeverityTest,
    ::testing::Values(
        SeverityCase{"Verbose", R"({"logging":{"severity":"verbose"}})", true, true},
        SeverityCase{"CapitalVerboseIsInfo", R"({"logging":{"severity":"Verbose"}})", false, true},
        SeverityCase{"None", R"({"logging":{"severity":"none"}})", false, false},
        SeverityCase{"Error", R"({"logging":{"severity":"error"}})", false, true},
        // Values of the wrong type leave the defaults.
        SeverityCase{"SeverityArray", R"({"logging":{"severity":["verbose"]}})", false, true},
        SeverityCase{"LoggingText", R"({"logging":"verbose"})", false, true},
        SeverityCase{"RootArray", R"([{"logging":{"severity":"none"}}])", false, true},
        SeverityCase{"WrongTypes", R"({"logging":{"path":{},"maximum_days":"7"}})", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterLogSettingsTest, PathIsUsedAsWritten) {
  Json::Value settings;
  settings["logging"]["path"] = places_.data + "/custom/";
  WriteSettings(places_, settings);
  RunOnce();
  // The path ends with a separator here, so the file lies inside the folder.
  EXPECT_EQ(LogFiles(places_.data + "/custom/").size(), 1u);

  // Without the final separator the file name is glued to the folder's.
  settings["logging"]["path"] = places_.data + "/glued";
  WriteSettings(places_, settings);
  RunOnce();
  bool glued = false;
  // The path is put before the file name as plain text, so "glued" without a separator gives a
  // file in the data folder whose name begins with gluedVELNOR_UPDATER_.
  for (const auto& entry : fs::directory_iterator(places_.data)) {
    glued |= entry.path().filename().string().rfind(
                 "glued"
                 "VELNOR_UPDATER_",
                 0) == 0;
  }
  EXPECT_TRUE(glued);
}

TEST_F(UpdaterLogSettingsTest, OldFilesAreRemoved) {
  const std::string logs = places_.data + "/Velnor/Logs/";
  // The folder has to be there before the run, so that the program finds old files in it when it
  // starts.
  fs::create_directories(logs);
  testsupport::WriteFile(logs + "VELNOR_UPDATER_2000-01-01_00-00-00.log", "old\n");
  // Just as old, but with another prefix: age alone must not get a file removed.
  testsupport::WriteFile(logs + "OTHER_2000-01-01_00-00-00.log", "not ours\n");
  RunOnce();
  EXPECT_FALSE(fs::exists(logs + "VELNOR_UPDATER_2000-01-01_00-00-00.log"));
  EXPECT_TRUE(fs::exists(logs + "OTHER_2000-01-01_00-00-00.log"));
  // Two files are left in the folder, but LogFiles counts only the updater's own, which is the one
  // from this run.
  EXPECT_EQ(LogFiles(logs).size(), 1u);
}

// Root with a data folder of nobody's (sudo keeps HOME): neither the settings' log path nor a
// link at the logs folder's place takes its log into a root-only folder, nor deletes there.
TEST_F(UpdaterLogSettingsTest, RootLogsInItsOwnFolderWhenTheDataFolderIsAnotherUsers) {
  // Giving folders to another user needs root, and the case is about root's own log.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string secret = testsupport::Dirs().root + "/root-only/";
  fs::create_directories(secret);
  chmod(secret.c_str(), 0700);
  // The name is one the clean-up would remove, as the test before this one shows, so its survival
  // proves that no clean-up ran in this folder.
  const std::string old = secret + "VELNOR_UPDATER_2000-01-01_00-00-00.log";
  testsupport::WriteFile(old, "kept\n");
  Json::Value settings;
  settings["logging"]["path"] = secret;
  WriteSettings(places_, settings);
  const uid_t nobody = testsupport::NobodyUid();
  // Handed over only after WriteSettings has put its file there, so the settings exist but lie in
  // folders that belong to nobody.
  for (const std::string& level : {places_.data, places_.data + "/Velnor"}) {
    ASSERT_EQ(chown(level.c_str(), nobody, nobody), 0);
  }
  ASSERT_EQ(symlink(secret.c_str(), (places_.data + "/Velnor/Logs").c_str()), 0);
  // lchown changes the link itself; chown would follow it and give the root-only folder to nobody.
  ASSERT_EQ(lchown((places_.data + "/Velnor/Logs").c_str(), nobody, nobody), 0);
  RunOnce();
  EXPECT_EQ(testsupport::ReadFile(old), "kept\n");
  EXPECT_EQ(LogFiles(secret).size(), 1u);  // the old file alone
  // The log is not lost: it goes to the system data folder instead.
  EXPECT_EQ(LogFiles(places_.systemData + "/Velnor/Logs/").size(), 1u);
}

// The builders the updater offers for reports, in this process.
TEST(UpdaterLoggerTest, LinesReportsAndConfigurationText) {
  UpdaterPlaces places = DefaultPlaces();
  // Written before the first call of Instance() here, because the threshold checked below comes
  // from this file.
  WriteSettings(places, Message(R"({"logging":{"severity":"verbose"},
      "server":{"url":"https://example.test","password":"p1","password_admin":"p2",
                "user_session":"s","xsrf_token":"x","user_pwd":"u"},
      "proxy":{"host":"proxy","password":"p3"}})"));
  UpdaterLogger* logger = UpdaterLogger::Instance();
  EXPECT_EQ(logger->Threshold(), kLogVerbose);

  // An empty message must leave no line, and sensitive, level 0, lies below the verbose threshold
  // of 1.
  logger->Log(kLogInfo, "");
  logger->Log(kLogSensitive, "below the threshold");
  logger->Log(kLogWarning, "last line");
  // Lines reach the file some time after Log returns. Once the last one is there, the checks for
  // absent lines have something to stand on.
  ASSERT_TRUE(WaitForLog(places.LogFolder(), "last line"));
  const std::string log = ReadLog(places.LogFolder());
  // This is how a line with an empty message would end.
  EXPECT_EQ(log.find(" | \n"), std::string::npos);
  EXPECT_EQ(log.find("below the threshold"), std::string::npos);
  EXPECT_NE(log.find(" | UPDATER | WARNING | last line\n"), std::string::npos);

  // The report is the JSON text after a fixed prefix, which is cut off so that the rest can be
  // parsed.
  const Json::Value configuration =
      Message(logger->LogConfigurationFile().substr(std::string("File config.json: ").size()));
  // Passwords, session and token are gone together with their keys, not just emptied, while url,
  // host and severity stay.
  EXPECT_EQ(configuration, Message(R"({"logging":{"severity":"verbose"},
      "server":{"url":"https://example.test"},"proxy":{"host":"proxy"}})"));

  const Json::Value info = logger->GetUpdaterSystemInfoJson();
  EXPECT_EQ(info["project_version"]["vn_version"], "3.7.2");
  EXPECT_GT(info["cpu"]["num_cores"].asInt(), 0);
  EXPECT_EQ(info["ram"]["unit"], "KB");
  EXPECT_GT(info["ram"]["physical_memory"]["total"].asUInt64(), 0u);
  EXPECT_TRUE(info["os"]["version"].isMember("build_number"));
  // Comes after the last use of logger, which points to the instance destroyed here.
  UpdaterLogger::DestroyInstance();
}

}  // namespace
