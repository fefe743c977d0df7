/*
 * Offers to create an account for an address that has none. Init stores the address and its
 * ticket, and SignUp sends both on in SignUpSignal when the button is clicked.
 */
#include "gui/signin/no-account-widget.h"

#include "common/foundation/log-message.h"
#include "gui/signin/page-helpers.h"
#include "gui/toolkit/color-manager.h"

NoAccountWidget::NoAccountWidget(QWidget* parent) : HeadedPage("NoAccountWidget", parent) {
  VLOG(kLogVerbose) << "NoAccountWidget: create";
  back_->SetText(tr("Go back to"), tr("Sign in"), true);
  title_->setText(tr("You don't have an account yet"));
  explanation_->setTextFormat(Qt::AutoText);
  create_ = new PushButton(tr("Create an account"), PushButton::Accent);
  FillColumn(Column(), {{create_, 0}});

  connect(create_, &QPushButton::clicked, this, &NoAccountWidget::SignUp);
  setProperty("current_state", "no_account");
  ApplyTheme();
}

NoAccountWidget::~NoAccountWidget() { VLOG(kLogVerbose) << "NoAccountWidget: destroy"; }

// Also builds the explanation, since the accent colour is written into its text and must follow a
// theme change; Init calls this to show a new address.
void NoAccountWidget::ApplyTheme() {
  HeadedPage::ApplyTheme();
  // The constructor gets here before Init has given an address, and the explanation then stays
  // without text.
  if (email_.isEmpty()) return;
  // Escaping keeps characters such as & or < in the address from being read as markup.
  explanation_->setText(tr("There is no Velnor account on <span style=\"color:%1; "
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
