#include "gui/menu/update-widget.h"

#include <QTimer>

#include "common/foundation/log-message.h"

UpdateWidget::UpdateWidget(QWidget* parent)
    : ThemedWidget(parent), periodicTimer_(new QTimer(this)), firstCheckTimer_(new QTimer(this)) {
  VLOG(kLogVerbose) << "UpdateWidget: create";
  ApplyTheme();
}

UpdateWidget::~UpdateWidget() {
  VLOG(kLogVerbose) << "UpdateWidget: destroy";
}

void UpdateWidget::Initialize() {}
void UpdateWidget::SetUpdateUrl(const QString&) {}
void UpdateWidget::NotifyUpdateAvailable() { updateReady_ = true; }
int UpdateWidget::CompareVersion(const QString&, const QString&) { return 0; }
bool UpdateWidget::IsSnapshotBuild() { return false; }
void UpdateWidget::SetCheckIntervalsForTest(int, int) {}
void UpdateWidget::Show() { show(); }
void UpdateWidget::InIgnoreReleaseVersion(const QString& version) {
  ignoredReleaseVersion_ = version;
  state_ = UpdateState::Idle;
}
void UpdateWidget::ApplyTheme() {}
void UpdateWidget::IgnoreUpdateReleaseVersion() {}
void UpdateWidget::AcceptUpdateReleaseVersion() {}
void UpdateWidget::VerifyNewVersion() {}
void UpdateWidget::UpdateStateNext() {}
void UpdateWidget::Error() {}
void UpdateWidget::DownloadReleaseJson() {}
void UpdateWidget::DownloadChangelogJson() {}
void UpdateWidget::InstallPushButton() {}
void UpdateWidget::ExecPushButton() {}
void UpdateWidget::DownloadSetupExe() {}
void UpdateWidget::DownloadProgress(qint64, qint64) {}
void UpdateWidget::DownloadSetupSha256() {}
void UpdateWidget::CancelDownload() {}
void UpdateWidget::ResetAndBack() { emit Back(); }
void UpdateWidget::SetState(UpdateState next) { state_ = next; }
void UpdateWidget::ShowChangelog() {}
