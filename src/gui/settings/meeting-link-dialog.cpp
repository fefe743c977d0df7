#include "gui/settings/meeting-link-dialog.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/tintable-icon.h"
#include "gui/toolkit/utils.h"

MeetingLinkDialog::MeetingLinkDialog(QWidget* parent)
    : ThemedDialog(parent),
      link_(new QLineEdit(this)),
      close_(new PushButton(tr("Close"), PushButton::Neutral, this)) {
  VLOG(kLogVerbose) << "MeetingLinkDialog: create";
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowIcon(ResourceIcon(QStringLiteral(":/icons/logo")));
  setWindowTitle(tr("Instant meeting"));
  setFixedSize(550, 175);
  setModal(false);
  auto* text = new QLabel(tr("Share the instant meeting link with anyone, they can join using the "
                             "Velnor app or right from their web browser without any extra "
                             "download."),
                          this);
  text->setFont(FontManager::RegularFont(14));
  text->setWordWrap(true);
  link_->setFont(FontManager::RegularFont(16));
  link_->setFixedHeight(32);
  link_->setReadOnly(true);
  close_->setAutoDefault(false);
  close_->setFixedHeight(32);
  close_->setMinimumWidth(96);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(16);
  layout->addWidget(text);
  layout->addWidget(link_);
  layout->addWidget(close_, 0, Qt::AlignRight);
  connect(close_, &QPushButton::clicked, this, &MeetingLinkDialog::Close);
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

void MeetingLinkDialog::ShowOnTop() {
  Utils::CenterOnPrimaryScreen(this);
  setModal(false);
  // On top, but the focus stays where the user is typing.
  setAttribute(Qt::WA_ShowWithoutActivating);
  show();
  raise();
}

void MeetingLinkDialog::Close() {
  if (isVisible()) close();
}

void MeetingLinkDialog::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "MeetingLinkDialog: show event";
  ExcludeWindowFromCapture(winId());
  ThemedDialog::showEvent(event);
}
