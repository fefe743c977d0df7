// Recording a downloaded installer, asking whether it is needed and having it started, through
// the real program and its pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "support/test-env.h"
#include "support/wait-for.h"
#include "support/updater-harness.h"

namespace {

using namespace updatertest;
namespace fs = std::filesystem;

// The tests hand the updater a package, ask whether it is needed and have it started, then check
// the replies, the updater key, the packages folder, the log and the record a started installer
// leaves. The small builders make the messages, and AskUpdateNeeded sends them in order on one
// connection, so its answer reflects what came before. A refused record leaves that connection
// open, while a failed start closes it. Failing starts are therefore checked with Exchange, which
// then returns false, or with Send, which gets the error reply.
Json::Value Record(const std::string& path, const std::string& version, const std::string& digest) {
  Json::Value message(Json::objectValue);
  message["type"] = "new_install_package";
  message["package_full_path"] = path;
  message["package_target_version"] = version;
  message["package_sha256"] = digest;
  return message;
}

Json::Value UpdateNeeded(const std::string& version) {
  Json::Value message(Json::objectValue);
  message["type"] = "is_update_needed";
  message["current_version"] = version;
  return message;
}

// The message names no package: the updater starts the one it has recorded as pending.
Json::Value StartInstall() {
  return Message(R"({"type":"start_update_install"})");
}

// Splits at line ends and drops them. A last line end adds no empty entry, so "a\nb\n" gives "a"
// and "b", and an empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The character is taken as unsigned char because toupper is undefined for negative values other
// than EOF.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

class UpdaterInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Folders longer than 260 characters, with spaces, on both sides.
    installFolder_ = testsupport::Dirs().root + "/opt/Velnor Client " + std::string(150, 'i') +
                     "/" + std::string(150, 'j');
    // The length is spread over two levels of 150 letters, since one name may have at most 255
    // bytes on the usual Linux file systems.
    download_ = testsupport::Dirs().home + "/Downloads " + std::string(150, 'd') + "/" +
                std::string(150, 'e') + "/velnor-3.7.2-x64.exe";
    Json::Value key(Json::objectValue);
    key["InstallPath"] = installFolder_;
    WriteUpdaterKey(updater_.Places(), key);
    CopyTestInstaller(download_);
    ASSERT_TRUE(updater_.Start());
    ASSERT_TRUE(updater_.WaitReady());
  }

  // A test may have ended the updater already, and then there is nothing to stop. The result of
  // Send is not looked at; the exit code is what counts.
  void TearDown() override {
    if (!updater_.Process().Running()) return;
    Send(Message(R"({"type":"stop_service"})"));
    EXPECT_EQ(updater_.Wait(), 0);
  }

  // Asks on one connection after `before`, so that the answer follows what they did.
  bool AskUpdateNeeded(const std::string& version, std::vector<Json::Value> before = {}) {
    // The list was taken by value, so the question can be added at its end without changing the
    // caller's messages.
    before.push_back(UpdateNeeded(version));
    Json::Value reply;
    EXPECT_TRUE(Exchange(before, &reply));
    // asBool turns a null value into false, so without this check a missing answer would pass for
    // "no update needed".
    EXPECT_TRUE(reply["update_needed"].isBool()) << reply.toStyledString();
    return reply["update_needed"].asBool();
  }

  std::string Log() const { return ReadLog(updater_.Places().LogFolder()); }
  // The updater keeps the download's file name for its own copy. Packages() already ends with a
  // separator.
  std::string CopyPath() const { return updater_.Places().Packages() + "velnor-3.7.2-x64.exe"; }

  Updater updater_;
  std::string installFolder_;
  std::string download_;
};

TEST_F(UpdaterInstallTest, RecordedInstallerIsStartedWithTheInstallFolder) {
  // The digest as a checksum file may give it: upper case, with a line end.
  const std::string digest = Sha256Hex(download_);
  // The same pending 3.7.2 is measured against four versions: 3.7.1 is older and needs it, 3.7.2
  // is equal and 3.8 newer, so neither does, and 3.7.2-beta counts as older than the release.
  EXPECT_TRUE(AskUpdateNeeded("3.7.1", {Record(download_, "3.7.2", Upper(digest) + " \n")}));
  EXPECT_FALSE(AskUpdateNeeded("3.7.2"));
  EXPECT_FALSE(AskUpdateNeeded("3.8"));
  EXPECT_TRUE(AskUpdateNeeded("3.7.2-beta"));

  const Json::Value key = ReadUpdaterKey(updater_.Places());
  EXPECT_EQ(key["PendingUpdate"].asUInt(), 1u);
  EXPECT_EQ(key["InstallerPath"].asString(), CopyPath());
  EXPECT_EQ(key["InstallerTargetVersion"].asString(), "3.7.2");
  // The digest was sent in upper case with a space and a line end, yet the key holds the plain
  // form that Sha256Hex gives.
  EXPECT_EQ(key["InstallerSha256"].asString(), digest);
  EXPECT_EQ(fs::status(updater_.Places().Packages()).permissions() & fs::perms::all,
            fs::perms::owner_all);

  // What happens to the download afterwards does not matter: the verified copy is started.
  std::ofstream(download_, std::ios::app) << "echo tampered\n";

  // A started install keeps the connection, and nothing is pending any more.
  EXPECT_FALSE(AskUpdateNeeded("3.7.1", {StartInstall()}));
  // The answer to the start does not wait for the installer to finish its work, so its record has
  // to be waited for.
  ASSERT_TRUE(
      testsupport::WaitFor([&] { return fs::exists(updater_.InstallerRecord()); }, kDeadline));
  // The install folder comes last and as one argument without quotes, although its path contains
  // spaces.
  const std::vector<std::string> expected{CopyPath(), "/S", "/U", "/R", "/D=" + installFolder_};
  EXPECT_EQ(Lines(testsupport::ReadFile(updater_.InstallerRecord())), expected);
  EXPECT_EQ(ReadUpdaterKey(updater_.Places())["PendingUpdate"].asUInt(), 0u);
  EXPECT_TRUE(WaitForLog(
      updater_.Places().LogFolder(),
      "Launch installation of " + CopyPath() + " with parameters /S /U /R /D=" + installFolder_));
}

TEST_F(UpdaterInstallTest, TamperedCopyIsNotStarted) {
  EXPECT_TRUE(AskUpdateNeeded("3.7.1", {Record(download_, "3.7.2", Sha256Hex(download_))}));
  {
    // Opened for reading and writing without truncation, so one byte is replaced in place. Size
    // and name stay as they were, and only the digest can give the change away.
    std::fstream copy(CopyPath(), std::ios::in | std::ios::out | std::ios::binary);
    copy.seekp(5);
    copy.put('#');
  }
  // A failed install closes the connection: the question after it gets no answer.
  Json::Value reply;
  EXPECT_FALSE(Exchange({StartInstall(), UpdateNeeded("3.7.1")}, &reply));
  EXPECT_TRUE(WaitForLog(updater_.Places().LogFolder(),
                         "UpdaterManagerLinux::NewPackageReadyToInstall: SHA256 hash mismatch. "
                         "Trying to reset PendingUpdate..."));
  // The mismatch also cleared the pending state; otherwise 3.7.1 would still be told to update to
  // 3.7.2.
  EXPECT_FALSE(AskUpdateNeeded("3.7.1"));
  EXPECT_EQ(CountOf(Log(), "Launch installation of"), 0);
  EXPECT_FALSE(fs::exists(updater_.InstallerRecord()));
}

TEST_F(UpdaterInstallTest, PackageWhoseDigestDiffersIsNotRecorded) {
  // As long as a real SHA-256 in hex, so the package is refused because the digest differs and not
  // because of its length.
  const std::string wrong(64, 'a');
  EXPECT_FALSE(AskUpdateNeeded("3.7.1", {Record(download_, "3.7.2", wrong)}));
  EXPECT_TRUE(WaitForLog(updater_.Places().LogFolder(), "SHA256 hash mismatch"));
  // No copy may stay behind after a refusal. The folder itself has to exist, as is_empty throws on
  // a missing path.
  EXPECT_TRUE(fs::is_empty(updater_.Places().Packages()));
  EXPECT_FALSE(ReadUpdaterKey(updater_.Places()).isMember("InstallerPath"));
}

TEST_F(UpdaterInstallTest, UnusablePackagesAreRefused) {
  // An empty path, a folder, a file that does not exist and a device whose reading never ends.
  const std::vector<std::string> paths{"", updater_.Places().home, download_ + ".missing",
                                       "/dev/zero"};
  for (const std::string& path : paths) {
    EXPECT_FALSE(AskUpdateNeeded("3.7.1", {Record(path, "3.7.2", Sha256Hex(download_))})) << path;
  }
  // The log is written by the updater's writer thread: wait for the lines to land.
  const int expected = static_cast<int>(paths.size());
  // One line for each path, so four in all.
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return CountOf(Log(), "error while copying the package") == expected; }, kDeadline));
}

TEST_F(UpdaterInstallTest, PackageStartsOnlyOnce) {
  EXPECT_TRUE(AskUpdateNeeded("3.7.1", {Record(download_, "3.7.2", Sha256Hex(download_))}));
  // Starting the package clears the pending state, so the older 3.7.1 is no longer told to update.
  EXPECT_FALSE(AskUpdateNeeded("3.7.1", {StartInstall()}));
  ASSERT_TRUE(
      testsupport::WaitFor([&] { return fs::exists(updater_.InstallerRecord()); }, kDeadline));

  Json::Value reply;
  // The second start finds nothing pending, fails and closes the connection before the question is
  // answered.
  EXPECT_FALSE(Exchange({StartInstall(), UpdateNeeded("3.7.1")}, &reply));
  EXPECT_TRUE(WaitForLog(updater_.Places().LogFolder(), "no package is pending"));
  EXPECT_EQ(CountOf(Log(), "Launch installation of"), 1);
}

TEST_F(UpdaterInstallTest, InstallerThatCannotStartStaysPending) {
  // Not a program: neither an executable format nor a script.
  testsupport::WriteFile(download_, std::string("\x01\x02 not a program\n", 16));
  // The digest is taken after the file was overwritten, so the record is accepted and only the
  // launch can fail.
  EXPECT_TRUE(AskUpdateNeeded("3.7.1", {Record(download_, "3.7.2", Sha256Hex(download_))}));
  Json::Value reply;
  EXPECT_FALSE(Exchange({StartInstall(), UpdateNeeded("3.7.1")}, &reply));
  EXPECT_TRUE(
      WaitForLog(updater_.Places().LogFolder(), "Update : Error while launching " + CopyPath()));
  // Unlike a digest mismatch, a failed launch leaves the package pending, so the install can be
  // asked for again.
  EXPECT_TRUE(AskUpdateNeeded("3.7.1"));
}

TEST_F(UpdaterInstallTest, NewRecordReplacesTheOldOne) {
  EXPECT_TRUE(AskUpdateNeeded("3.7.1", {Record(download_, "3.7.2", Sha256Hex(download_))}));
  const std::string newer = testsupport::Dirs().home + "/velnor-3.7.3-x64.exe";
  CopyTestInstaller(newer);
  // The added line gives the newer file other content, and so another digest, than the first one.
  std::ofstream(newer, std::ios::app) << "# 3.7.3\n";
  EXPECT_TRUE(AskUpdateNeeded("3.7.2", {Record(newer, "3.7.3", Sha256Hex(newer))}));
  // Only one package is kept: recording 3.7.3 removes the copy of 3.7.2.
  EXPECT_FALSE(fs::exists(CopyPath()));
  EXPECT_TRUE(fs::exists(updater_.Places().Packages() + "velnor-3.7.3-x64.exe"));
}

TEST_F(UpdaterInstallTest, WithoutTheUpdaterKeyNothingIsRecorded) {
  // Emptied while the updater is running, which shows that the key is looked up when a package is
  // recorded and not just at the start.
  testsupport::WriteFile(updater_.Places().Registry(), "{}");
  EXPECT_FALSE(AskUpdateNeeded("3.7.1", {Record(download_, "3.7.2", Sha256Hex(download_))}));
  EXPECT_TRUE(WaitForLog(updater_.Places().LogFolder(),
                         "UpdaterManager::NewPackageReadyToInstall: error while setting the "
                         "PendingUpdate property."));
  // The updater never makes the key itself.
  EXPECT_EQ(ReadUpdaterKey(updater_.Places()), Json::Value());
}

// The page that handed a package over, or asked for the install, learns at once whether the
// updater took it.
TEST_F(UpdaterInstallTest, RecordAndInstallAreAnsweredWithTheirOutcome) {
  const Json::Value ok = Message(R"({"status":"ok"})");
  const Json::Value notRecorded =
      Message(R"({"status":"error","error":"the package was not recorded"})");
  const Json::Value notStarted =
      Message(R"({"status":"error","error":"the installer was not started"})");
  Json::Value reply;
  // The refusals come first on purpose: once a good record is pending, the start would succeed and
  // "nothing is pending" could not be shown.
  ASSERT_TRUE(Send(Record(download_, "3.7.2", std::string(64, 'a')), &reply));
  EXPECT_EQ(reply, notRecorded);
  ASSERT_TRUE(Send(StartInstall(), &reply));
  EXPECT_EQ(reply, notStarted) << "nothing is pending";
  ASSERT_TRUE(Send(Record(download_, "3.7.2", Sha256Hex(download_)), &reply));
  EXPECT_EQ(reply, ok);
  ASSERT_TRUE(Send(StartInstall(), &reply));
  EXPECT_EQ(reply, ok);
  EXPECT_TRUE(
      testsupport::WaitFor([&] { return fs::exists(updater_.InstallerRecord()); }, kDeadline));

  // Without the key the installer makes, a package that is fine is still refused.
  testsupport::WriteFile(updater_.Places().Registry(), "{}");
  // The same file and digest were accepted above, so the missing key is the only reason left for
  // the refusal.
  ASSERT_TRUE(Send(Record(download_, "3.7.2", Sha256Hex(download_)), &reply));
  EXPECT_EQ(reply, notRecorded);
  EXPECT_TRUE(WaitForLog(updater_.Places().LogFolder(),
                         "UpdaterManager::NewPackageReadyToInstall: error while setting the "
                         "PendingUpdate property."));
}

}  // namespace
