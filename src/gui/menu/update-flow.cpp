// The update page's check: the state machine's steps from the repository address to the
// verdict, the failures of those steps and the ignored release version.
#include <QFile>
#include <QLabel>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include "common/foundation/json-checked.h"
#include "gui/menu/release-manifest.h"
#include "common/foundation/log-message.h"
#include "gui/menu/changelog.h"
#include "gui/menu/file-downloader.h"
#include "gui/menu/update-widget.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/push-button.h"

namespace {

// The manifest and the changelog are small; an installer may be large.
constexpr qint64 kDocumentMaximumBytes = 1 << 20;

// Which state may follow which; Idle may always follow, a state may repeat itself.
bool Allowed(UpdateState from, UpdateState to) {
  using S = UpdateState;
  // Repeating a state lets a failed step name itself again before it emits ErrorSignal.
  if (to == S::Idle || to == from) return true;
  switch (from) {
    case S::Idle: return to == S::FetchRelease;
    case S::FetchRelease: return to == S::CompareRelease;
    // The direct way to FetchSha256 is for an installer already on disk, which needs no download.
    case S::CompareRelease: return to == S::FetchChangelog || to == S::FetchSha256;
    case S::FetchChangelog: return to == S::ReleaseAvailable;
    case S::ReleaseAvailable: return to == S::FetchInstaller;
    case S::FetchInstaller: return to == S::FetchSha256 || to == S::ReleaseAvailable;
    // ChecksumMismatch follows directly when the release names no SHA-256 address.
    case S::FetchSha256: return to == S::VerifySha256 || to == S::ChecksumMismatch;
    // HandOver can be entered from no other state, so the checksum step always comes before it.
    case S::VerifySha256: return to == S::HandOver || to == S::ChecksumMismatch;
    // A state without a case, such as HandOver or ChecksumMismatch, can only repeat or return to
    // Idle.
    default: return false;
  }
}

}  // namespace

// A refused change does not keep the old state: asking for HandOver during FetchRelease logs an
// error and leaves the machine in Idle, from where a new check can start.
bool UpdateWidget::SetState(UpdateState next) {
  if (!Allowed(state_, next)) {
    VLOG(kLogError) << "UpdateWidget: refused state change from " << static_cast<int>(state_)
                    << " to " << static_cast<int>(next);
    state_ = UpdateState::Idle;
    return false;
  }
  state_ = next;
  return true;
}

// Does the work of the current state, one step per call. state_ has to be right before
// SuccessSignal or ErrorSignal goes out, because this method and Error both choose what to do by
// it.
void UpdateWidget::UpdateStateNext() {
  VLOG(kLogInfo) << "UpdateWidget: update state next to state " << static_cast<int>(state_);
  switch (state_) {
    case UpdateState::Idle:
      if (repositoryUrl_.isEmpty()) {
        VLOG(kLogError) << "Update dialog: update url empty.";
        emit ErrorSignal();
        return;
      }
      // The final slash matters for the changelog address too: from "/a/b/c/",
      // "../../changelog.json" resolves to "/a/changelog.json", but from "/a/b/c" it would become
      // "/changelog.json".
      checkUrl_ = repositoryUrl_.endsWith('/') ? repositoryUrl_ : repositoryUrl_ + '/';
      SetState(UpdateState::FetchRelease);
      emit SuccessSignal();
      return;
    case UpdateState::FetchRelease:
      Fetch(checkUrl_ + "release.json", kDocumentMaximumBytes, &UpdateWidget::DownloadReleaseJson);
      return;
    case UpdateState::FetchChangelog:
      // Two folder levels above the release folder, the dot segments resolved here.
      Fetch(QUrl(checkUrl_).resolved(QUrl(QStringLiteral("../../changelog.json"))).toString(),
            kDocumentMaximumBytes,
            &UpdateWidget::DownloadChangelogJson);
      return;
    case UpdateState::CompareRelease:
      CompareRelease();
      return;
    case UpdateState::ReleaseAvailable:
      // With updateReady_ set the state waits here; otherwise the install step starts without a
      // click.
      if (!updateReady_) InstallPushButton();
      return;
    case UpdateState::FetchInstaller:
      FetchInstaller();
      return;
    case UpdateState::FetchSha256:
      if (sha256Url_.isEmpty()) {
        // Only a SHA-256 match hands an installer over: an MD5 file is never fetched.
        VLOG(kLogError) << "Update dialog: no SHA-256 file for the installer.";
        // Set before the signal, so that Error reports a checksum error.
        SetState(UpdateState::ChecksumMismatch);
        emit ErrorSignal();
        return;
      }
      Fetch(sha256Url_, kDocumentMaximumBytes, &UpdateWidget::DownloadSetupSha256);
      return;
    case UpdateState::VerifySha256:
      if (VerifyChecksum()) {
        Verified();
      } else {
        SetState(UpdateState::ChecksumMismatch);
        emit ErrorSignal();
      }
      return;
    case UpdateState::HandOver:
      HandOverPackage();
      return;
    default:
      return;
  }
}

void UpdateWidget::Fetch(const QString& url, qint64 maximumBytes, void (UpdateWidget::*handler)(),
                         bool progress) {
  // All steps share one downloader. Without this the previous step's handler would also run when
  // this transfer ends.
  downloader_->disconnect(this);
  downloader_->SetMaximumBytes(maximumBytes);
  // Connected before SetUrl, which can already report an error.
  connect(downloader_, &FileDownloader::DownloadedSignal, this, handler);
  connect(downloader_, &FileDownloader::ErrorSignal, this, &UpdateWidget::Error);
  if (progress) {
    connect(downloader_, &FileDownloader::DownloadProgressSignal, this,
            &UpdateWidget::DownloadProgress);
  }
  // A refused address fails the step at once; its failure may already have started another.
  const int fetch = ++fetches_;
  downloader_->SetUrl(url);
  // If fetches_ goes from 4 to 5 here and the failure starts another Fetch, it is 6 on return; 5
  // no longer matches, and the downloader is left to the newer transfer.
  if (fetch != fetches_ || !downloader_->HasUsableUrl()) return;
  downloader_->Download();
}

void UpdateWidget::DownloadReleaseJson() {
  const QByteArray body = downloader_->DownloadedData();
  ReleaseManifest manifest;
  std::string failure;
  if (!ParseReleaseManifest(std::string_view(body.constData(), size_t(body.size())), &manifest,
                            &failure)) {
    VLOG(kLogError) << failure;
    // Keeps the failed step as the current state, from which Error picks its text on release
    // information.
    SetState(UpdateState::FetchRelease);
    emit ErrorSignal();
    return;
  }
  // Copied once the whole manifest has passed, so a bad body leaves the values of the earlier
  // release in place.
  releaseName_ = manifest.name;
  releaseVersion_ = manifest.version;
  releaseArch_ = manifest.arch;
  installerUrl_ = manifest.installerUrl;
  sha256Url_ = manifest.sha256Url;
  SetState(UpdateState::CompareRelease);
  emit SuccessSignal();
}

// CompareVersion answers 0 when the versions cannot be compared, 1 for a newer release, 2 for
// equal versions; another value means the local version is newer. On 0 the state stays
// CompareRelease, which Error turns into its version number message.
void UpdateWidget::CompareRelease() {
  const int result = CompareVersion(productVersion_, releaseVersion_);
  if (result == 0) {
    VLOG(kLogError) << "Update dialog: version comparaison error.";
    emit ErrorSignal();
    return;
  }
  if (result != 1) {
    updateButton_->setEnabled(false);
    // With no newer release a hidden page ends its check silently, while a visible one goes on to
    // the changelog and the verdict.
    SetState(PageShown() ? UpdateState::FetchChangelog : UpdateState::Idle);
    if (PageShown()) emit SuccessSignal();
    return;
  }
  if (!updateReady_) {
    QFile earlier(QString::fromStdString(InstallerPath()));
    // Opening the file just tests that it is there and readable; its content is checked by the
    // steps that follow.
    if (!tempFolder_.empty() && earlier.open(QIODevice::ReadOnly)) {
      // An installer left by an earlier download is checked again, not downloaded.
      SetState(UpdateState::FetchSha256);
      emit SuccessSignal();
      return;
    }
    NotificationManager::Instance()->ShowMessage(tr("An update for Velnor is being downloaded."),
                                                 {}, false);
    // From here the changelog step and the verdict lead to ReleaseAvailable, where the unset
    // updateReady_ starts the install step by itself.
    SetState(UpdateState::FetchChangelog);
    emit SuccessSignal();
    return;
  }
  if (!PageShown()) {
    // Each version is announced once: after a notice for 2.4.0 the call below stores 2.4.0 as
    // ignored, so the next check stays quiet until, say, 2.5.0 appears.
    if (releaseVersion_ != ignoredReleaseVersion_) {
      VLOG(kLogInfo) << "UpdateWidget: New update, show notifiation";
      NotificationManager::Instance()->ShowMessage(
          tr("An update for Velnor is available.\nClick here to start updating."),
          [this] { AcceptUpdateReleaseVersion(); }, false);
    }
    // Also sets the state to Idle, which ends this check.
    InIgnoreReleaseVersion(releaseVersion_);
    return;
  }
  updateButton_->setEnabled(true);
  SetState(UpdateState::FetchChangelog);
  emit SuccessSignal();
}

void UpdateWidget::DownloadChangelogJson() {
  Json::Value root;
  const QByteArray body = downloader_->DownloadedData();
  QString html;
  if (!ParseJsonText(std::string_view(body.constData(), size_t(body.size())), &root) ||
      !changelog::BuildHtml(root, &html)) {
    // Error has a branch for this state that goes on to the verdict instead of ending the check.
    SetState(UpdateState::FetchChangelog);
    emit ErrorSignal();  // shows "No changelog available." and still the verdict
    return;
  }
  changelogHtml_ = html;
  FinishCheck();
}

// Reached with a changelog and, through Error, without one. The versions are compared again
// because CompareRelease keeps no result; a failure here ends the check without a box.
void UpdateWidget::FinishCheck() {
  const int result = CompareVersion(productVersion_, releaseVersion_);
  if (result == 0) {
    VLOG(kLogError) << "Update dialog: version comparison error";
    SetState(UpdateState::Idle);
    return;
  }
  ShowVerdict(result);
}

void UpdateWidget::ShowVerdict(int result) {
  const QString product = productVersion_;
  const bool snapshot = changelog::IsSnapshotVersion(productVersion_);
  VLOG(kLogInfo) << "UpdateWidget: release " << releaseVersion_.toStdString() << " against "
                 << product.toStdString() << ", verdict " << result;
  // Tested before the result, so a snapshot build gets this text even when a newer release exists.
  if (snapshot) {
    title_->setText(tr("You can't update!"));
    subtitle_->setText(tr("You're on version %1.").arg(product));
  } else if (result == 1) {
    title_->setText(tr("New update available"));
    subtitle_->setText(tr("You're on version %1").arg(product));
  } else if (result == 2) {
    title_->setText(tr("Velnor is up to date!"));
    subtitle_->setText(tr("You're on version %1.").arg(product));
  } else {
    title_->setText(tr("The local version is newer than the remote version."));
    // The release version comes from the server and is escaped, as a label may read its text as
    // HTML. Passing both values in one arg call keeps a "%2" inside the first from being replaced.
    subtitle_->setText(tr("The available version is %1. You're on %2.")
                           .arg(releaseVersion_.toHtmlEscaped(), product));
  }
  // With no changelog the view keeps what ShowNoChangelog may have written.
  if (!changelogHtml_.isEmpty()) ShowChangelog();
  pageSpinner_->Stop();
  pageSpinner_->hide();
  textBlock_->show();
  // A SNAPSHOT build stops after its verdict: it never installs a release.
  if (result == 1 && !snapshot) {
    SetState(UpdateState::ReleaseAvailable);
    emit SuccessSignal();
  } else {
    SetState(UpdateState::Idle);
  }
}

void UpdateWidget::ShowNoChangelog() {
  changelogView_->clear();
  changelogView_->append(tr("No changelog available."));
}

void UpdateWidget::Error() {
  VLOG(kLogVerbose) << "UpdateWidget: error";
  // Taken first, because the calls below can change state_.
  const UpdateState failed = state_;
  // While the box is open its text must not change under the reader, so a further failure shows no
  // message of its own.
  const bool boxFree = !errorBox_->isVisible();
  switch (failed) {
    case UpdateState::Idle:
    case UpdateState::FetchRelease:
    case UpdateState::CompareRelease:
      // Whether the page is shown is looked at when the box would come: the menu opens the page
      // right after starting its check, which may fail at once.
      if (boxFree) {
        subtitle_->setText(tr("You're on version %1.").arg(productVersion_));
        ShowNoChangelog();
        ShowErrorBoxLater(failed == UpdateState::CompareRelease
                              ? tr("Version number error.")
                              : tr("Error while retrieving release information."),
                          true, true);
      }
      break;
    case UpdateState::FetchChangelog:
      // A missing changelog does not stop the check: the verdict follows all the same.
      changelogHtml_.clear();
      if (PageShown()) ShowNoChangelog();
      FinishCheck();
      // Returns instead of breaking: the reset to Idle at the end would undo the ReleaseAvailable
      // that the verdict may just have set.
      return;
    case UpdateState::FetchInstaller:
      progressRow_->hide();
      // Unlike the release errors above, an installer error shows its box even when the page is
      // hidden.
      if (boxFree) ShowErrorBoxLater(tr("Error while downloading installer."), true, false);
      break;
    case UpdateState::ChecksumMismatch:
      if (boxFree) ShowErrorBoxLater(tr("Checksum error."), true, false);
      break;
    case UpdateState::HandOver:
      if (boxFree) ShowErrorBoxLater(tr("Error while launching the installer."), true, false);
      break;
    default:
      break;
  }
  // Done at once, before the delayed box appears, so a new check does not have to wait for the
  // user to close it.
  SetState(UpdateState::Idle);
}

void UpdateWidget::ShowErrorBoxLater(const QString& text, bool afterwardsIgnore,
                                     bool onlyWhenShown) {
  // The text is set now but shown later. If two errors come before the event loop runs, the first
  // timer shows the second text, and the second timer finds the box visible and leaves.
  errorBox_->setText(text);
  errorBox_->setStandardButtons(QMessageBox::Close);
  // Shown once the chain of steps has returned to the event loop, never inside a transfer's
  // signal.
  QTimer::singleShot(0, this, [this, afterwardsIgnore, onlyWhenShown] {
    if (errorBox_->isVisible() || (onlyWhenShown && !PageShown())) return;
    errorBox_->exec();
    // exec returns when the box is closed; from then on the version counts as ignored and is not
    // announced again.
    if (afterwardsIgnore) IgnoreUpdateReleaseVersion();
  });
}

// Takes a version from outside, or from CompareRelease, without emitting it again. Any check under
// way falls back to Idle.
void UpdateWidget::InIgnoreReleaseVersion(const QString& version) {
  ignoredReleaseVersion_ = version;
  SetState(UpdateState::Idle);
}

// The opposite direction: the page's own decision is stored and reported to the outside, and the
// state is left alone.
void UpdateWidget::IgnoreUpdateReleaseVersion() {
  ignoredReleaseVersion_ = releaseVersion_;
  emit OutIgnoreReleaseVersionSignal(releaseVersion_);
}

void UpdateWidget::AcceptUpdateReleaseVersion() {
  VLOG(kLogInfo) << "UpdateWidget: Notification clicked";
  // A check can only begin from Idle, so the state is reset before the main window hears of the
  // click.
  SetState(UpdateState::Idle);
  emit OutNotificationUpdateSignal();
}
