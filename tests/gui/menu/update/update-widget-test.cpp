// The update page end to end below the menu: the server stand-in's repository over HTTPS, the
// page, and the real velnor-updater that records the handed-over installer and starts it.
#include "gui/menu/update-widget.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/notification-manager.h"
#include "support/process-events.h"
#include "support/signal-recorder.h"
#include "support/test-env.h"
#include "support/updater-harness.h"
#include "support/wait-for.h"
#include "support/widget-app.h"
#include "update-test-support.h"

namespace {

using namespace updatetest;
namespace fs = std::filesystem;

// The page adds linux_x64/latest_version/ to its update URL by itself: UpdateUrl() ends in
// /updates, and the requests are expected under this path.
constexpr char kRepository[] = "/updates/linux_x64/latest_version/";

// Answers every modal box the page shows, from inside its loop, and keeps their texts.
class BoxAnswerer : public QObject {
 public:
  // A modal box runs an event loop of its own, which still delivers timer events. The 20 ms timer
  // therefore answers a box while the page's code is waiting inside it.
  BoxAnswerer() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Answer(); });
    timer_.start();
  }
  QStringList texts;
  bool confirm = true;  // the confirmation box's answer: Continue, else Cancel

 private:
  void Answer() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible()) continue;
      // Only the text before the first newline is kept, so a box reading "A\nB" is recorded as "A"
      // and the expectations stay one-line strings.
      texts << box->text().section('\n', 0, 0);
      // The confirmation is told apart by its object name and gets Ok or Cancel, as confirm says;
      // any other message box gets Close.
      const bool confirmation = box->objectName() == "updateConfirmBox";
      QAbstractButton* button =
          box->button(confirmation ? (confirm ? QMessageBox::Ok : QMessageBox::Cancel)
                                   : QMessageBox::Close);
      // button() gives null when the box has no such button; the box then stays open and is met
      // again at the next tick.
      if (button) button->click();
    }
  }
  QTimer timer_;
};

struct Repository {
  std::string releaseJson;  // with {base} for the stand-in's address
  std::string changelog = R"([{"version": "3.8.0", "date": "2026-05-01", "fixed": ["A fix"]}])";
  enum { kMatching, kMismatch } checksum = kMatching;
  bool stallInstaller = false;
  bool installerToHttp = false;
};

const char kNewer[] =
    R"({"name": "velnor", "version": "3.8.0", "arch": "x64", "url": "{base}/files/installer",
        "sha256": "{base}/files/installer.sha256"})";

// Each pass searches from the start again, so the loop ends only because base does not itself
// contain "{base}". The 6 is the length of that marker.
std::string Replaced(std::string text, const std::string& base) {
  for (size_t at; (at = text.find("{base}")) != std::string::npos;) text.replace(at, 6, base);
  return text;
}

class UpdateWidgetTest : public PreparedTest {
 public:
  void SetUp() override {
    // Set before the page is made, as Folder() expects the page's downloads below this folder.
    setenv("TMPDIR", (testsupport::Dirs().root + "/tmp").c_str(), 1);
    fs::create_directories(testsupport::Dirs().root + "/tmp");
    ASSERT_TRUE(updatetest::StartUpdaterWithInstaller(updater_, &installer_, &installFolder_));
    ASSERT_TRUE(server_.Start(Rules({})));
    window_.resize(200, 100);
    NotificationManager::Instance()->Init(&window_);
    page_ = std::make_unique<UpdateWidget>();
    page_->resize(700, 500);
    // Half a second makes a stalled download fail quickly. The tests that need a download to stay
    // in progress raise this to a minute.
    page_->SetStallMsForTest(500);
    // Attached before a URL is set, so the signals of the first check are recorded too.
    recorder_.RecordEverySignal(page_.get());
  }
  void TearDown() override {
    // The reverse of SetUp's order: the page is destroyed while the notification manager still
    // exists.
    page_.reset();
    NotificationManager::DeleteInstance();
    // An updater that is still running is asked to stop and must exit with 0; one that has already
    // ended is left alone.
    if (updater_.Process().Running()) {
      updatertest::Send(updatertest::Message(R"({"type":"stop_service"})"));
      EXPECT_EQ(updater_.Wait(), 0);
    }
  }

  void Serve(const Repository& repository) {
    const std::string base = "https://127.0.0.1:" + std::to_string(server_.Port());
    std::string digest = updatertest::Sha256Hex(installer_);
    // Has the length of a SHA-256 digest in hex, so the case is about a wrong value and not a
    // malformed one.
    if (repository.checksum == Repository::kMismatch) digest = std::string(64, 'a');
    Json::Value installer = TextRule("/files/installer", testsupport::ReadFile(installer_));
    if (repository.stallInstaller) installer = StallRule("/files/installer");
    // Tested after stallInstaller, so the redirect wins if both are set.
    if (repository.installerToHttp) {
      installer = RedirectRule("/files/installer", "http://127.0.0.1:1/files/installer");
    }
    const std::string repo = kRepository;
    ASSERT_TRUE(server_.Reload(
        Rules({TextRule(repo + "release.json", Replaced(repository.releaseJson, base)),
               TextRule("/updates/changelog.json", repository.changelog), installer,
               TextRule("/files/installer.sha256", digest + "  installer\n"),
               TextRule("/files/installer.md5", "d41d8cd98f00b204e9800998ecf8427e  installer\n")})));
  }
  uint16_t Port() const { return server_.Port(); }
  void ServeManifestStatus(int status) {
    ASSERT_TRUE(server_.Reload(
        Rules({TextRule(std::string(kRepository) + "release.json", "<html>gone</html>", status)})));
  }
  // Puts the installer where the page would have saved it, so the check needs only the release
  // file and the checksum. The chmod is there because the mode create_directories gives depends on
  // the umask.
  void PlaceEarlierInstaller() {
    fs::create_directories(Folder());
    chmod(Folder().c_str(), 0700);
    fs::copy_file(installer_, Downloaded());
  }
  void LinkTemporaryFolder() {
    const std::string elsewhere = testsupport::Dirs().root + "/elsewhere";
    fs::create_directories(elsewhere);
    const std::string folder = Folder();
    // Folder() ends in a slash, which has to go before the path can name the link itself. The
    // link's target exists, so the download error this case expects does not come from a dangling
    // link.
    ASSERT_EQ(symlink(elsewhere.c_str(), folder.substr(0, folder.size() - 1).c_str()), 0);
  }
  std::string UpdateUrl() const { return server_.BaseUrl() + "/updates"; }
  // The folder is per user: for user id 1000 it ends in /tmp/velnor-1000/. The trailing slash lets
  // Downloaded() append a file name directly.
  std::string Folder() const {
    return testsupport::Dirs().root + "/tmp/velnor-" + std::to_string(getuid()) + "/";
  }
  std::string Downloaded() const { return Folder() + "velnor-3.8.0-x64.exe"; }

  // Opens the page as the menu does and waits until the check has come to rest.
  void OpenPage() {
    page_->Initialize();
    ASSERT_TRUE(testsupport::WaitExposed(page_.get()));
  }
  // The check has ended after `gets` requests: idle or handed over.
  void WaitForRest(size_t gets) {
    // HandOver ends the wait at once. Idle counts only after the expected number of requests,
    // because the page is also idle before its first check. With gets at 0 an idle page passes
    // immediately, and the 300 ms below give a 50 ms timer time to fire. A timeout is not reported
    // here; the caller's own checks show it.
    testsupport::ProcessEventsUntil(
        [&] {
          const UpdateState state = page_->State();
          return state == UpdateState::HandOver ||
                 (state == UpdateState::Idle && server_.Requests().size() >= gets);
        },
        std::chrono::seconds(20));
    // Boxes come from the event loop after the chain returns.
    testsupport::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
  }
  // A missing label gives an empty string, so a wrong name shows up as a failed comparison and not
  // as a crash.
  QString Text(const char* name) const {
    auto* label = page_->findChild<QLabel*>(name);
    return label ? label->text() : QString();
  }
  QString Changelog() const {
    return page_->findChild<QTextEdit*>("updateChangelog")->toPlainText();
  }
  // Joins the texts of all labels on the current card, so callers search for a part of the text
  // and need not know which label holds it. Without a card the result is empty.
  QString Notice() const {
    NotificationWidget* card = NotificationManager::Instance()->CurrentNotification();
    if (!card) return {};
    QStringList texts;
    for (QLabel* label : card->findChildren<QLabel*>()) texts << label->text();
    return texts.join(' ');
  }
  // Asks the running updater, not the page, so it tells whether the package really reached it. The
  // version sent is 3.7.2, older than the 3.8.0 most cases offer.
  bool UpdateNeeded() {
    Json::Value reply;
    EXPECT_TRUE(updatertest::Send(
        updatertest::Message(R"({"type":"is_update_needed","current_version":"3.7.2"})"), &reply));
    return reply["update_needed"].asBool();
  }
  std::vector<std::string> Gets() const { return updatetest::Gets(server_); }

  testsupport::ServerStandin server_{"repository", SharedCertificate()};
  updatertest::Updater updater_;
  std::string installer_;
  std::string installFolder_;
  // A QWidget may only be made once a QApplication exists; the constructor of PreparedTest has
  // seen to that by the time this member is made.
  QWidget window_;
  std::unique_ptr<UpdateWidget> page_;
  testsupport::SignalRecorder recorder_;
  BoxAnswerer boxes_;
};

// Written exactly as Gets() formats a request, method, space and target, so whole lists can be
// compared.
const char kRelease[] = "GET /updates/linux_x64/latest_version/release.json";
const char kChangelogRequest[] = "GET /updates/changelog.json";
const char kInstaller[] = "GET /files/installer";
const char kSha256[] = "GET /files/installer.sha256";
const char kRetrieveError[] = "Error while retrieving release information.";
const char kDownloadError[] = "Error while downloading installer.";

// checksums is pasted in as raw JSON after the url member, so it has to begin with a comma, or be
// empty for a release without a checksum.
std::string Release(const std::string& name, const std::string& version,
                    const std::string& checksums) {
  return R"({"name": ")" + name + R"(", "version": ")" + version +
         R"(", "arch": "x64", "url": "{base}/files/installer")" + checksums + "}";
}
// Must stay above kCases: objects in one file are initialized in order, and the table's
// initializer reads this string.
const std::string kSha256Member = R"(, "sha256": "{base}/files/installer.sha256")";

// One row of the table. gets is the complete list of requests in order, boxes the first lines of
// the boxes shown, and handedOver whether the updater ends up with the package. shown decides
// between an opened page and a background check.
struct Case {
  const char* name;
  Repository repository;
  bool shown;
  std::vector<std::string> gets;
  QStringList boxes;
  bool handedOver;
  QString title = {};  // when shown
  // A function, like prepare, because the table is built before any fixture exists and the port
  // and folders are known only after SetUp. Left empty, UpdateUrl() is used.
  std::function<std::string(UpdateWidgetTest&)> updateUrl = {};
  std::function<void(UpdateWidgetTest&)> prepare = {};
};

int CountOf(const std::vector<std::string>& gets, const std::string& get) {
  return int(std::count(gets.begin(), gets.end(), get));
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failing case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// change runs after releaseJson is set, so it can alter any field, including that one.
Repository With(std::string release, std::function<void(Repository&)> change = {}) {
  Repository repository;
  repository.releaseJson = std::move(release);
  if (change) change(repository);
  return repository;
}

// The rows assume that the program under test is version 3.7.2: that release must read as up to
// date, 3.7.0 as older and 3.8.0 as new. The length of gets shows how far a check came. NoSha256,
// for instance, stops after the installer with a checksum error, while ChecksumMismatch also
// fetches the checksum file and fails on its content.
const Case kCases[] = {
    {"NewerAndMatchingInTheBackground", With(kNewer), false,
     {kRelease, kChangelogRequest, kInstaller, kSha256}, {}, true},
    {"NewerAndMatchingOnThePage", With(kNewer), true, {kRelease, kChangelogRequest, kInstaller, kSha256},
     {}, true, "New update available"},
    {"ChecksumMismatch",
     With(kNewer, [](Repository& r) { r.checksum = Repository::kMismatch; }), false,
     {kRelease, kChangelogRequest, kInstaller, kSha256}, {"Checksum error."}, false},
    {"NoSha256", With(Release("velnor", "3.8.0", "")), false,
     {kRelease, kChangelogRequest, kInstaller}, {"Checksum error."}, false},
    {"Md5Only", With(Release("velnor", "3.8.0", R"(, "md5": "{base}/files/installer.md5")")),
     false, {kRelease, kChangelogRequest, kInstaller}, {"Checksum error."}, false},
    {"ManifestNotFound", With("not served"), true, {kRelease}, {kRetrieveError}, false,
     "Looking for any new update...",
     {}, [](UpdateWidgetTest& t) { t.ServeManifestStatus(404); }},
    {"ChangelogIsAnObject", With(kNewer, [](Repository& r) { r.changelog = "{}"; }), true,
     {kRelease, kChangelogRequest, kInstaller, kSha256}, {}, true, "New update available"},
    {"SameVersion", With(Release("velnor", "3.7.2", kSha256Member)), true,
     {kRelease, kChangelogRequest}, {}, false, "Velnor is up to date!"},
    {"OlderVersion", With(Release("velnor", "3.7.0", kSha256Member)), true,
     {kRelease, kChangelogRequest}, {}, false, "The local version is newer than the remote version."},
    {"InstallerStalls", With(kNewer, [](Repository& r) { r.stallInstaller = true; }), false,
     {kRelease, kChangelogRequest, kInstaller}, {kDownloadError}, false},
    {"EarlierInstallerIsCheckedWithoutADownload", With(kNewer), false, {kRelease, kSha256}, {},
     true, {}, {}, [](UpdateWidgetTest& t) { t.PlaceEarlierInstaller(); }},
    {"OnPremises", With(kNewer), false, {}, {}, false, {},
     [](UpdateWidgetTest&) { return std::string("on-premises"); }},
    {"PlainHttpRepository", With(kNewer), true, {}, {kRetrieveError}, false,
     "Looking for any new update...", [](UpdateWidgetTest& t) {
       return "http://127.0.0.1:" + std::to_string(t.Port()) + "/updates";
     }},
    {"NameLeavesTheFolder", With(Release("../x", "3.8.0", kSha256Member)), true, {kRelease},
     {kRetrieveError}, false, "Looking for any new update..."},
    {"LinkedTemporaryFolder", With(kNewer), false, {kRelease, kChangelogRequest, kInstaller},
     {kDownloadError}, false, {}, {}, [](UpdateWidgetTest& t) { t.LinkTemporaryFolder(); }},
    {"InstallerRedirectedToHttp", With(kNewer, [](Repository& r) { r.installerToHttp = true; }),
     false, {kRelease, kChangelogRequest, kInstaller}, {kDownloadError}, false},
};

class UpdateCheckTest : public UpdateWidgetTest, public ::testing::WithParamInterface<Case> {};

// Runs one row: serve, prepare, let the check come to rest, then compare requests, boxes, title
// and signals. Rows without a hand-over end halfway; the others go on through the updater's record
// to the started installer.
TEST_P(UpdateCheckTest, RepositoryToPageAndUpdater) {
  const Case& c = GetParam();
  Serve(c.repository);
  if (c.prepare) c.prepare(*this);
  // The first check comes after 50 ms and the next an hour later, so a background row sees exactly
  // one check. The intervals are set before the URL, which sets the timers going.
  page_->SetCheckIntervalsForTest(50, 3600 * 1000);
  page_->SetUpdateUrl(QString::fromStdString(c.updateUrl ? c.updateUrl(*this) : UpdateUrl()));
  if (c.shown) OpenPage();
  WaitForRest(c.gets.size());

  // Compares the whole list, so an extra, missing or reordered request fails the row.
  EXPECT_EQ(Gets(), c.gets);
  EXPECT_EQ(boxes_.texts, c.boxes);
  if (c.shown) { EXPECT_EQ(Text("updateTitle"), c.title); }
  if (std::string(c.name) == "ChangelogIsAnObject") {
    EXPECT_EQ(Changelog(), "No changelog available.");
  } else if (c.shown && c.handedOver) {
    EXPECT_TRUE(Changelog().contains("A fix"));
  }
  EXPECT_EQ(recorder_.Lines().contains("NewUpdateAvailable()"), c.handedOver);
  // Without a hand-over the updater must know of no update, and there is nothing to install, so
  // the row ends here.
  if (!c.handedOver) {
    EXPECT_FALSE(UpdateNeeded());
    return;
  }
  // The hand-over's connection is the updater's to read: its record shows when it has.
  EXPECT_TRUE(testsupport::WaitFor([&] {
    return updatertest::ReadUpdaterKey(updater_.Places())["PendingUpdate"].asUInt() == 1u;
  }, std::chrono::seconds(20)));
  EXPECT_TRUE(UpdateNeeded());
  struct stat st {};
  // lstat does not follow links, so the mode checked below is that of the entry itself. The mode
  // is checked only when the row downloads the installer: in the earlier-installer row the file
  // was put there by the test.
  ASSERT_EQ(lstat(Downloaded().c_str(), &st), 0);
  // Written by the page: the user's alone.
  if (CountOf(c.gets, kInstaller) == 1) { EXPECT_EQ(st.st_mode & 0777, 0600u); }
  // Only background rows are checked for a notice; with the page open, the title and changelog
  // were checked instead.
  if (!c.shown) {
    EXPECT_TRUE(Notice().contains("ready and will be installed for the next run")) << Notice().toStdString();
  }
  // Update, then Continue: velnor-updater starts its verified copy with the install folder.
  page_->findChild<QPushButton*>("updateButton")->click();
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return fs::exists(updater_.InstallerRecord()); }, std::chrono::seconds(20)));
  const std::string record = testsupport::ReadFile(updater_.InstallerRecord());
  // The record holds one argument per line. The newlines at both ends make the match cover whole
  // arguments in this order, so a longer folder name after /D= would not pass.
  EXPECT_NE(record.find("\n/S\n/U\n/R\n/D=" + installFolder_ + "\n"), std::string::npos)
      << record;
  // The installer runs: the page says so and asks the program to close.
  EXPECT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return recorder_.Lines().contains("InstallerStarted()"); }));
  EXPECT_EQ(Text("updateTitle"), "Installing the update...");
  EXPECT_FALSE(page_->findChild<QPushButton*>("updateButton")->isEnabled());
  // Only the question came up: no refusal.
  EXPECT_EQ(boxes_.texts, QStringList{"Velnor has to be closed before starting the update."});
}

// The row names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Repositories, UpdateCheckTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// velnor-updater refuses the package (here: the installer's key is missing from the machine's
// store): the page says so instead of announcing an update for the next run.
TEST_F(UpdateWidgetTest, APackageTheUpdaterRefusesIsShownAsARefusal) {
  // Overwrites the key SetUp wrote. The updater is already running by then, so the test relies on
  // the store being read when the package arrives.
  testsupport::WriteFile(updater_.Places().Registry(), "{}");
  Serve(With(kNewer));
  page_->SetCheckIntervalsForTest(50, 3600 * 1000);
  page_->SetUpdateUrl(QString::fromStdString(UpdateUrl()));
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return boxes_.texts.contains("Error while launching the installer."); },
      std::chrono::seconds(20)))
      << boxes_.texts.join('|').toStdString();
  EXPECT_EQ(page_->State(), UpdateState::Idle);
  EXPECT_FALSE(Notice().contains("ready and will be installed")) << Notice().toStdString();
  // The recorded line goes on with the signal's argument, so the joined lines are searched for the
  // beginning instead of an exact entry.
  EXPECT_TRUE(recorder_.Lines().join('|').contains("OutIgnoreReleaseVersion("))
      << recorder_.Lines().join('|').toStdString();
  EXPECT_FALSE(UpdateNeeded());
  // The Update button leads to no install question.
  boxes_.texts.clear();
  page_->findChild<QPushButton*>("updateButton")->click();
  // Nothing is expected to happen, so there is no condition to wait for; the 300 ms give an
  // unwanted box time to appear.
  testsupport::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join('|').toStdString();
  EXPECT_FALSE(recorder_.Lines().contains("InstallerStarted()"));
}

// Continue, but velnor-updater no longer holds the package (started elsewhere meanwhile): the
// page shows the refusal and the program stays.
TEST_F(UpdateWidgetTest, AnInstallTheUpdaterRefusesIsShownAndNothingCloses) {
  Serve(With(kNewer));
  page_->SetCheckIntervalsForTest(50, 3600 * 1000);
  page_->SetUpdateUrl(QString::fromStdString(UpdateUrl()));
  // Four requests make up the full chain: release file, changelog, installer and checksum.
  WaitForRest(4);
  ASSERT_EQ(page_->State(), UpdateState::HandOver);
  Json::Value reply;
  ASSERT_TRUE(updatertest::Send(updatertest::Message(R"({"type":"start_update_install"})"),
                                &reply));
  // An "ok" shows that the updater did hold the package and has now started it, which leaves the
  // page in HandOver with nothing behind it.
  ASSERT_EQ(reply["status"], "ok");
  boxes_.texts.clear();
  page_->findChild<QPushButton*>("updateButton")->click();
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return boxes_.texts.contains("Error while launching the installer."); },
      std::chrono::seconds(20)))
      << boxes_.texts.join('|').toStdString();
  EXPECT_TRUE(boxes_.texts.contains("Velnor has to be closed before starting the update."));
  EXPECT_FALSE(recorder_.Lines().contains("InstallerStarted()"));
  EXPECT_NE(Text("updateTitle"), "Installing the update...");
  EXPECT_FALSE(page_->findChild<QPushButton*>("updateButton")->isEnabled());
}

TEST_F(UpdateWidgetTest, TimersCheckFirstThenPeriodicallyUntilThePageIsOpened) {
  // The served version equals the program's own, so each check ends after two requests, back in
  // Idle, with nothing downloaded.
  Serve(With(Release("velnor", "3.7.2", kSha256Member)));
  page_->SetCheckIntervalsForTest(50, 400);
  page_->SetUpdateUrl(QString::fromStdString(UpdateUrl()));
  // The first check, then the periodic ones, while the page is hidden.
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return CountOf(Gets(), kRelease) >= 3 && page_->State() == UpdateState::Idle; }));
  // Opened between two checks: its own check, and no timed one while it stays open.
  OpenPage();
  // Waits only for Idle, so that the page's own check has finished before the requests are
  // counted.
  WaitForRest(0);
  const int opened = CountOf(Gets(), kRelease);
  // Three times the 400 ms period, so a timer still running would show up as further requests.
  testsupport::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(1200));
  EXPECT_EQ(CountOf(Gets(), kRelease), opened);
  EXPECT_EQ(Text("updateTitle"), "Velnor is up to date!");
  // Back: the periodic checks resume.
  QMetaObject::invokeMethod(page_.get(), "ResetAndBack");
  EXPECT_TRUE(recorder_.Lines().contains("Back()"));
  EXPECT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return CountOf(Gets(), kRelease) >= opened + 2; }));
  // "on-premises" stops them; the repository stays for an opened page.
  page_->SetUpdateUrl("on-premises");
  // A check already under way may still finish; counting starts after it.
  WaitForRest(0);
  const int stopped = CountOf(Gets(), kRelease);
  testsupport::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(1200));
  EXPECT_EQ(CountOf(Gets(), kRelease), stopped);
  EXPECT_EQ(page_->RepositoryUrl().toStdString(),
            server_.BaseUrl() + "/updates/linux_x64/latest_version/");
}

TEST_F(UpdateWidgetTest, ATimedCheckDuringTheDownloadStartsOver) {
  Serve(With(kNewer, [](Repository& r) { r.stallInstaller = true; }));
  // Longer than the test's waits, so only the timed check can end the stalled download.
  page_->SetStallMsForTest(60 * 1000);
  page_->SetCheckIntervalsForTest(50, 3600 * 1000);
  page_->SetUpdateUrl(QString::fromStdString(UpdateUrl()));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return CountOf(Gets(), kInstaller) == 1; }));
  ASSERT_TRUE(testsupport::ProcessEventsUntil(
      [&] { return page_->State() == UpdateState::FetchInstaller; }));
  // The periodic timer fires mid-download (as the first-check one would).
  page_->SetCheckIntervalsForTest(50, 50);
  // Setting the same URL again makes the new intervals take effect while the download is still in
  // progress.
  page_->SetUpdateUrl(QString::fromStdString(UpdateUrl()));
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return CountOf(Gets(), kRelease) >= 2; }));
  // Stops the timers once the second check has begun. Otherwise the 50 ms period could keep
  // starting it over before it reaches the installer.
  page_->SetUpdateUrl("on-premises");
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return CountOf(Gets(), kInstaller) >= 2; }));
  // The abandoned first download must not be reported as an error.
  EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join('|').toStdString();
}

TEST_F(UpdateWidgetTest, CancelStopsTheDownloadAndUpdateStartsItAgain) {
  Serve(With(kNewer, [](Repository& r) { r.stallInstaller = true; }));
  page_->SetStallMsForTest(60 * 1000);
  // No intervals are shortened here; the check comes from opening the page.
  page_->SetUpdateUrl(QString::fromStdString(UpdateUrl()));
  OpenPage();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return CountOf(Gets(), kInstaller) == 1; }));
  auto* row = page_->findChild<QWidget*>("updateProgressRow");
  EXPECT_TRUE(row->isVisible());
  page_->findChild<QPushButton*>("updateCancelButton")->click();
  EXPECT_FALSE(row->isVisible());
  // Read right after the click with no events processed in between, so the cancel has to take
  // effect synchronously.
  EXPECT_EQ(page_->State(), UpdateState::ReleaseAvailable);
  auto* update = page_->findChild<QPushButton*>("updateButton");
  EXPECT_TRUE(update->isEnabled());
  // Leaves time for a late download error, which a cancel by the user must not produce.
  testsupport::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(boxes_.texts.isEmpty());
  update->click();
  EXPECT_TRUE(testsupport::ProcessEventsUntil([&] { return CountOf(Gets(), kInstaller) == 2; }));
  EXPECT_EQ(page_->State(), UpdateState::FetchInstaller);
  EXPECT_FALSE(update->isEnabled());
}

// The page as a user sees it, light and dark: the verdict with the changelog once the installer
// is handed over, and a download in progress. The pictures are in build/screenshots.
TEST_F(UpdateWidgetTest, ScreenshotsLightAndDark) {
  Repository repository = With(kNewer);
  repository.changelog =
      R"([{"version": "3.8.0", "date": "2026-05-01", "description": "Smoother sharing.",
           "added": ["Meeting links", "<script>alert(1)</script>"], "fixed": ["A fix"]},
          {"version": "3.7.9", "date": "2026-03-02", "security": ["Stricter update checks"]}])";
  Serve(repository);
  page_->SetUpdateUrl(QString::fromStdString(UpdateUrl()));
  OpenPage();
  WaitForRest(4);
  ASSERT_EQ(page_->State(), UpdateState::HandOver);
  for (int scheme : {ColorManager::kLight, ColorManager::kDark}) {
    ColorManager::Instance()->SetScheme(scheme);
    // Lets the change of colours reach the widgets before the picture is taken.
    testsupport::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(testsupport::SaveScreenshot(
        page_->grab().toImage(),
        std::string("update-handed-over-") + (scheme == ColorManager::kDark ? "dark" : "light")));
  }
  // The colour manager is a singleton that outlives this test, so the light scheme is put back for
  // the tests after it.
  ColorManager::Instance()->SetScheme(ColorManager::kLight);
}

TEST_F(UpdateWidgetTest, ScreenshotsOfADownloadLightAndDark) {
  Serve(With(kNewer, [](Repository& r) { r.stallInstaller = true; }));
  page_->SetStallMsForTest(60 * 1000);
  page_->SetUpdateUrl(QString::fromStdString(UpdateUrl()));
  OpenPage();
  ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return CountOf(Gets(), kInstaller) == 1; }));
  // The stalled installer gives no progress to show, so the slot is called by name with 42 of 100
  // bytes, which must read as 42%. It has to stay invokable through Qt's meta-object system.
  QMetaObject::invokeMethod(page_.get(), "DownloadProgress", Q_ARG(qint64, 42), Q_ARG(qint64, 100));
  EXPECT_EQ(Text("updateProgressLabel"), "Downloading 42%");
  for (int scheme : {ColorManager::kLight, ColorManager::kDark}) {
    ColorManager::Instance()->SetScheme(scheme);
    testsupport::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(testsupport::SaveScreenshot(
        page_->grab().toImage(),
        std::string("update-downloading-") + (scheme == ColorManager::kDark ? "dark" : "light")));
  }
  ColorManager::Instance()->SetScheme(ColorManager::kLight);
}

}  // namespace
