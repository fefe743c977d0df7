/*
 * Settings page for setting and removing the user and admin passwords, with a description that
 * points to the server's join page. Button clicks and the password dialog's requests leave as the
 * page's own signals. Answers come back through ConfigurationUpdated, which hands verdicts to the
 * open dialog and switches the Set and Unset buttons when told whether a password is empty.
 * serverUrl_ remembers the address so the description can be built again on a theme change. The
 * dialog runs through exec, whose nested event loop is what lets a verdict arrive while it is
 * open.
 */
#include "gui/settings/remote-desktop-configuration-widget.h"

#include <QGridLayout>
#include <QLabel>
#include <QUrl>

#include "common/foundation/log-message.h"
#include "gui/settings/configuration-password-dialog.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/push-button.h"

namespace {

constexpr int kColumns = 7;
constexpr int kGap = 20;

// Routes velnor-core's verdict on a password change to the dialog; other words are ignored.
// The verdict stays in the configuration document, so a dialog that is not waiting for one
// (a settings window built later is handed the whole document) takes none.
void RouteOutcome(ConfigurationPasswordDialog* dialog, const std::string& outcome, bool admin) {
  if (!dialog->isVisible()) {
    VLOG(kLogVerbose) << "RemoteDesktopConfigurationWidget: no password dialog open for the outcome";
    return;
  }
  // The same words serve both kinds of password, and admin picks the dialog method:
  // passwords_must_differ under password_admin ends in AdminPasswordsMustDiffer.
  if (outcome == "ok") {
    admin ? dialog->AdminPasswordChanged() : dialog->PasswordChanged();
  } else if (outcome == "passwords_must_differ") {
    admin ? dialog->AdminPasswordsMustDiffer() : dialog->PasswordsMustDiffer();
  } else if (outcome == "password_verification_failed") {
    admin ? dialog->AdminPasswordVerificationFailed() : dialog->PasswordVerificationFailed();
  } else if (outcome == "invalid_password_format") {
    admin ? dialog->AdminInvalidPasswordFormat() : dialog->InvalidPasswordFormat();
  }
}

// Exactly one of the two buttons is enabled afterwards: Set for an empty password, Unset
// otherwise, so an existing password is unset before a new one is set. A value that RecordBool
// rejects changes neither.
void ShowEmpty(PushButton* set, PushButton* unset, const Json::Value& value) {
  bool empty = false;
  if (!RecordBool(value, &empty)) return;
  set->setEnabled(empty);
  unset->setEnabled(!empty);
}

}  // namespace

RemoteDesktopConfigurationWidget::RemoteDesktopConfigurationWidget(QWidget* parent)
    : ConfigurationDialogTab(parent),
      passwordLabel_(new QLabel(tr("Password:"))),
      setPassword_(new PushButton(tr("Set..."), PushButton::Plain)),
      unsetPassword_(new PushButton(tr("Unset"), PushButton::Plain)),
      adminLabel_(new QLabel(tr("Admin password:"))),
      setAdminPassword_(new PushButton(tr("Set..."), PushButton::Plain)),
      unsetAdminPassword_(new PushButton(tr("Unset"), PushButton::Plain)),
      // Rich text (the long form carries a link), so the short form's breaks become <br/>.
      description_(new QLabel(
          tr("Set a password if you want Velnor to behave like remote desktop.\nUsing an admin "
             "password enables you to change what is shared from the client\nand interact with "
             "the lock screen and screen saver.")
              .toHtmlEscaped()
              .replace(QLatin1Char('\n'), QStringLiteral("<br/>")))),
      spacer_(new QSpacerItem(0, kGap, QSizePolicy::Fixed, QSizePolicy::Minimum)),
      dialog_(new ConfigurationPasswordDialog(this)),
      grid_(new QGridLayout(this)) {
  setPassword_->setObjectName(QStringLiteral("set_password"));
  unsetPassword_->setObjectName(QStringLiteral("unset_password"));
  setAdminPassword_->setObjectName(QStringLiteral("set_admin_password"));
  unsetAdminPassword_->setObjectName(QStringLiteral("unset_admin_password"));
  description_->setObjectName(QStringLiteral("remote_desktop_description"));
  description_->setTextFormat(Qt::RichText);
  description_->setOpenExternalLinks(true);

  using W = RemoteDesktopConfigurationWidget;
  connect(dialog_, &ConfigurationPasswordDialog::ChangePasswordSignal, this,
          &W::OutChangePasswordSignal);
  connect(dialog_, &ConfigurationPasswordDialog::ChangePasswordAdminSignal, this,
          &W::OutChangePasswordAdminSignal);

  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  grid_->addWidget(passwordLabel_, 0, 0, Qt::AlignRight);
  grid_->addWidget(setPassword_, 0, 1, 1, 3);
  grid_->addWidget(unsetPassword_, 0, 4, 1, 3);
  grid_->addWidget(adminLabel_, 1, 0, Qt::AlignRight);
  grid_->addWidget(setAdminPassword_, 1, 1, 1, 3);
  grid_->addWidget(unsetAdminPassword_, 1, 4, 1, 3);
  grid_->addWidget(description_, 2, 0, 1, kColumns);
  grid_->addItem(spacer_, 3, 0, 1, kColumns);

  connect(setPassword_, &QPushButton::clicked, this, &W::PasswordDialog);
  connect(unsetPassword_, &QPushButton::clicked, this, &W::OutUnsetPasswordSignal);
  connect(setAdminPassword_, &QPushButton::clicked, this, &W::PasswordAdminDialog);
  connect(unsetAdminPassword_, &QPushButton::clicked, this, &W::OutUnsetAdminPasswordSignal);
  // serverUrl_ has no value yet, so this call leaves the short description in place until a url
  // record arrives.
  ApplyTheme();
}

RemoteDesktopConfigurationWidget::~RemoteDesktopConfigurationWidget() {
  VLOG(kLogVerbose) << "RemoteDesktopConfigurationWidget: destroy";
  // The dialog is also a child of this page; deleting it removes it from the child list, so
  // QObject's cleanup does not delete it a second time.
  delete dialog_;
}

void RemoteDesktopConfigurationWidget::Init() {
  VLOG(kLogInfo)
      << "RemoteDesktopConfigurationWidget: initialization of remote desktop configuration widget";
}

// Builds rich text for description_, so whatever comes from url is HTML-escaped before it goes in,
// both as shown text and as link target.
QString RemoteDesktopConfigurationWidget::LongDescription(const QString& url) {
  const QString join = url + QStringLiteral("/join");
  const QString shown = join.toHtmlEscaped();
  // Only a web address becomes a link: another scheme (javascript:, file:) stays plain text.
  const QUrl target(join, QUrl::StrictMode);
  const QString scheme = target.scheme().toLower();
  // A host name entered without a scheme, with /join added, parses as a relative path: it has
  // neither scheme nor host and stays plain text.
  const bool web = target.isValid() && !target.host().isEmpty() &&
                   (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
  // The three values go into one arg call, which fills the placeholders in a single pass. Chained
  // calls would scan the inserted address too, and an encoded character such as %3F in it would be
  // taken for placeholder %3.
  const QString place =
      web ? QStringLiteral("<a style=\"color:%1\" href=\"%2\">%3</a>")
                .arg(ColorManager::Instance()->Color(PaletteColor::Accent),
                     QString::fromLatin1(target.toEncoded()).toHtmlEscaped(), shown)
          : shown;
  return tr("Set a password if you want Velnor to behave like remote desktop and be<br/>"
            "permanently accessible from %1 or the app.<br/>Using an admin password enables "
            "you to change what is shared from the client<br/>and interact with the lock screen "
            "and screen saver.")
      .arg(place);
}

// password and password_admin carry the verdict on a change, not a password; the two keys ending
// in _is_empty carry the state that decides which buttons can be used.
void RemoteDesktopConfigurationWidget::ConfigurationUpdated(const Json::Value& configuration) {
  const ChangeRecord record(configuration);
  if (record.section_ != "server") return;
  std::string text;
  if (record.key_ == "url") {
    if (RecordString(record.value_, &text)) {
      serverUrl_ = QString::fromStdString(text);
      description_->setText(LongDescription(*serverUrl_));
    }
  } else if (record.key_ == "password") {
    if (RecordString(record.value_, &text)) RouteOutcome(dialog_, text, false);
  } else if (record.key_ == "password_is_empty") {
    ShowEmpty(setPassword_, unsetPassword_, record.value_);
  } else if (record.key_ == "password_admin") {
    if (RecordString(record.value_, &text)) RouteOutcome(dialog_, text, true);
  } else if (record.key_ == "password_admin_is_empty") {
    ShowEmpty(setAdminPassword_, unsetAdminPassword_, record.value_);
  }
}

void RemoteDesktopConfigurationWidget::SetRemoteDesktopEnabled(const bool& enabled) {
  for (QWidget* widget :
       std::initializer_list<QWidget*>{passwordLabel_, setPassword_, unsetPassword_, adminLabel_,
                                       setAdminPassword_, unsetAdminPassword_, description_}) {
    widget->setVisible(enabled);
  }
  // Hidden widgets take no room in a layout, but a spacer does, so its height is set to 0 by hand
  // and back to 20 when the page's contents are shown.
  spacer_->changeSize(0, enabled ? kGap : 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  // Qt applies a changed spacer size only after the layout is invalidated.
  grid_->invalidate();
}

// Prepare has to come first, as exec returns only when the dialog closes. The verdict reaches the
// dialog during exec, through ConfigurationUpdated and RouteOutcome.
void RemoteDesktopConfigurationWidget::PasswordDialog() {
  dialog_->Prepare(false);
  dialog_->exec();
}

// Runs like PasswordDialog; true selects the admin password.
void RemoteDesktopConfigurationWidget::PasswordAdminDialog() {
  dialog_->Prepare(true);
  dialog_->exec();
}

void RemoteDesktopConfigurationWidget::ApplyTheme() {
  setStyleSheet(PageStyleSheet(QStringLiteral("RemoteDesktopConfigurationWidget")));
  description_->setStyleSheet(DescriptionLabelStyleSheet());
  // A rich-text link takes no colour from the sheet: the address is drawn in the scheme's
  // accent, as Qt's own link blue is unreadable on the dark surface.
  if (serverUrl_) description_->setText(LongDescription(*serverUrl_));
}
