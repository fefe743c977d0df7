/*
 * Builds the update page and starts its checks, from a timer or from the page being opened. Both
 * ways lead to VerifyNewVersion(), which drops the running download, returns the state to Idle and
 * emits SuccessSignal. The steps are chained by signals: SuccessSignal runs UpdateStateNext() and
 * ErrorSignal runs Error(), with state_ telling them where the check stands. SetUpdateUrl()
 * supplies the repository address and starts both timers, so it has to come before the first
 * check. The changelog is kept as HTML beside the view, which lets a theme change draw it again in
 * new colours.
 */
#include "gui/menu/update-widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"
#include "common/foundation/system-utils.h"
#include "gui/menu/changelog.h"
#include "gui/menu/file-downloader.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/form-controls.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/toolkit/utils.h"

namespace {

constexpr int kFirstCheckMs = 5000;
// Two hours, or 7200000 ms, which fits the int that QTimer takes.
constexpr int kPeriodicMs = 2 * 60 * 60 * 1000;
constexpr Qt::WindowFlags kBoxFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;

QLabel* Label(int pixelSize, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(FontManager::RegularFont(pixelSize));
  return label;
}

}  // namespace

// BuildLayout() comes first because the connections and ApplyTheme() use the widgets it creates.
// The timers are only configured here; SetUpdateUrl() starts them.
UpdateWidget::UpdateWidget(QWidget* parent)
    : ThemedWidget(parent),
      productVersion_(QString::fromLatin1(kClientVersion)),
      downloader_(new FileDownloader(this)),
      periodicTimer_(new QTimer(this)),
      firstCheckTimer_(new QTimer(this)) {
  VLOG(kLogVerbose) << "UpdateWidget: create";
  BuildLayout();
  // Neither message box has a parent, so Qt's object tree does not delete them; the destructor
  // does.
  errorBox_ = new ExcludedFromCaptureQMessageBox(QMessageBox::Warning, tr("Update error"), {},
                                                 QMessageBox::NoButton, nullptr, kBoxFlags);
  errorBox_->setObjectName("updateErrorBox");
  confirmBox_ = new ExcludedFromCaptureQMessageBox(
      QMessageBox::Question, tr("Velnor update"),
      tr("Velnor has to be closed before starting the update.\nAfter the update, Velnor will be "
         "automatically restarted.\nDo you want to continue?"),
      QMessageBox::Ok | QMessageBox::Cancel, nullptr, kBoxFlags);
  confirmBox_->setObjectName("updateConfirmBox");
  confirmBox_->setWindowIcon(QIcon(QStringLiteral(":/icons/logo")));
  confirmBox_->button(QMessageBox::Ok)->setText(tr("Continue"));
  confirmBox_->setDefaultButton(QMessageBox::Ok);

  periodicTimer_->setInterval(kPeriodicMs);
  firstCheckTimer_->setSingleShot(true);
  firstCheckTimer_->setInterval(kFirstCheckMs);
  connect(periodicTimer_, &QTimer::timeout, this, &UpdateWidget::VerifyNewVersion);
  connect(firstCheckTimer_, &QTimer::timeout, this, &UpdateWidget::VerifyNewVersion);
  connect(backLink_, &LinkWidget::Clicked, this, &UpdateWidget::ResetAndBack);
  connect(cancelButton_, &QPushButton::clicked, this, &UpdateWidget::CancelDownload);
  // Sender and receiver are the same object, so these connections are direct: emitting either
  // signal runs its slot before the emit returns. Code after an emit therefore sees the state the
  // next step left behind.
  connect(this, &UpdateWidget::SuccessSignal, this, &UpdateWidget::UpdateStateNext);
  connect(this, &UpdateWidget::ErrorSignal, this, &UpdateWidget::Error);
  ApplyTheme();
}

UpdateWidget::~UpdateWidget() {
  VLOG(kLogVerbose) << "UpdateWidget: destroy";
  delete confirmBox_;
  delete errorBox_;
}

void UpdateWidget::BuildLayout() {
  backLink_ = new LinkWidget(this);
  backLink_->SetBackLink(tr("Back"));
  backLink_->setFont(FontManager::RegularFont(15));
  updateButton_ = new PushButton(tr("Update"), PushButton::Accent, this);
  updateButton_->setObjectName("updateButton");
  updateButton_->setMinimumWidth(updateButton_->sizeHint().width() + 40);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(0);
  header->addWidget(backLink_, 0, Qt::AlignLeft | Qt::AlignTop);
  header->addStretch(1);
  header->addWidget(updateButton_, 0, Qt::AlignRight | Qt::AlignTop);

  logoLabel_ = new QLabel(this);
  title_ = Label(17, this);
  title_->setObjectName("updateTitle");
  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->addWidget(logoLabel_);
  titleRow->addSpacing(17);
  titleRow->addWidget(title_, 1, Qt::AlignLeft);

  // The subtitle and the changelog are children of this block, so hiding it takes both off the
  // page in one call.
  textBlock_ = new QWidget(this);
  subtitle_ = Label(15, textBlock_);
  subtitle_->setObjectName("updateSubtitle");
  changelogView_ = new TextEdit(textBlock_);
  changelogView_->setObjectName("updateChangelog");
  changelogView_->setFont(FontManager::RegularFont(14));
  changelogView_->setReadOnly(true);
  changelogView_->document()->setDocumentMargin(10);
  // With this mode the width set below counts character columns, so lines break at 80 characters
  // however wide the view is.
  changelogView_->setLineWrapMode(QTextEdit::FixedColumnWidth);
  changelogView_->setLineWrapColumnOrWidth(80);
  auto* text = new QVBoxLayout(textBlock_);
  text->setContentsMargins(0, 0, 0, 0);
  text->setSpacing(0);
  text->setAlignment(Qt::AlignTop);
  text->addWidget(subtitle_, 0, Qt::AlignLeft);
  text->addSpacing(8);
  text->addWidget(changelogView_);

  pageSpinner_ = new SpinnerWidget(this);
  pageSpinner_->setFixedSize(40, 40);
  pageSpinner_->hide();

  // Label, bar, spinner and Cancel button share this parent, so one show() or hide() switches the
  // whole row.
  progressRow_ = new QWidget(this);
  progressRow_->setObjectName("updateProgressRow");
  progressLabel_ = Label(14, progressRow_);
  progressLabel_->setObjectName("updateProgressLabel");
  progressBar_ = new ProgressBarWidget(progressRow_);
  progressBar_->setFixedHeight(6);
  progressBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  progressSpinner_ = new SpinnerWidget(progressRow_);
  progressSpinner_->setFixedSize(24, 24);
  progressSpinner_->hide();
  cancelButton_ = new PushButton(tr("Cancel"), PushButton::Neutral, progressRow_);
  cancelButton_->setObjectName("updateCancelButton");
  auto* progress = new QHBoxLayout(progressRow_);
  progress->setContentsMargins(0, 0, 0, 0);
  progress->setSpacing(0);
  progress->addWidget(progressLabel_);
  progress->addSpacing(8);
  progress->addWidget(progressBar_, 1);
  progress->addWidget(progressSpinner_);
  progress->addSpacing(8);
  progress->addWidget(cancelButton_, 0, Qt::AlignRight);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  column->addLayout(header);
  column->addSpacing(42);
  column->addLayout(titleRow);
  column->addSpacing(8);
  column->addWidget(textBlock_);
  // The stretch of 1 gives the spinner the spare height and centres it there. While it is hidden,
  // the layout leaves it out.
  column->addWidget(pageSpinner_, 1, Qt::AlignCenter);
  column->addSpacing(10);
  column->addWidget(progressRow_);
}

void UpdateWidget::SetUpdateUrl(const QString& url) {
  // Returns before the address is touched, so a repository address set earlier stays as it was.
  if (url == QLatin1String("on-premises")) {
    firstCheckTimer_->stop();
    periodicTimer_->stop();
    return;
  }
  // Built anew from `url` at each call, so repeated calls don't pile up path parts. If kClientArch
  // were "x64", both "updates" and "updates/" would end as "updates/linux_x64/latest_version/".
  repositoryUrl_ = url;
  if (!repositoryUrl_.endsWith('/')) repositoryUrl_ += '/';
  repositoryUrl_ += QStringLiteral("linux_") + QString::fromLatin1(kClientArch) +
                    QStringLiteral("/latest_version/");
  tempFolder_ = GetTempFolder();
  if (tempFolder_.empty()) VLOG(kLogError) << "Temporary directory: failed.";
  // start() on a running timer begins its interval again, so a new address also restarts the wait
  // for the first check.
  firstCheckTimer_->start();
  periodicTimer_->start();
}

void UpdateWidget::NotifyUpdateAvailable() {
  updateReady_ = true;
}

void UpdateWidget::SetCheckIntervalsForTest(int firstCheckMs, int periodicMs) {
  firstCheckTimer_->setInterval(firstCheckMs);
  periodicTimer_->setInterval(periodicMs);
}

void UpdateWidget::SetStallMsForTest(int ms) {
  downloader_->SetStallMsForTest(ms);
}

void UpdateWidget::Initialize() {
  VLOG(kLogInfo) << "UpdateWidget: initialization of update dialog with state "
                 << static_cast<int>(state_);
  // Only the three resting states let a new check begin. In the others VerifyNewVersion() would
  // abort the download that is under way.
  if (state_ != UpdateState::Idle && state_ != UpdateState::ReleaseAvailable &&
      state_ != UpdateState::HandOver) {
    return;  // a check or a download runs: left alone
  }
  // A timed check firing while the page is open would clear what the user is reading.
  // ResetAndBack() starts the periodic timer again when the user leaves.
  periodicTimer_->stop();
  firstCheckTimer_->stop();
  tempFolder_ = GetTempFolder();
  if (tempFolder_.empty()) VLOG(kLogError) << "UpdateWidget:  can't get temporary directory";
  pageSpinner_->show();
  pageSpinner_->Start();
  textBlock_->hide();
  progressRow_->hide();
  title_->setText(tr("Looking for any new update..."));
  subtitle_->clear();
  changelogView_->clear();
  // Stays disabled during the check, so a click can't act on the release found by the previous
  // one.
  updateButton_->setEnabled(false);
  VerifyNewVersion();
}

// Leaves the page, from the back link or a declined install question. The periodic timer starts a
// full interval from now, but only in a resting state; with a step still running it is left alone.
// Back is emitted either way.
void UpdateWidget::ResetAndBack() {
  if (state_ == UpdateState::Idle || state_ == UpdateState::ReleaseAvailable ||
      state_ == UpdateState::HandOver) {
    VLOG(kLogVerbose) << "UpdateWidget: Reset update timer";
    periodicTimer_->start();
  }
  emit Back();
}

// Starts a check from the beginning, whatever was going on before. Both timers and Initialize()
// call it.
void UpdateWidget::VerifyNewVersion() {
  changelogView_->clear();
  changelogHtml_.clear();
  // The disconnect comes before the abort, so that nothing the downloader emits while stopping
  // reaches a handler of the old step and moves the new check along.
  downloader_->disconnect(this);
  downloader_->Abort();
  progressRow_->hide();
  // When the page is opened before the first check was due, that check is no longer needed and
  // would only interrupt this one.
  if (firstCheckTimer_->isActive()) firstCheckTimer_->stop();
  SetState(UpdateState::Idle);
  emit SuccessSignal();
  // Reached after the first step has been started by the signal. For a snapshot version the
  // periodic timer stops here, while the check just begun goes on.
  if (changelog::IsSnapshotVersion(productVersion_)) periodicTimer_->stop();
}

int UpdateWidget::CompareVersion(const QString& first, const QString& second) {
  return changelog::CompareVersion(first, second);
}

// Looks at the built-in version, not at productVersion_, so SetProductVersionForTest() has no
// effect on the answer.
bool UpdateWidget::IsSnapshotBuild() {
  return changelog::IsSnapshotVersion(QString::fromLatin1(kClientVersion));
}

void UpdateWidget::ShowChangelog() {
  // Without a stored changelog the view is left alone, so a theme change doesn't wipe a text put
  // there by other means.
  if (changelogHtml_.isEmpty()) return;
  const ColorManager* colors = ColorManager::Instance();
  // append() adds to what is there, so without this each theme change would show the changelog
  // once more. The colours are applied to the stored HTML at each call, and changelogHtml_ itself
  // stays unchanged.
  changelogView_->clear();
  changelogView_->append(changelog::Recoloured(changelogHtml_, colors->Color(TextSecondary),
                                               colors->Color(TextPrimary)));
  changelogView_->moveCursor(QTextCursor::Start);
  changelogView_->verticalScrollBar()->setValue(0);
}

void UpdateWidget::ApplyTheme() {
  // Qt style sheets know no @ names, so ResolveTokens() has to run before the sheet is set.
  setStyleSheet(ColorManager::Instance()->ResolveTokens(
      "UpdateWidget { background-color:@surface; }.QWidget { background-color:@surface; }"
      ".QLabel { background-color:transparent; color:@textPrimary; }"));
  logoLabel_->setPixmap(TintableIcon(QStringLiteral(":/velnor/v_shape"), QSize(16, 16))
                            .ToThemedIcon(Accent)
                            .pixmap(16, 16));
  // The changelog carries its colours in its HTML, so the style sheet alone would leave it in the
  // old ones.
  ShowChangelog();
}

void UpdateWidget::Show() {
  VLOG(kLogVerbose) << "UpdateWidget: show";
  Utils::CenterOnPrimaryScreen(this);
  raise();
  activateWindow();
  show();
  // Opens the changelog at its top, even if it was scrolled down when the page was last shown.
  changelogView_->moveCursor(QTextCursor::Start);
  changelogView_->verticalScrollBar()->setValue(0);
}

bool UpdateWidget::PageShown() const {
  // isVisible() also needs the parents to be shown: inside a hidden window the page counts as not
  // shown, and HandOverPackage() then uses a notification.
  return isVisible();
}
