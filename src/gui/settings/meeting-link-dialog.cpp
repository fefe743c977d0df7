/*
 * Builds a small non-modal window with a read-only link field, a copy button and a Close button,
 * meant to be filled and shown repeatedly. SetLink puts in the address and ShowOnTop brings the
 * window to the front. Copying goes through the field's own selection and starts a timer that
 * takes the "Copied!" notice away again. Hiding the window is turned into closing it in event().
 * The colours are set by ApplyTheme, which needs the widgets to exist and so runs last in the
 * constructor.
 */
#include "gui/settings/meeting-link-dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/toolkit/utils.h"

MeetingLinkDialog::MeetingLinkDialog(QWidget* parent) : ThemedDialog(parent) {
  VLOG(kLogVerbose) << "MeetingLinkDialog: create";
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowIcon(ResourceIcon(QStringLiteral(":/icons/logo")));
  setWindowTitle(tr("Instant meeting"));
  setFixedSize(550, 175);
  setModal(false);
  setContentsMargins(0, 0, 0, 0);

  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("final_widget"));
  text_ = new QLabel(tr("Share the instant meeting link with anyone, they can join using the "
                        "Velnor app or right from their web browser without any extra "
                        "download."),
                     content_);
  text_->setFont(FontManager::RegularFont(14));
  text_->setWordWrap(true);

  linkRow_ = new QWidget(content_);
  link_ = new QLineEdit(linkRow_);
  link_->setFont(FontManager::RegularFont(16));
  link_->setFixedHeight(32);
  link_->setAttribute(Qt::WA_MacShowFocusRect, false);
  link_->setCursor(Qt::IBeamCursor);
  link_->setReadOnly(true);

  copy_ = new PushButton(PushButton::Accent, linkRow_);
  copy_->setCheckable(true);
  copy_->SetButtonIcon(
      TintableIcon(QStringLiteral(":/calls/copy"), QSize(16, 16)).ToIcon(Qt::white));
  copy_->setIconSize(QSize(16, 16));
  copy_->setFixedSize(32, 32);
  copy_->setCursor(Qt::PointingHandCursor);
  copy_->setToolTip(tr("Copy url into clipboard"));
  connect(copy_, &QPushButton::clicked, this, &MeetingLinkDialog::CopyLinkIntoClipboard);

  auto* row = new QHBoxLayout(linkRow_);
  // Zero margins and spacing keep link_ at the row's origin, which CopyLinkIntoClipboard relies
  // on: it places the notice, a child of link_, by the button's position in linkRow_. The row is
  // 510 wide (550 less two margins of 20), so the button sits at 478 and a notice 60 wide goes to
  // 418.
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(link_);
  row->addWidget(copy_);
  linkRow_->setFixedHeight(32);

  noticeTimer_ = new QTimer(this);
  noticeTimer_->setSingleShot(true);
  noticeTimer_->setInterval(2000);
  // A child of the field and in no layout, so it floats over the link and moves nothing when it
  // appears.
  notice_ = new QLabel(tr("Copied!"), link_);
  notice_->setFont(FontManager::RegularFont(16));
  notice_->setFixedHeight(32);
  notice_->hide();
  connect(noticeTimer_, &QTimer::timeout, notice_, &QLabel::hide);

  close_ = new PushButton(tr("Close"), PushButton::Neutral, content_);
  // Push buttons in a QDialog are auto-default, so without this Enter could press Close.
  close_->setAutoDefault(false);
  connect(close_, &QPushButton::clicked, this, &MeetingLinkDialog::Close);

  auto* layout = new QVBoxLayout(content_);
  layout->setSpacing(20);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->addWidget(text_);
  layout->addWidget(linkRow_);
  layout->addWidget(close_, 0, Qt::AlignRight);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(content_);
  ApplyTheme();
}

MeetingLinkDialog::~MeetingLinkDialog() {
  VLOG(kLogVerbose) << "MeetingLinkDialog: destroy";
}

void MeetingLinkDialog::SetLink(const QString& link) {
  link_->setText(link);
  link_->setCursorPosition(0);  // the link's beginning is what shows
}

QString MeetingLinkDialog::Link() const {
  return link_->text();
}

QPushButton* MeetingLinkDialog::CopyButton() const {
  return copy_;
}

void MeetingLinkDialog::ShowOnTop() {
  // Placed before it is shown, so the window does not appear elsewhere and then jump. For a window
  // that is already open show() changes nothing, and raise() and activateWindow() bring it
  // forward.
  Utils::CenterOnPrimaryScreen(this);
  setModal(false);
  show();
  raise();
  activateWindow();
}

void MeetingLinkDialog::Close() {
  if (isVisible()) close();
}

void MeetingLinkDialog::accept() {
  QDialog::accept();
}

void MeetingLinkDialog::reject() {
  QDialog::reject();
}

// QLineEdit copies just its selection, so the whole link is selected first. It stays selected
// afterwards.
void MeetingLinkDialog::CopyLinkIntoClipboard() {
  VLOG(kLogVerbose) << "MeetingLinkDialog::CopyLinkIntoClipboard()";
  link_->selectAll();
  link_->copy();
  // Inside the right end of the field, just left of the copy button.
  notice_->move(copy_->x() - notice_->sizeHint().width(), copy_->y());
  // Each click starts the 2 s afresh: after clicks at 0 s and 1.5 s the notice goes at 3.5 s, not
  // at 2 s.
  noticeTimer_->stop();
  notice_->show();
  noticeTimer_->start();
}

bool MeetingLinkDialog::event(QEvent* event) {
  // Minimising hides the window: it closes instead, to come back fresh with the next link.
  if (event->type() == QEvent::Hide) close();
  return ThemedDialog::event(event);
}

void MeetingLinkDialog::closeEvent(QCloseEvent* event) {
  VLOG(kLogVerbose) << "MeetingLinkDialog: close event";
  ThemedDialog::closeEvent(event);
}

void MeetingLinkDialog::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "MeetingLinkDialog: show event";
  // Repeated at each show, before the base class handles the event. winId() creates the native
  // window if there is none yet.
  ExcludeWindowFromCapture(winId());
  ThemedDialog::showEvent(event);
}

void MeetingLinkDialog::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  setStyleSheet(colors->ResolveTokens(QStringLiteral("QDialog { background-color:@surface; }")));
  content_->setStyleSheet(colors->ResolveTokens(QStringLiteral(
      "QWidget#final_widget { border-top:1px solid @border; background-color:@surface; }")));
  text_->setStyleSheet(colors->ResolveTokens(
      QStringLiteral(".QLabel { color:@textPrimary; background-color:transparent; }")));
  // The leading dot limits the rule to plain QWidget objects, so the accent background does not
  // spread to the field and the button inside the row.
  linkRow_->setStyleSheet(colors->ResolveTokens(
      QStringLiteral(".QWidget { background-color:@accent; border-radius:4px; }")));
  link_->setStyleSheet(colors->ResolveTokens(QStringLiteral(
      ".QLineEdit { color:@textPrimary; background-color:@surface; border:1px solid @accent; "
      "border-radius:4px; padding-left:10px; padding-right:15px; margin-right:-5px; }")));
  // The notice is as high as the field. Its 1 px margin at top and bottom leaves the field's
  // border visible.
  notice_->setStyleSheet(colors->ResolveTokens(
      QStringLiteral(".QLabel { color:@textPrimary; background-color:@panel; padding:0px; "
                     "margin:1px 0px 1px 0px; }")));
}
