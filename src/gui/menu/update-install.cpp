// The update page's second half: the installer's download, its SHA-256 check and its hand-over
// to velnor-updater, and the Update button afterwards.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>
#include <QLabel>

#include "common/foundation/folders.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/menu/file-downloader.h"
#include "gui/menu/installer-check.h"
#include "gui/menu/update-widget.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/push-button.h"

namespace {

// Writes the whole of `data`, as one write() may take only part of it. With 10 bytes and a first
// call that takes 4, the next starts at offset 4 and asks for the remaining 6. Empty data succeeds
// without a call to write().
bool WriteAll(int fd, const QByteArray& data) {
  qint64 written = 0;
  while (written < data.size()) {
    const ssize_t count = write(fd, data.constData() + written, size_t(data.size() - written));
    // A signal that interrupts the call before it wrote a byte is no failure, so the same range is
    // tried again. This has to come before the check below, which gives up on negative counts.
    if (count < 0 && errno == EINTR) continue;
    // Zero counts as a failure too: it would leave `written` where it is and the loop might not
    // end.
    if (count <= 0) return false;
    written += count;
  }
  return true;
}

// Sends `message` to velnor-updater and reads its answer: true when it says "ok". `why` gets
// what went wrong otherwise, for the log.
bool UpdaterAccepts(const Json::Value& message, std::string* why) {
  Json::Value reply;
  const PipeRequestStatus sent = SendPipeRequest(kUpdaterPipe, message, &reply);
  if (sent != PipeRequestStatus::kOk) {
    *why = PipeRequestStatusText(sent);
    return false;
  }
  // The type is checked before the lookup because Json::Value takes a string key only on an object
  // or a null value. Anything but a status of "ok" is a refusal, including an object without a
  // status.
  if (reply.isObject() && reply["status"] == "ok") return true;
  *why = reply.isObject() && reply["error"].isString() ? reply["error"].asString()
                                                       : std::string("an unreadable answer");
  return false;
}

}  // namespace

std::string UpdateWidget::InstallerPath() const {
  // The folder ends with "/"; name, version and architecture passed the file-name pattern.
  return tempFolder_ + (releaseName_ + '-' + releaseVersion_ + '-' + releaseArch_ + ".exe")
                           .toStdString();
}

// Runs on a click while the button offers the download; once a package is handed over,
// ConnectUpdateButton() puts ExecPushButton() in its place. Disabling the button first keeps a
// second click from starting the same download again.
void UpdateWidget::InstallPushButton() {
  updateButton_->setEnabled(false);
  if (!SetState(UpdateState::FetchInstaller)) return;
  emit SuccessSignal();
}

void UpdateWidget::FetchInstaller() {
  if (installerUrl_.isEmpty()) {
    VLOG(kLogError) << "Update dialog URL is empty.";
    return;
  }
  progressRow_->show();
  progressLabel_->clear();
  progressBar_->SetProgress(0, 0);
  // The last argument asks for progress reports, which DownloadProgress() shows.
  // DownloadSetupExe() takes over once the data has arrived.
  Fetch(installerUrl_, FileDownloader::kDefaultMaximumBytes, &UpdateWidget::DownloadSetupExe,
        true);
}

void UpdateWidget::DownloadProgress(qint64 received, qint64 total) {
  // A total of zero or less gives 0% instead of a division by zero. The cast cuts off the
  // fraction: 1500000 of 4000000 bytes is 37.5 and shows as 37%.
  const int percent = total > 0 ? int(double(received) / double(total) * 100.0) : 0;
  progressLabel_->setText(QStringLiteral("Downloading %1%").arg(percent));
  progressBar_->SetProgress(percent, 100);
}

bool UpdateWidget::SaveDownload(const std::string& path) {
  // O_TRUNC keeps the tail of a longer earlier file from surviving behind the new data. O_NOFOLLOW
  // makes open() fail when the last part of the path is a symbolic link. The mode 0600 applies
  // only when the file is created; an existing one keeps its permissions.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, downloader_->DownloadedData());
  // close() stands on the left of && so that the descriptor is released even after a failed write;
  // it can also report a late write error. The :: is needed because QWidget has a close() of its
  // own.
  return ::close(fd) == 0 && written;
}

void UpdateWidget::DownloadSetupExe() {
  // Looked at again now: the folder must still be the user's own.
  tempFolder_ = GetTempFolder();
  if (tempFolder_.empty()) {
    VLOG(kLogError) << "Update dialog: Temporary directory is empty.";
    SetState(UpdateState::FetchInstaller);
    emit ErrorSignal();
    return;
  }
  if (!SaveDownload(InstallerPath())) {
    VLOG(kLogError) << "Update dialog: error while saving file: " << InstallerPath();
    // On an error the state names the step that failed, so it goes back to the installer's fetch
    // before ErrorSignal runs Error().
    SetState(UpdateState::FetchInstaller);
    emit ErrorSignal();
    return;
  }
  // The state has to be set before the signal: SuccessSignal leads to UpdateStateNext(), and the
  // state names the step to carry out next.
  SetState(UpdateState::FetchSha256);
  emit SuccessSignal();
}

void UpdateWidget::DownloadSetupSha256() {
  // The checksum is saved beside the installer under the same name plus ".sha256", the pair of
  // paths VerifyChecksum() reads.
  if (!SaveDownload(InstallerPath() + ".sha256")) {
    VLOG(kLogError) << "Update dialog: error while saving file: " << InstallerPath() << ".sha256";
    SetState(UpdateState::ChecksumMismatch);
    emit ErrorSignal();
    return;
  }
  SetState(UpdateState::VerifySha256);
  emit SuccessSignal();
}

// Works on the two saved files, so both downloads must be on disk by now. The digest left in
// packageDigest_ is the one HandOverPackage() sends along.
bool UpdateWidget::VerifyChecksum() {
  return InstallerMatchesSha256File(InstallerPath(), InstallerPath() + ".sha256", &packageDigest_);
}

void UpdateWidget::Verified() {
  SetState(UpdateState::HandOver);
  updateReady_ = true;
  emit NewUpdateAvailable();
  progressRow_->hide();
  emit SuccessSignal();
}

// Offers the verified package to velnor-updater and, once it is accepted, turns the Update button
// into the one that installs. After a refusal the button keeps its earlier slot and no
// notification appears.
void UpdateWidget::HandOverPackage() {
  IgnoreUpdateReleaseVersion();
  Json::Value message;
  message["type"] = "new_install_package";
  message["package_full_path"] = InstallerPath();
  message["package_target_version"] = releaseVersion_.toStdString();
  message["package_sha256"] = packageDigest_.toStdString();
  // Only a package velnor-updater has taken is ready for the next run.
  std::string why;
  if (!UpdaterAccepts(message, &why)) {
    VLOG(kLogError) << "Error at specifying update package: " << why;
    emit ErrorSignal();
    return;
  }
  ConnectUpdateButton(&UpdateWidget::ExecPushButton);
  updateButton_->show();
  updateButton_->setEnabled(true);
  // Someone looking at the page sees the button come alive; the notification is for when the page
  // is not visible.
  if (!PageShown()) {
    VLOG(kLogInfo) << "UpdateWidget: update ready, show notification";
    NotificationManager::Instance()->ShowMessage(
        tr("An update for Velnor is ready and will be installed for the next run.\nClick here to "
           "install the update now."),
        [this] { AcceptUpdateReleaseVersion(); }, false);
  }
}

void UpdateWidget::ConnectUpdateButton(void (UpdateWidget::*slot)()) {
  // Drops the button's earlier connections to this widget first. Otherwise the slots would add up
  // and one click would both download and install.
  updateButton_->disconnect(this);
  connect(updateButton_, &QPushButton::clicked, this, slot);
}

void UpdateWidget::ExecPushButton() {
  // exec() below runs its own event loop, so this slot can be entered again while the question is
  // open; the second call ends here.
  if (confirmBox_->isVisible()) return;
  // Cancel and closing the box both end here. Nothing has been sent to velnor-updater at this
  // point, so the package it took stays as it was.
  if (confirmBox_->exec() != QMessageBox::Ok) {
    ResetAndBack();
    return;
  }
  Json::Value message;
  message["type"] = "start_update_install";
  std::string why;
  if (!UpdaterAccepts(message, &why)) {
    VLOG(kLogError) << "UpdateWidget: velnor-updater did not start the installer: " << why;
    // The updater drops a package it could not start: this button has nothing left to do.
    updateButton_->disconnect(this);
    updateButton_->setEnabled(false);
    emit ErrorSignal();
    return;
  }
  // The installer runs; Velnor closes, as the question said, and the installer restarts it.
  VLOG(kLogInfo) << "UpdateWidget: the installer runs, closing velnor";
  // From here the page only waits for the program to close: with the button and the back link
  // disabled, neither can start another action or leave the page.
  updateButton_->setEnabled(false);
  backLink_->setEnabled(false);
  textBlock_->hide();
  progressRow_->hide();
  title_->setText(tr("Installing the update..."));
  pageSpinner_->show();
  pageSpinner_->Start();
  emit InstallerStartedSignal();
}

void UpdateWidget::CancelDownload() {
  downloader_->Abort();
  progressRow_->hide();
  if (state_ != UpdateState::FetchInstaller) return;
  // ReleaseAvailable is one of the resting states, so Initialize() may start a new check again and
  // ResetAndBack() restarts the periodic timer.
  SetState(UpdateState::ReleaseAvailable);
  // Update downloads again.
  ConnectUpdateButton(&UpdateWidget::InstallPushButton);
  updateButton_->setEnabled(true);
}
