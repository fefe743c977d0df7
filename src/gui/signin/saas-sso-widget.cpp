/*
 * Signs in through a company's own host on a SaaS server. Init shows the stored vanity name next
 * to the fixed rest of the host; SignInWithSaasSSO puts the typed name into the host, opens the
 * browser there and emits the name as a configuration change. Both read the server URL from the
 * settings when they run, so a changed URL takes effect without rebuilding the page.
 */
#include "gui/signin/saas-sso-widget.h"

#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/browser-sign-in.h"
#include "gui/app/config-manager.h"
#include "gui/signin/page-helpers.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

namespace {

// Reads a text value from the "server" section at the moment of the call; nothing is cached.
QString Setting(const char* key) {
  return QString::fromStdString(ConfigManager::Instance()->TextSetting("server", key));
}

}  // namespace

SaasSSOWidget::SaasSSOWidget(QWidget* parent) : HeadedPage("SaasSSOWidget", parent) {
  VLOG(kLogVerbose) << "SaasSSOWidget: create";
  back_->SetText(tr("Want to sign in with something else?"), tr("Sign in"), true);
  logIn_ = new PushButton(tr("Log in"), PushButton::Accent);
  title_->setText(tr("Sign in with SSO"));
  explanation_->setText(
      tr("Enter the vanity name for your company's SSO (it's usually the company name)."));
  vanity_ = new LargeLineEdit;
  domain_ = new QLabel;
  domain_->setFont(FontManager::RegularFont(15));
  // The text comes from the configured URL, so it is shown as it stands and never read as markup.
  domain_->setTextFormat(Qt::PlainText);

  QVBoxLayout* layout = Column();
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  row->addWidget(vanity_);
  row->addWidget(domain_);
  layout->addLayout(row);
  layout->addSpacing(24);
  layout->addWidget(logIn_);
  layout->addStretch();

  connect(vanity_, &QLineEdit::returnPressed, this, &SaasSSOWidget::SignInWithSaasSSO);
  connect(logIn_, &QPushButton::clicked, this, &SaasSSOWidget::SignInWithSaasSSO);
  setProperty("current_state", "sign_in_with_saas_sso");
  // Has to come last: ApplyTheme styles domain_, which must exist by then.
  ApplyTheme();
}

SaasSSOWidget::~SaasSSOWidget() { VLOG(kLogVerbose) << "SaasSSOWidget: destroy"; }

void SaasSSOWidget::ApplyTheme() {
  // The base runs first, so the explanation's sheet set below replaces whatever the base gave it.
  HeadedPage::ApplyTheme();
  explanation_->setStyleSheet(ColorManager::Instance()->ResolveTokens(
      ".QLabel { background-color:transparent; color:@textPrimary; }"));
  domain_->setStyleSheet(PrimaryLabelSheet());
}

void SaasSSOWidget::Init(bool is_sign_in, bool /*receive_product_info*/) {
  VLOG(kLogVerbose) << "SaasSSOWidget: init";
  vanity_->setText(Setting("sso_vanity_name"));
  const QString url = Setting("url");
  const QStringList parts =
      QUrl(url, QUrl::TolerantMode).host(QUrl::FullyDecoded).split('.', Qt::KeepEmptyParts);
  // Only a host of exactly three labels can be split into a name and a domain: "a.b.c" shows
  // ".b.c" beside the field. An empty host yields one empty part, so it ends in the error branch
  // as well.
  if (parts.size() == 3) {
    domain_->setText("." + parts[1] + "." + parts[2]);
  } else {
    VLOG(kLogError) << "Could not display company domain with url " << url.toStdString();
  }
  setProperty("is_sign_in", is_sign_in);
}

void SaasSSOWidget::SignInWithSaasSSO() {
  // Begin is called anew for each attempt, so the nonce belongs to the page opened now.
  QUrl url(Setting("url") + "/sso/auth?src=app&nonce=" + browsersignin::Begin("sso"),
           QUrl::TolerantMode);
  QStringList parts = url.host(QUrl::FullyDecoded).split('.', Qt::KeepEmptyParts);
  if (parts.size() == 3) {
    // With the vanity name "acme", the host "a.b.c" becomes "acme.b.c"; scheme, port, path and
    // query stay as they were. A host with another number of labels is opened unchanged.
    parts[0] = vanity_->text();
    url.setHost(parts.join('.'));
  }
  OpenInBrowser(url);
  Json::Value configuration(Json::objectValue);
  // Indexing the missing "server" member creates it, so the result is a nested object holding just
  // this one setting. Init reads the same key back on the next visit.
  configuration["server"]["sso_vanity_name"] = Utf8(vanity_->text());
  emit OutSaveConfigurationSignal(configuration);
}
