#include "gui/settings/contact-request-dialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/main/status-profile-widget.h"
#include "gui/toolkit/push-button.h"

// ---- AcceptedSwapSessionDialog ----

AcceptedSwapSessionDialog::AcceptedSwapSessionDialog(QWidget* parent)
    : ContactListItemDialogAbstract(parent), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  timer_->setInterval(30000);
  connect(timer_, &QTimer::timeout, this, &AcceptedSwapSessionDialog::TimeoutTimer);
  VLOG(kLogVerbose) << "AcceptedSwapSessionDialog: create";
  setProperty("type", QStringLiteral("AcceptedSwapSessionDialog"));
  TextLabel()->setText(tr("wants to share"));
  ConnectAnswers(this, &AcceptedSwapSessionDialog::Yes, &AcceptedSwapSessionDialog::No);
  connect(ShortcutsManager::Instance(), &ShortcutsManager::ShortcutSignal, this,
          &AcceptedSwapSessionDialog::Shortcuts);
}

AcceptedSwapSessionDialog::~AcceptedSwapSessionDialog() {
  VLOG(kLogVerbose) << "AcceptedSwapSessionDialog: destroy";
}

void AcceptedSwapSessionDialog::Initialize(const QString& email, const QString& name) {
  VLOG(kLogInfo) << "AcceptedSwapSessionDialog: initialization of accepted swap dialog";
  InitializeContact(email, name);
  AcceptButton()->setEnabled(true);
  TextLabel()->setText(tr("wants to share"));
  timer_->start();
}

void AcceptedSwapSessionDialog::Yes() {
  if (!BeginAnswer(true)) return;
  timer_->stop();
  SendStatistics("swap_request_accepted",
                 "AcceptedSwapSessionDialog: swap request accepted statistic failed");
  StatusProfileWidget::Instance()->UpdateSwapSessionForHost(true);
  emit YesSignal();
}

void AcceptedSwapSessionDialog::No() {
  if (!BeginAnswer(false)) return;
  timer_->stop();
  SendStatistics("swap_request_ignored",
                 "AcceptedSwapSessionDialog: swap request ignored statistic failed");
  emit NoSignal();
}

void AcceptedSwapSessionDialog::TimeoutTimer() {
  SendStatistics("swap_request_timeout",
                 "AcceptedSwapSessionDialog: swap request timeout statistic failed");
  emit NoSignal();
}

void AcceptedSwapSessionDialog::SendStatistics(const char* type, const char* failure) {
  Json::Value message(Json::objectValue);
  message["type"] = "send_statistics";
  message["data"]["type"] = type;
  message["data"]["data"]["contact_email"] = Email().toStdString();
  message["data"]["data"]["session_id"] =
      StatusProfileWidget::Instance()->SessionId().toStdString();
  if (SendPipeRequest(kServicePipe, message, nullptr, true, true) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << failure;
  }
}

void AcceptedSwapSessionDialog::hideEvent(QHideEvent* event) {
  // Hidden is over: a time-out now would answer a request nobody sees.
  timer_->stop();
  if (!Answered()) {
    SetAnswered();
    emit NoSignal();
  }
  ContactListItemDialogAbstract::hideEvent(event);
}

// ---- JoinSessionDialog ----

JoinSessionDialog::JoinSessionDialog(QWidget* parent) : ContactListItemDialogAbstract(parent) {
  VLOG(kLogVerbose) << "JoinSessionDialog: create";
  setProperty("type", QStringLiteral("JoinSessionDialog"));
  TextLabel()->setText(tr("is calling you..."));
  ConnectAnswers(this, &JoinSessionDialog::Yes, &JoinSessionDialog::No);
  connect(ShortcutsManager::Instance(), &ShortcutsManager::ShortcutSignal, this,
          &JoinSessionDialog::Shortcuts);
}

JoinSessionDialog::~JoinSessionDialog() {
  VLOG(kLogVerbose) << "JoinSessionDialog: destroy";
}

void JoinSessionDialog::Initialize(const QString& email, const QString& name,
                                   const QString& token) {
  VLOG(kLogInfo) << "JoinSessionDialog: initialization of join session dialog";
  InitializeContact(email, name);
  token_ = token;
  AcceptButton()->setEnabled(true);
}

void JoinSessionDialog::Yes() {
  if (!BeginAnswer(true)) return;
  Hide();
  emit YesSignal();
}

void JoinSessionDialog::No() {
  if (!BeginAnswer(false)) return;
  Hide();
  emit NoSignal();
}

void JoinSessionDialog::hideEvent(QHideEvent* event) {
  if (!Answered()) {
    SetAnswered();
    emit NoSignal();
  }
  ContactListItemDialogAbstract::hideEvent(event);
}

// ---- JoinSessionRequestDialog ----

JoinSessionRequestDialog::JoinSessionRequestDialog(QWidget* parent)
    : ContactListItemDialogAbstract(parent) {
  VLOG(kLogVerbose) << "JoinSessionRequestDialog: create";
  setProperty("type", QStringLiteral("JoinSessionRequestDialog"));
  TextLabel()->setText(tr("wants to join the session"));
  ConnectAnswers(this, &JoinSessionRequestDialog::Yes, &JoinSessionRequestDialog::No);
  connect(ShortcutsManager::Instance(), &ShortcutsManager::ShortcutSignal, this,
          &JoinSessionRequestDialog::Shortcuts);
}

JoinSessionRequestDialog::~JoinSessionRequestDialog() {
  VLOG(kLogVerbose) << "JoinSessionRequestDialog: destroy";
}

void JoinSessionRequestDialog::Initialize(const QString& email, const QString& name,
                                          const QString& token) {
  VLOG(kLogInfo) << "JoinSessionRequestDialog: initialization of join session request dialog";
  InitializeContact(email, name);
  token_ = token;
  AcceptButton()->setEnabled(true);
}

void JoinSessionRequestDialog::Yes() {
  if (!BeginAnswer(true)) return;
  Hide();
  emit YesSignal();
}

void JoinSessionRequestDialog::No() {
  if (!BeginAnswer(false)) return;
  Hide();
  emit NoSignal();
}

void JoinSessionRequestDialog::hideEvent(QHideEvent* event) {
  if (!Answered()) {
    SetAnswered();
    emit NoSignal();
  }
  ContactListItemDialogAbstract::hideEvent(event);
}
