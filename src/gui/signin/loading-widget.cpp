/*
 * Holds one action's JSON from Load until a single-shot timer fires and Timeout emits it
 * unchanged. The "state" in the data picks only the label's text; the timer runs whatever the
 * state is. A second Load before the delay ends replaces the data and restarts the timer, so the
 * first action is not emitted. Stop cancels the emission but keeps the data, so State still
 * answers for it.
 */
#include "gui/signin/loading-widget.h"

#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/signin/signin-timings.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

LoadingWidget::LoadingWidget(QWidget* parent) : ThemedWidget(parent), data_(Json::nullValue) {
  VLOG(kLogVerbose) << "LoadingWidget: create";
  label_ = new QLabel(tr("Connecting to server..."), this);
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignHCenter);
  label_->setFont(FontManager::SemiBoldFont(16));
  spinner_ = new SpinnerWidget(this);
  spinner_->setFixedSize(60, 60);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  // Read once, so each Load waits for the delay that was in force when the page was made.
  timer_->setInterval(CurrentSignInTimings().loadingDelay);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 0, 20, 0);
  layout->addStretch();
  layout->addWidget(spinner_, 0, Qt::AlignHCenter);
  layout->addSpacing(20);
  layout->addWidget(label_);
  layout->addStretch();

  connect(timer_, &QTimer::timeout, this, &LoadingWidget::Timeout);
  ApplyTheme();
}

LoadingWidget::~LoadingWidget() { VLOG(kLogVerbose) << "LoadingWidget: destroy"; }

void LoadingWidget::Load(const Json::Value& data) {
  VLOG(kLogVerbose) << "LoadingWidget: initialization of loading";
  data_ = data;
  // The object test comes first because looking up a key in a JSON string, number or array is an
  // error; a missing or non-string value gives an empty text.
  const auto item = [&data](const char* key) {
    return data.isObject() && data[key].isString() ? QString::fromStdString(data[key].asString())
                                                   : QString();
  };
  const QString state = item("state");
  if (state == "connection") {
    label_->setText(tr("Checking server status..."));
  } else if (state == "signin") {
    label_->setText(tr("Signing in to \n %1").arg(item("email")));
  } else if (state == "signup" || state == "signup_with_code") {
    label_->setText(tr("Creating your account..."));
  } else if (state == "join" || state == "opt_marketing_emails") {
    label_->setText(tr("Signing in..."));
  } else if (state == "signout") {
    label_->setText(tr("Signing out..."));
  } else if (state == "password_lost") {
    label_->setText(tr("Requesting a new password..."));
  } else if (state == "request_email_code") {
    label_->setText(tr("Sending you a confirmation code..."));
  } else if (state == "verify_email") {
    label_->setText(tr("Checking your code..."));
  } else if (state == "set_password") {
    label_->setText(tr("Saving your new password..."));
  } else if (state == "server_not_available") {
    label_->setText(tr("Waiting for server response..."));
  } else if (state == "app_closed_by_user") {
    label_->setText(tr("Closing Velnor..."));
  }
  spinner_->Start();
  timer_->start();
}

QString LoadingWidget::State() const {
  // Empty until the first Load, as data_ starts as null.
  return data_.isObject() && data_["state"].isString()
             ? QString::fromStdString(data_["state"].asString())
             : QString();
}

void LoadingWidget::Stop() {
  spinner_->Stop();
  timer_->stop();
}

// Leaves the spinner turning; Stop is what ends it.
void LoadingWidget::Timeout() { emit TimeoutSignal(data_); }

void LoadingWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  // The selector .QWidget matches plain QWidget objects and not subclasses, so the label gets a
  // sheet of its own.
  setStyleSheet(colors->ResolveTokens("LoadingWidget, .QWidget { background-color:@surface; }"));
  label_->setStyleSheet(colors->ResolveTokens(".QLabel { color:@textPrimary; }"));
}
