/*
 * Builds a fixed-size dialog that tells the user a connection timed out and offers a help link and
 * a Close button. The constructor creates the widgets, lays them out and colours them last; the
 * message stays empty until SetPeerName fills it in. A click on the link runs OpenHelpPage, which
 * tests the configured text first and the checked address second, and hands the address to the
 * desktop only when both are there. Failures on that path are logged, with nothing shown in the
 * dialog.
 */
#include "gui/viewer/connection-timeout-dialog.h"

#include <atomic>

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/site-addresses.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"


namespace {

// Said once per process: a build without the address is a choice, not a fault per click.
void LogNoAddressOnce(const char* why) {
  static std::atomic<bool> said{false};
  // exchange returns the old value in one atomic step, so even with several threads just the first
  // caller sees false and logs.
  if (said.exchange(true)) return;
  VLOG(kLogWarning) << "NCConnectionTimeoutDialog: " << why << ", the help page is not opened";
}

}  // namespace

QString NCConnectionTimeoutDialog::HelpPageText() {
  return SiteAddressText(SiteAddress::TimeoutHelp);
}

QUrl NCConnectionTimeoutDialog::HelpPageAddress() {
  return SiteAddressUrl(SiteAddress::TimeoutHelp);
}

NCConnectionTimeoutDialog::NCConnectionTimeoutDialog(QWidget* parent) : ThemedDialog(parent) {
  VLOG(kLogVerbose) << "NCConnectionTimeoutDialog: create";
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(500, 130);
  setWindowTitle(tr("Unable to connect"));

  auto* icon = new QLabel(this);
  const double ratio = devicePixelRatioF();
  QPixmap picture =
      style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(QSize(32, 32), ratio);
  picture.setDevicePixelRatio(ratio);
  icon->setPixmap(picture);

  message_label = new QLabel(this);
  message_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  message_label->setFont(FontManager::RegularFont(14));
  // Plain text, so that markup in a peer's name is shown as it was typed instead of being
  // interpreted by the label.
  message_label->setTextFormat(Qt::PlainText);
  message_label->setWordWrap(true);

  help_link = new LinkWidget(this);
  help_link->setFont(FontManager::RegularFont(14));
  help_link->SetLink(tr("Learn how to fix this issue"), true);
  connect(help_link, &LinkWidget::Clicked, this, &NCConnectionTimeoutDialog::OpenHelpPage);

  content = new QWidget(this);
  button_bar = new QWidget(content);
  close_button = new PushButton(tr("Close"), PushButton::Neutral, button_bar);
  close_button->setFixedHeight(28);
  connect(close_button, &QPushButton::clicked, this, &QDialog::reject);

  button_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The bar takes 44 of the dialog's 130 pixels, which leaves 86 for the icon, the message and the
  // link.
  button_bar->setFixedHeight(44);
  auto* buttons = new QHBoxLayout(button_bar);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(0);
  buttons->setAlignment(Qt::AlignVCenter);
  buttons->addWidget(close_button, 0, Qt::AlignRight);
  buttons->addSpacing(10);

  auto* texts = new QVBoxLayout();
  texts->setAlignment(Qt::AlignTop);
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(0);
  texts->addWidget(message_label);
  texts->addSpacing(2);
  texts->addWidget(help_link);

  auto* row = new QHBoxLayout();
  row->setContentsMargins(10, 10, 10, 10);
  row->setAlignment(Qt::AlignCenter);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addSpacing(10);
  row->addLayout(texts);

  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setAlignment(Qt::AlignCenter);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(0);
  contentLayout->addLayout(row);
  contentLayout->addStretch();
  contentLayout->addWidget(button_bar);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(content);
  // Comes last because it styles content, button_bar and message_label, which must exist by now.
  // The base constructor cannot reach this override, so the call is made here.
  ApplyTheme();
}

NCConnectionTimeoutDialog::~NCConnectionTimeoutDialog() {
  VLOG(kLogVerbose) << "NCConnectionTimeoutDialog: destroy";
}

void NCConnectionTimeoutDialog::SetPeerName(const QString& name) {
  message_label->setText(
      tr("The connection between %1 and you has timed out, it was thus not possible to join "
         "their screen.")
          .arg(name));
}

QString NCConnectionTimeoutDialog::Message() const { return message_label->text(); }

void NCConnectionTimeoutDialog::OpenHelpPage() {
  // An unset address is reported once per process, while one that is set but fails the check is
  // reported on each click.
  if (HelpPageText().isEmpty()) {
    LogNoAddressOnce("no help page address is set");
    return;
  }
  const QUrl url = HelpPageAddress();
  if (url.isEmpty()) {
    VLOG(kLogWarning) << "NCConnectionTimeoutDialog: the help page address is not an https "
                         "address, it is not opened";
    return;
  }
  if (!QDesktopServices::openUrl(url)) {
    VLOG(kLogWarning) << "NCConnectionTimeoutDialog: the help page could not be opened";
  }
}

void NCConnectionTimeoutDialog::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "NCConnectionTimeoutDialog: show event";
  ThemedDialog::showEvent(event);
}

void NCConnectionTimeoutDialog::closeEvent(QCloseEvent* event) {
  VLOG(kLogVerbose) << "NCConnectionTimeoutDialog: close event";
  ThemedDialog::closeEvent(event);
}

void NCConnectionTimeoutDialog::ApplyTheme() {
  SetThemedStyleSheet(QString());
  ColorManager* colors = ColorManager::Instance();
  // The leading dot matches plain QWidget objects but no subclasses, so labels and buttons inside
  // content are not painted over. button_bar is a plain QWidget too and gets its own sheet below,
  // which wins over the one inherited from content.
  content->setStyleSheet(colors->ResolveTokens(".QWidget { background-color:@surface; }"));
  button_bar->setStyleSheet(colors->ResolveTokens(".QWidget { background-color:@panel; }"));
  message_label->setStyleSheet(
      colors->ResolveTokens(".QLabel { background-color:transparent; color:@textPrimary; }"));
}
