/*
 * Asks which user an e-mail address belongs to and turns the answer into a join request.
 * RemoteDesktopConnect checks the address and sends the question out as a signal; the answer
 * returns through InMessageContact, and InGetUidFromEmail emits the join and leaves the page.
 * Nothing is stored in between: the two fields are the state, and they are read again when the
 * answer arrives.
 */
#include "gui/menu/remote-desktop-widget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/app/account-field-patterns.h"
#include "gui/menu/menu-page-parts.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"
#include "gui/toolkit/push-button.h"
#include "gui/toolkit/text-fields.h"

RemoteDesktopWidget::RemoteDesktopWidget(QWidget* parent)
    : ThemedWidget(parent),
      back_(MakeBackLink(tr("Back"), this)),
      email_(new LargeLineEdit(this)),
      password_(new LargeLineEdit(this)),
      join_(new PushButton(tr("Join"), PushButton::Accent, this)) {
  connect(back_, &LinkWidget::Clicked, this, &RemoteDesktopWidget::Back);
  email_->setPlaceholderText(tr("Enter the user's email"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setPlaceholderText(tr("Password"));
  // Enter in the password field does the same as the Join button.
  connect(password_, &QLineEdit::returnPressed, this, &RemoteDesktopWidget::RemoteDesktopConnect);
  join_->setMinimumWidth(join_->sizeHint().width() + 40);
  connect(join_, &QPushButton::clicked, this, &RemoteDesktopWidget::RemoteDesktopConnect);

  auto* content = new QWidget(this);
  QVBoxLayout* column = StartPageColumn(content, back_, tr("Join a remote desktop"), 0);
  column->addWidget(MakeLabel(tr("Join a remote desktop (permanently accessible screen) with the "
                                 "user's email and a password they have set in the app "
                                 "preferences."),
                              FontManager::RegularFont(14), content, true));
  column->addSpacing(12);
  column->addWidget(email_);
  column->addSpacing(12);
  column->addWidget(password_);
  column->addSpacing(24);
  column->addWidget(join_, 0, Qt::AlignRight);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(content);
  ApplyTheme();
}

RemoteDesktopWidget::~RemoteDesktopWidget() {
  VLOG(kLogInfo) << "RemoteDesktopWidget: Destroy";
}

void RemoteDesktopWidget::Init() {
  VLOG(kLogInfo) << "RemoteDesktopWidget: Init";
  email_->clear();
  email_->setFocus();
  password_->clear();
}

void RemoteDesktopWidget::RemoteDesktopConnect() {
  VLOG(kLogInfo) << "RemoteDesktopWidget: RemoteDesktopConnect";
  QString email = email_->text().toLower();
  // Tested before trimming: an empty field is passed over silently, while one holding just blanks
  // goes on to the pattern check.
  if (email.isEmpty()) return;
  email = email.trimmed();
  // The one address pattern of the program: an inner space never passes.
  if (!MatchesEmail(email)) {
    ExcludedFromCaptureQMessageBox::warning(this, tr("Invalid email"),
                                            tr("Please check and enter the user email again."),
                                            QMessageBox::Close, QMessageBox::NoButton);
    return;
  }
  // The password is not read yet; InGetUidFromEmail takes it when the answer is there.
  OutGetUidFromEmail(email);
}

void RemoteDesktopWidget::OutGetUidFromEmail(const QString& email) {
  VLOG(kLogInfo) << "RemoteDesktopWidget: OutGetUidFromEmail";
  Json::Value action(Json::objectValue);
  // The same text is what InMessageContact looks for in the returned "input", so both places must
  // change together.
  action["action"] = "get_uid_from_email";
  action["email"] = email.toStdString();
  emit OutContactMessageSignal(action);
}

// A message carries the request as "input" and its answer as "output". Other actions arrive here
// too and are ignored.
void RemoteDesktopWidget::InMessageContact(const Json::Value& message) {
  VLOG(kLogVerbose) << "RemoteDesktopWidget: InMessageContact";
  // The object test comes first, because isMember may not be asked of a text or a number.
  if (!message.isObject() || !message.isMember("input") || !message.isMember("output")) return;
  if (JsonMembers(message["input"]).String("action", "") != "get_uid_from_email") return;
  InGetUidFromEmail(message["input"], message["output"]);
}

void RemoteDesktopWidget::InGetUidFromEmail(const Json::Value& input, const Json::Value& output) {
  VLOG(kLogInfo) << "RemoteDesktopWidget: InGetUidFromEmail";
  const QString asked = QString::fromStdString(JsonMembers(input).String("email", "")).trimmed();
  // The typed address gets the same lower-casing and trimming as when it was sent, while `asked`
  // is only trimmed and so has to come back in lower case. An address edited during the wait no
  // longer fits, and the answer ends in the warning instead of a join for the wrong user.
  const bool fits = JsonMembers(output).String("status", "error") == "ok" &&
                    email_->text().toLower().trimmed() == asked;
  if (!fits) {
    ExcludedFromCaptureQMessageBox::warning(this, tr("Remote access"), tr("Unknown email"),
                                            QMessageBox::Ok, QMessageBox::NoButton);
    return;
  }
  Json::Value join(Json::objectValue);
  join["sender_uid"] = JsonMembers(output).String("uid", "");
  join["sender_email"] = asked.toStdString();
  // This is the field's content at the time of the answer, not at the click on Join.
  join["token"] = password_->text().toStdString();
  join["remote_desktop"] = true;
  join["invitation"] = false;
  emit OutJoinUserSignal(join);
  // Comes after the join request, so the request is on its way before the menu reacts to leaving
  // the page.
  emit Back();
}

void RemoteDesktopWidget::ApplyTheme() {
  setStyleSheet(MenuPageSheet("RemoteDesktopWidget"));
}
