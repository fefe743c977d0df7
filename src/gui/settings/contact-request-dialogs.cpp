/*
 * Gives the contact popup its concrete requests: a swap offer that expires, and two requests that
 * carry a token. Each Initialize loads the contact, clears the old answer and enables the accept
 * button again, so it comes before each showing. The token popups take their answers from
 * ContactAnswerDialog, while the swap popup has its own Yes, No and hideEvent because it must also
 * stop a timer and send statistics.
 */
#include "gui/settings/contact-request-dialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/presence-state.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/toolkit/push-button.h"

// ---- AcceptedSwapSessionDialog ----

AcceptedSwapSessionDialog::AcceptedSwapSessionDialog(QWidget* parent)
    : ContactListItemDialogAbstract(parent), timer_(new QTimer(this)) {
  // One shot of 30 seconds, started by Initialize and not by the showing. Yes, No and a hide stop
  // it.
  timer_->setSingleShot(true);
  timer_->setInterval(30000);
  connect(timer_, &QTimer::timeout, this, &AcceptedSwapSessionDialog::TimeoutTimer);
  VLOG(kLogVerbose) << "AcceptedSwapSessionDialog: create";
  setProperty("type", QStringLiteral("AcceptedSwapSessionDialog"));
  TextLabel()->setText(tr("wants to share"));
  // Repeats the wiring of ContactAnswerDialog, as this class derives directly from the abstract
  // popup.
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
  // start() on a running timer begins the 30 seconds anew, so a second Initialize does not inherit
  // the rest of the first.
  timer_->start();
}

// The popup is not hidden here. BeginAnswer has disabled the accept button, so a second click on
// it does nothing.
void AcceptedSwapSessionDialog::Yes() {
  if (!BeginAnswer(true)) return;
  timer_->stop();
  SendStatistics("swap_request_accepted",
                 "AcceptedSwapSessionDialog: swap request accepted statistic failed");
  // Before the signal, so that receivers find the presence state already updated.
  PresenceState::Instance()->UpdateSwapSessionForHost(true);
  emit YesSignal();
}

void AcceptedSwapSessionDialog::No() {
  if (!BeginAnswer(false)) return;
  timer_->stop();
  SendStatistics("swap_request_ignored",
                 "AcceptedSwapSessionDialog: swap request ignored statistic failed");
  emit NoSignal();
}

// Receivers get the same NoSignal as for a refusal; only the statistics tell
// "swap_request_timeout" from "swap_request_ignored".
void AcceptedSwapSessionDialog::TimeoutTimer() {
  SendStatistics("swap_request_timeout",
                 "AcceptedSwapSessionDialog: swap request timeout statistic failed");
  emit NoSignal();
}

// The contact and session go into an inner "data" object, beside the name of the statistic. A
// failed send is only logged, so the answer itself still goes out.
void AcceptedSwapSessionDialog::SendStatistics(const char* type, const char* failure) {
  Json::Value message(Json::objectValue);
  message["type"] = "send_statistics";
  message["data"]["type"] = type;
  message["data"]["data"]["contact_email"] = Email().toStdString();
  message["data"]["data"]["session_id"] =
      PresenceState::Instance()->SessionId().toStdString();
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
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

// ---- ContactTokenDialog ----

ContactTokenDialog::ContactTokenDialog(QWidget* parent, const char* type, const QString& text,
                                       const char* what)
    : ContactAnswerDialog(parent), type_(type), what_(what) {
  // ShowOnScreen compares this property with "JoinSessionDialog" and "JoinSessionRequestDialog" to
  // decide about the sound. The names passed in by the constructors below must stay equal to those
  // two, or the popup falls silent.
  setProperty("type", QString::fromLatin1(type));
  TextLabel()->setText(text);
}

void ContactTokenDialog::Initialize(const QString& email, const QString& name,
                                    const QString& token) {
  VLOG(kLogInfo) << type_ << ": initialization of " << what_;
  // Also makes the popup unanswered again; without it, hiding the popup for this request would
  // raise no NoSignal.
  InitializeContact(email, name);
  token_ = token;
  AcceptButton()->setEnabled(true);
}

// ---- JoinSessionDialog ----

JoinSessionDialog::JoinSessionDialog(QWidget* parent)
    : ContactTokenDialog(parent, "JoinSessionDialog", tr("is calling you..."),
                         "join session dialog") {
  VLOG(kLogVerbose) << "JoinSessionDialog: create";
}

JoinSessionDialog::~JoinSessionDialog() {
  VLOG(kLogVerbose) << "JoinSessionDialog: destroy";
}

// ---- JoinSessionRequestDialog ----

JoinSessionRequestDialog::JoinSessionRequestDialog(QWidget* parent)
    : ContactTokenDialog(parent, "JoinSessionRequestDialog", tr("wants to join the session"),
                         "join session request dialog") {
  VLOG(kLogVerbose) << "JoinSessionRequestDialog: create";
}

JoinSessionRequestDialog::~JoinSessionRequestDialog() {
  VLOG(kLogVerbose) << "JoinSessionRequestDialog: destroy";
}
