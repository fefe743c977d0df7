#include "gui/signin/no-account-widget.h"

#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/signin/page-helpers.h"
#include "gui/toolkit/color-manager.h"

NoAccountWidget::NoAccountWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "NoAccountWidget: create";
  back_ = MakeLink(tr("Go back to"), tr("Sign in"), true);
  title_ = MakeTitle(tr("You don't have an account yet"));
  text_ = MakeText(QString());
  text_->setTextFormat(Qt::AutoText);
  create_ = new PushButton(tr("Create an account"), PushButton::Accent);

  QVBoxLayout* layout = MakeColumn(this);
  FillColumn(layout, {{back_, 28}, {title_, 24}, {text_, 26}, {create_, 0}});

  connect(create_, &QPushButton::clicked, this, &NoAccountWidget::SignUp);
  connect(back_, &LinkWidget::Clicked, this, &NoAccountWidget::BackSignal);
  setProperty("current_state", "no_account");
  ApplyTheme();
}

NoAccountWidget::~NoAccountWidget() { VLOG(kLogVerbose) << "NoAccountWidget: destroy"; }

void NoAccountWidget::ApplyTheme() {
  SetPageSheet(this, "NoAccountWidget");
  title_->setStyleSheet(PrimaryLabelSheet());
  text_->setStyleSheet(PrimaryLabelSheet());
  if (email_.isEmpty()) return;
  text_->setText(tr("There is no Velnor account on <span style=\"color:%1; "
                    "font-weight:600;\">%2</span> yet, so there is no password to reset. Create "
                    "an account to continue.")
                     .arg(ColorManager::Instance()->Color(PaletteColor::Accent),
                          email_.toHtmlEscaped()));
}

void NoAccountWidget::Init(const QString& email, const QString& ticket) {
  VLOG(kLogInfo) << "NoAccountWidget: initialization of no account widget";
  email_ = email;
  ticket_ = ticket;
  ApplyTheme();
}

void NoAccountWidget::SignUp() {
  Json::Value data(Json::objectValue);
  data["email"] = Utf8(email_);
  data["ticket"] = Utf8(ticket_);
  emit SignUpSignal(data);
}
