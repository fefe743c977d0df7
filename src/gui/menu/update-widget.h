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

  // Test seam: the first-check delay and the period of the timed checks.
  void SetCheckIntervalsForTest(int firstCheckMs, int periodicMs);

 signals:
  void SuccessSignal();
  void ErrorSignal();
  void OutIgnoreReleaseVersionSignal(const QString& release_version);
  void OutNotificationUpdateSignal();
  void Back();
  void NewUpdateAvailable();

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
  void SetState(UpdateState next);
  void ShowChangelog();

  UpdateState state_ = UpdateState::Idle;
  QString repositoryUrl_;
  QString ignoredReleaseVersion_;
  bool updateReady_ = false;

  FileDownloader* downloader_ = nullptr;
  QTimer* periodicTimer_ = nullptr;
  QTimer* firstCheckTimer_ = nullptr;
};
