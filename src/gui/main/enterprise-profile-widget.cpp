#include "gui/main/enterprise-profile-widget.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/main/enterprise-user-profile-widget.h"
#include "gui/main/profile-page-timings.h"
#include "gui/toolkit/indicators.h"
#include "gui/toolkit/labels.h"

EnterpriseProfileWidget::EnterpriseProfileWidget(QWidget* parent) : LazyThemedWidget(parent) {
  VLOG(kLogVerbose) << "EnterpriseProfileWidget: create";
  timer_.setSingleShot(true);
  timer_.setInterval(CurrentProfilePageTimings().loadingDelay);
  connect(&timer_, &QTimer::timeout, this, &EnterpriseProfileWidget::FinishLoading);
}

void EnterpriseProfileWidget::Build() {
  back_ = new LinkWidget(this);
  back_->SetBackLink(tr("Back"));

  views_ = new QStackedWidget(this);
  auto* column = new QVBoxLayout(this);
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(16, 16, 0, 0);
  column->setSpacing(0);
  column->addWidget(back_, 0, Qt::AlignLeft);
  column->addWidget(views_);
  // The sheet before the views join: set above them later, it restyles all their widgets again.
  ApplyTheme();
  loading_ = new QWidget(views_);
  spinner_ = new SpinnerWidget(loading_);
  spinner_->setFixedSize(40, 40);
  auto* centre = new QVBoxLayout(loading_);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addWidget(spinner_, 0, Qt::AlignCenter);
  views_->addWidget(loading_);
  views_->setCurrentWidget(loading_);
  connect(back_, &LinkWidget::Clicked, this, &EnterpriseProfileWidget::Back);
}

EnterpriseUserProfileWidget* EnterpriseProfileWidget::UserView() {
  // Made when the page first opens, or when an answer for it comes first; inside its stack,
  // under the page's sheet, so that it is styled once.
  if (!user_) {
    EnsureBuilt();
    user_ = new EnterpriseUserProfileWidget(views_);
    views_->addWidget(user_);
    connect(user_, &EnterpriseUserProfileWidget::OutConnectionStatusSignal, this,
            &EnterpriseProfileWidget::OutConnectionStatusSignal);
  }
  return user_;
}

EnterpriseProfileWidget::~EnterpriseProfileWidget() {
  VLOG(kLogVerbose) << "EnterpriseProfileWidget: destroy";
}

void EnterpriseProfileWidget::Init() {
  VLOG(kLogInfo) << "EnterpriseProfileWidget: initialization of profile";
  EnsureBuilt();
  views_->setCurrentWidget(loading_);
  emit OutConnectionStatusSignal(QStringLiteral("user_data_profile_dialog"), Json::Value());
  spinner_->Start();
  UserView()->Init();
}

void EnterpriseProfileWidget::InConnectionStatus(const QString& status, const Json::Value& data) {
  // The status only: the data may hold a password.
  VLOG(kLogInfo) << "EnterpriseProfileWidget: InConnectionStatus";
  if (status == QLatin1String("user_data_profile_dialog")) {
    // Filled in behind the spinner, which stays one more delay.
    timer_.start();
    UserView()->SetUserData(data);
  } else if (status == QLatin1String("change_username_profile")) {
    // The name the server holds: the new one, or the former one after a refusal.
    const std::optional<std::string> name = JsonMembers(data).String("username");
    if (name) {
      UserView()->SetName(QString::fromStdString(*name));
    } else {
      VLOG(kLogWarning) << "EnterpriseProfileWidget: a name change answer without a name is "
                           "ignored";
    }
  } else if (status == QLatin1String("change_password_profile")) {
    const JsonMembers members(data);
    if (members.String("status", "error") == "ok") {
      UserView()->ShowPasswordChanged();
    } else {
      UserView()->ShowPasswordChangeFailed(members.String("substatus", "") == "blacklisted_password");
    }
  }
}

void EnterpriseProfileWidget::FinishLoading() {
  EnsureBuilt();
  spinner_->Stop();
  views_->setCurrentWidget(UserView());
}

void EnterpriseProfileWidget::ApplyTheme() {
  if (views_) SetThemedStyleSheet(QString());
}
