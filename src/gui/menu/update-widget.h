#pragma once

#include <string>

#include <QString>

#include "gui/toolkit/themed-widget.h"

class ExcludedFromCaptureQMessageBox;
class FileDownloader;
class LinkWidget;
class ProgressBarWidget;
class PushButton;
class QLabel;
class QTextEdit;
class QTimer;
class SpinnerWidget;

// The step the update page carries out next on success, or the step that failed on error. The
// numbers are the ones the log lines print.
enum class UpdateState : int {
  Idle = 0,
  FetchRelease = 1,
  FetchChangelog = 2,
  CompareRelease = 3,
  ReleaseAvailable = 4,
  FetchInstaller = 5,
  FetchSha256 = 6,
  VerifySha256 = 7,
  FetchMd5 = 8,  // kept for its number: MD5 files are never fetched
  VerifyMd5 = 9,
  ChecksumMismatch = 10,
  HandOver = 11,
};

// The update page of the main menu. In the background it checks the update repository, downloads
// a newer installer into the per-user temporary folder, verifies its SHA-256 and hands it to
// velnor-updater; opened, it shows the verdict and the changelog and lets the user install now.
class UpdateWidget : public ThemedWidget {
  Q_OBJECT

 public:
  explicit UpdateWidget(QWidget* parent = nullptr);
  ~UpdateWidget() override;

  // Prepares the page for display and starts a check unless one is running.
  void Initialize();
  // The account API's update address; "on-premises" switches the timed checks off.
  void SetUpdateUrl(const QString& url);
  // The main window knows of an update already: announce newer releases, download none.
  void NotifyUpdateAvailable();

  UpdateState State() const { return state_; }
  QString RepositoryUrl() const { return repositoryUrl_; }

  // 0 not comparable, 1 first older, 2 equal, 3 first newer.
  static int CompareVersion(const QString& first, const QString& second);
  static bool IsSnapshotBuild();

  // Test seams: the first-check delay and the period of the timed checks; the product version;
  // the downloader's stall time.
  void SetCheckIntervalsForTest(int firstCheckMs, int periodicMs);
  void SetProductVersionForTest(const QString& version) { productVersion_ = version; }
  void SetStallMsForTest(int ms);

 signals:
  void SuccessSignal();
  void ErrorSignal();
  void OutIgnoreReleaseVersionSignal(const QString& release_version);
  void OutNotificationUpdateSignal();
  void Back();
  void NewUpdateAvailable();
  // velnor-updater has started the installer: the program is to close for it.
  void InstallerStartedSignal();

 public slots:
  void Show();
  void InIgnoreReleaseVersion(const QString& version);

 protected slots:
  void ApplyTheme() override;

 private slots:
  void IgnoreUpdateReleaseVersion();
  void AcceptUpdateReleaseVersion();
  void VerifyNewVersion();
  void UpdateStateNext();
  void Error();
  void DownloadReleaseJson();
  void DownloadChangelogJson();
  void InstallPushButton();
  void ExecPushButton();
  void DownloadSetupExe();
  void DownloadProgress(qint64 received, qint64 total);
  void DownloadSetupSha256();
  void CancelDownload();
  void ResetAndBack();

 private:
  void BuildLayout();
  bool SetState(UpdateState next);
  void Fetch(const QString& url, qint64 maximumBytes, void (UpdateWidget::*handler)(),
             bool progress = false);
  void FinishCheck();
  void CompareRelease();
  void ShowVerdict(int result);
  void ShowNoChangelog();
  void ShowErrorBoxLater(const QString& text, bool afterwardsIgnore, bool onlyWhenShown);
  void ConnectUpdateButton(void (UpdateWidget::*slot)());
  void FetchInstaller();
  bool SaveDownload(const std::string& path);
  bool VerifyChecksum();
  void Verified();
  void HandOverPackage();
  std::string InstallerPath() const;
  void ShowChangelog();
  bool PageShown() const;

  UpdateState state_ = UpdateState::Idle;
  QString productVersion_;
  QString repositoryUrl_;
  QString checkUrl_;
  QString ignoredReleaseVersion_;
  std::string tempFolder_;
  QString releaseName_, releaseVersion_, releaseArch_;
  QString installerUrl_, sha256Url_;
  QString packageDigest_;
  QString changelogHtml_;
  bool updateReady_ = false;
  int fetches_ = 0;

  QLabel* logoLabel_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QTextEdit* changelogView_ = nullptr;
  QWidget* textBlock_ = nullptr;
  SpinnerWidget* pageSpinner_ = nullptr;
  QWidget* progressRow_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  ProgressBarWidget* progressBar_ = nullptr;
  SpinnerWidget* progressSpinner_ = nullptr;
  PushButton* cancelButton_ = nullptr;
  PushButton* updateButton_ = nullptr;
  LinkWidget* backLink_ = nullptr;
  ExcludedFromCaptureQMessageBox* errorBox_ = nullptr;
  ExcludedFromCaptureQMessageBox* confirmBox_ = nullptr;
  FileDownloader* downloader_ = nullptr;
  QTimer* periodicTimer_ = nullptr;
  QTimer* firstCheckTimer_ = nullptr;
};
