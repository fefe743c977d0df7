/*
 * Turns a typed address into an "add" request and reports the outcome. SetEmail stores and shows
 * the address, and the button runs AddContact, which checks it and emits the request as JSON
 * without waiting. The answer comes back later through InMessageContact, which drops unrelated
 * messages and hands the rest to HandleAddAnswer, where a box tells of every status but "ok".
 * email_ belongs to the request side alone, so an answer stays correct even if the page has moved
 * on to another address meanwhile.
 */
#include "gui/contacts/invite-contact-widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/account-field-patterns.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"

InviteContactWidget::InviteContactWidget(QWidget* parent) : ThemedWidget(parent) {
  VLOG(kLogVerbose) << "InviteContactWidget: create";
  wrapper_ = new QWidget(this);
  wrapper_->setObjectName("invite_contact_wrapper");

  addressLabel_ = new ElidedLabel(wrapper_);
  addressLabel_->setAlignment(Qt::AlignCenter);
  addressLabel_->setFont(FontManager::SemiBoldFont(15));
  addressLabel_->setFixedWidth(380);
  addressLabel_->setStyleSheet(".ElidedLabel { background-color: transparent; }");

  questionLabel_ = new QLabel(
      tr("is not yet in your contacts, should we invite them to use Velnor with you?"), wrapper_);
  questionLabel_->setAlignment(Qt::AlignCenter);
  questionLabel_->setFont(FontManager::RegularFont(15));
  questionLabel_->setWordWrap(true);

  inviteButton_ = new PushButton(tr("Invite"), PushButton::Accent, wrapper_);
  // The minimum follows the translated text: a size hint of 60 gives 100, so a longer word widens
  // the button instead of being cut.
  inviteButton_->setMinimumWidth(inviteButton_->sizeHint().width() + 40);
  connect(inviteButton_, &PushButton::clicked, this, &InviteContactWidget::AddContact);

  auto* column = new QVBoxLayout(wrapper_);
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addSpacing(36);
  column->addWidget(addressLabel_, 0, Qt::AlignHCenter);
  column->addSpacing(24);
  column->addWidget(questionLabel_, 0, Qt::AlignHCenter);
  column->addSpacing(24);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(40, 0, 40, 0);
  buttonRow->addWidget(inviteButton_);
  column->addLayout(buttonRow);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(wrapper_);
  // Must come after the widgets are made, since it dereferences wrapper_ and both labels.
  ApplyTheme();
}

InviteContactWidget::~InviteContactWidget() { VLOG(kLogVerbose) << "InviteContactWidget: destroy"; }

void InviteContactWidget::SetEmail(const QString& email) {
  // Normalised once here, so that the label and the request carry the same text: "  ABC " becomes
  // "abc".
  email_ = email.trimmed().toLower();
  addressLabel_->SetText(email_);
}

// Only picks the wording for "nexists" in HandleAddAnswer; until the first call it is false and no
// mail is mentioned.
void InviteContactWidget::InMailIsEnabled(bool mail_enabled) { mailEnabled_ = mail_enabled; }

void InviteContactWidget::ApplyTheme() {
  ColorManager* colors = ColorManager::Instance();
  wrapper_->setStyleSheet(
      colors->ResolveTokens("#invite_contact_wrapper { background-color:@surface; }"));
  addressLabel_->SetColor(QColor(colors->Color(PaletteColor::TextPrimary)));
  questionLabel_->setStyleSheet(
      colors->ResolveTokens(".QLabel { color:@textPrimary; background-color:transparent; }"));
}

void InviteContactWidget::AddContact() {
  // Without an address a click does nothing, not even a box; a malformed one is reported below and
  // kept in email_.
  if (email_.isEmpty()) return;
  email_ = email_.trimmed();
  if (!MatchesEmail(email_)) {
    ShowBox(QMessageBox::Warning, tr("Invalid email"),
            tr("Please check and enter the user email again."), QMessageBox::Close);
    return;
  }
  Json::Value action(Json::objectValue);
  action["action"] = "add";
  action["email"] = email_.toStdString();
  emit OutContactMessageSignal(action);
}

void InviteContactWidget::InMessageContact(const Json::Value& message) {
  // "input" is the request echoed back and "output" its result; both are needed to name the
  // address and judge the status.
  if (!message.isObject() || !message.isMember("input") || !message.isMember("output")) return;
  const Json::Value& input = message["input"];
  if (JsonMembers(input).QStringOf("action") != "add") return;
  HandleAddAnswer(input, message["output"]);
}

void InviteContactWidget::HandleAddAnswer(const Json::Value& input, const Json::Value& output) {
  // The texts name the address the server echoes, not the page's own.
  const QString address = JsonMembers(input).QStringOf("email");
  // A missing status reads as "error" and so ends in the general failure box at the bottom.
  const QString status = JsonMembers(output).QStringOf("status", QStringLiteral("error"));
  if (status == "ok") return;  // the contact list adds the contact
  if (status == "nexists") {
    const QString text =
        mailEnabled_
            ? address + " is not registered yet, an invite with a download link has been sent."
            : address + " is not registered yet.";
    ShowBox(QMessageBox::Information, tr("Add a contact"), text, QMessageBox::Ok);
    return;
  }
  ShowBox(QMessageBox::Warning, tr("Add a contact"),
          "Could not add " + address + " to your contact list.", QMessageBox::Ok);
}

void InviteContactWidget::ShowBox(QMessageBox::Icon icon, const QString& title,
                                  const QString& text, QMessageBox::StandardButton button) {
  // exec() runs a nested event loop, so further messages can arrive while the box is open and the
  // caller resumes only after it closes. The text format has to be set before that.
  ExcludedFromCaptureQMessageBox box(icon, title, text, button, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
