#include "gui/settings/join-meeting-request-dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/utils.h"

JoinMeetingRequestDialog::JoinMeetingRequestDialog(QWidget* parent)
    : ThemedDialog(parent),
      name_(new QLabel(this)),
      accept_(new PushButton(tr("Accept"), PushButton::Accent, this)),
      ignore_(new PushButton(tr("Ignore"), PushButton::Neutral, this)) {
  VLOG(kLogVerbose) << "JoinMeetingRequestDialog: create";
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFixedWidth(356);
  name_->setTextFormat(Qt::PlainText);
  name_->setAlignment(Qt::AlignCenter);
  name_->setFont(FontManager::BoldFont(15));
  auto* text = new QLabel(tr("wants to join the meeting"), this);
  text->setAlignment(Qt::AlignCenter);
  text->setFont(FontManager::RegularFont(13));
  for (QPushButton* button : {accept_, ignore_}) {
    button->setAutoDefault(false);
    button->setFixedHeight(32);
  }
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(20, 0, 20, 0);
  buttons->setSpacing(10);
  buttons->addWidget(accept_);
  buttons->addWidget(ignore_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 28, 28, 28);
  layout->setSpacing(12);
  layout->addWidget(name_);
  layout->addWidget(text);
  layout->addLayout(buttons);
  connect(accept_, &QPushButton::clicked, this, &JoinMeetingRequestDialog::Yes);
  connect(ignore_, &QPushButton::clicked, this, &JoinMeetingRequestDialog::No);
  connect(this, &QDialog::rejected, this, &JoinMeetingRequestDialog::No);
}

JoinMeetingRequestDialog::~JoinMeetingRequestDialog() {
  VLOG(kLogVerbose) << "JoinMeetingRequestDialog: destroy";
}

void JoinMeetingRequestDialog::Initialize(const QString& email, const QString& name) {
  VLOG(kLogInfo) << "JoinMeetingRequestDialog: initialization of join session request dialog";
  email_ = email;
  name_->setText(name);
  answered_ = false;
  accept_->setEnabled(true);
}

void JoinMeetingRequestDialog::Exec() {
  adjustSize();
  Utils::CenterOnPrimaryScreen(this);
  show();
  raise();
}

void JoinMeetingRequestDialog::Hide() {
  answered_ = true;
  hide();
}

void JoinMeetingRequestDialog::Yes() {
  answered_ = true;
  if (!isVisible()) return;
  accept_->setEnabled(false);
  Hide();
  emit YesSignal();
}

void JoinMeetingRequestDialog::No() {
  answered_ = true;
  if (!isVisible()) return;
  Hide();
  emit NoSignal();
}

void JoinMeetingRequestDialog::hideEvent(QHideEvent* event) {
  // Whatever hides an unanswered popup (Escape, a close) is the answer No.
  if (!answered_) {
    answered_ = true;
    emit NoSignal();
  }
  ThemedDialog::hideEvent(event);
}

void JoinMeetingRequestDialog::showEvent(QShowEvent* event) {
  ExcludeWindowFromCapture(winId());
  ThemedDialog::showEvent(event);
}
