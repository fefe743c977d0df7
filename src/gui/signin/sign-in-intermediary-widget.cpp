/*
 * Holds a sign-in that is under way while the user sees the terms and decides about marketing
 * e-mails. Init stores the session values and credentials it is given, and Proceed sends them out
 * unchanged together with the choice. Init must run before Proceed, since otherwise the signal
 * carries empty values.
 */
#include "gui/signin/sign-in-intermediary-widget.h"

#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/signin/page-helpers.h"
#include "gui/toolkit/font-manager.h"

SignInIntermediaryWidget::SignInIntermediaryWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "SignInIntermediaryWidget: create";
  title_ = MakeTitle(tr("One last step"));
  optIn_ = new SwitchWidget;
  optIn_->SetText(tr("Opt in to product update and marketing emails"));
  optIn_->setFont(FontManager::RegularFont(15));
  terms_ = MakeTermsLabel(this);
  continue_ = new PushButton(tr("Continue"), PushButton::Accent);

  QVBoxLayout* layout = MakeColumn(this);
  // Each number is the gap below its widget; the 0 after the switch leaves the rest of the height
  // to the closing stretch.
  FillColumn(layout, {{title_, 12}, {terms_, 28}, {continue_, 32}, {optIn_, 0}});

  connect(continue_, &QPushButton::clicked, this, &SignInIntermediaryWidget::Proceed);
  setProperty("current_state", "signin_intermediary");
  ApplyTheme();
}

SignInIntermediaryWidget::~SignInIntermediaryWidget() {
  VLOG(kLogVerbose) << "SignInIntermediaryWidget: destroy";
}

void SignInIntermediaryWidget::ApplyTheme() {
  SetPageSheet(this, "SignInIntermediaryWidget");
  title_->setStyleSheet(PrimaryLabelSheet());
  // Also gives the terms label its first text, as MakeTermsLabel returns it empty.
  SetTermsText(terms_);
}

void SignInIntermediaryWidget::Init(const QString& cookie, const QString& xsrf_token,
                                    const QString& email, const QString& password,
                                    bool user_authenticated) {
  VLOG(kLogVerbose) << "SignInIntermediaryWidget: Init";
  // The switch starts switched on at every Init, so a choice made during an earlier sign-in
  // doesn't carry over.
  optIn_->SetChecked(true, false);
  cookie_ = cookie;
  xsrfToken_ = xsrf_token;
  email_ = email;
  password_ = password;
  userAuthenticated_ = user_authenticated;
}

void SignInIntermediaryWidget::Proceed() {
  Json::Value data(Json::objectValue);
  // Read once, so "state" and "opt" below can't contradict each other.
  const bool opt = optIn_->IsChecked();
  // Switched on, the data has the state "opt_marketing_emails" and "opt" set to true; switched
  // off, the state is "join" and there is no "opt" member at all.
  data["state"] = opt ? "opt_marketing_emails" : "join";
  data["cookie"] = Utf8(cookie_);
  data["xsrf_token"] = Utf8(xsrfToken_);
  data["email"] = Utf8(email_);
  data["password"] = Utf8(password_);
  data["user_authenticated"] = userAuthenticated_;
  if (opt) data["opt"] = true;
  emit SignInIntermediaryProceedSignal(data);
}
