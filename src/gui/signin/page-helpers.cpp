/*
 * Builds the pieces the sign-in pages share, such as message boxes, labels, columns and style
 * sheets, and leads the user out to the system's browser. Server, provider and single sign-on
 * pages go through OpenServerPage, which puts a path behind the configured server URL and hands
 * the result to OpenInBrowser. The provider and SSO helpers ask browsersignin::Begin for a nonce
 * before the page opens. Colours are read from ColorManager at the time of the call, so a page has
 * to call the style helpers again when the scheme changes.
 */
#include "gui/signin/page-helpers.h"

#include <string>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/account-field-patterns.h"
#include "gui/app/browser-sign-in.h"
#include "gui/app/config-manager.h"
#include "gui/app/site-addresses.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/excluded-from-capture.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"

// Blocks in a nested event loop until the box is closed, so signals and timers still run meanwhile
// and the page may be changed before the caller continues.
void ShowPageMessage(QWidget* page, QMessageBox::Icon icon, const QString& title,
                     const QString& text, QMessageBox::StandardButton button) {
  QMessageBox box(icon, title, text, button, page);
  box.setTextFormat(Qt::PlainText);
  box.setStyleSheet(MessageBoxStyleSheet());
  // Modal to the window only: the tray menu stays usable.
  box.setWindowModality(Qt::WindowModal);
  box.setDefaultButton(static_cast<QPushButton*>(nullptr));
  box.exec();
}

void OpenInBrowser(const QUrl& url) {
  VLOG(kLogInfo) << "Sign-in: opening a page of " << url.host().toStdString()
                 << " in the browser";
  // A browser that doesn't start is only logged. Callers get no result and can't react to it.
  if (!QDesktopServices::openUrl(url)) VLOG(kLogError) << "Sign-in: the browser did not start";
}

void OpenServerPage(const char* path) {
  // The two parts are joined as text with no slash added, so `path` has to bring its own leading
  // one. Tolerant mode lets QUrl repair small mistakes in a URL typed by hand, such as a stray
  // space.
  OpenInBrowser(
      QUrl(QString::fromStdString(ConfigManager::Instance()->TextSetting("server", "url")) +
               QString::fromLatin1(path),
           QUrl::TolerantMode));
}

// `provider` serves twice: as the first part of the path, so "github" gives "/github/auth?...",
// and as the name under which the nonce is requested.
void OpenProviderSignIn(const char* provider) {
  // The link that ends the sign-in must return the nonce: no other page can sign us in.
  const std::string path = "/" + std::string(provider) +
                           "/auth?receive_product_info=off&sender=app&nonce=" +
                           browsersignin::Begin(QString::fromLatin1(provider)).toStdString();
  OpenServerPage(path.c_str());
}

void OpenSsoSignIn() {
  const std::string path =
      "/sso/auth?src=app&nonce=" + browsersignin::Begin(QStringLiteral("sso")).toStdString();
  OpenServerPage(path.c_str());
}

QString TermsOfServiceAddress() {
  return SiteAddressText(SiteAddress::Website) + QStringLiteral("/terms-of-service");
}

QString PrivacyPolicyAddress() {
  return SiteAddressText(SiteAddress::Website) + QStringLiteral("/privacy-policy");
}

QString TermsSentence(const QString& termsText, const QString& privacyText,
                      const QString& sentence) {
  // The accent colour is written into the HTML itself, so the finished sentence keeps the colour
  // of the scheme it was built in.
  const QString link = QStringLiteral("<a style='color:") +
                       ColorManager::Instance()->Color(PaletteColor::Accent) +
                       QStringLiteral("; text-decoration:none;' href='%1'>%2</a>");
  // The two-argument arg() fills %1 and %2 in a single pass. Chained calls would also replace a %1
  // or %2 that arrived with the first inserted text. The link texts are escaped because the result
  // is shown as rich text.
  return sentence.arg(link.arg(TermsOfServiceAddress(), termsText.toHtmlEscaped()),
                      link.arg(PrivacyPolicyAddress(), privacyText.toHtmlEscaped()));
}

std::optional<QString> ReadEmailField(QWidget* page, const QLineEdit* field) {
  // Trimmed before the check, so a space pasted along with the address doesn't make it invalid.
  const QString email = field->text().trimmed();
  if (!MatchesEmail(email)) {
    ShowPageMessage(page, QMessageBox::Warning,
                    QCoreApplication::translate("SignInPages", "Invalid email"),
                    QCoreApplication::translate("SignInPages",
                                                "Please check and enter your email again."));
    return std::nullopt;
  }
  return email.toLower();
}

// toStdString() encodes as UTF-8, so text outside ASCII reaches the JSON value intact.
Json::Value Utf8(const QString& text) { return Json::Value(text.toStdString()); }

LinkWidget* MakeLink(const QString& prefix, const QString& link, bool arrow) {
  auto* widget = new LinkWidget;
  widget->setFont(FontManager::RegularFont(15));
  widget->SetText(prefix, link, arrow);
  return widget;
}

QLabel* MakeTitle(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(FontManager::SemiBoldFont(24));
  label->setAlignment(Qt::AlignHCenter);
  label->setWordWrap(true);
  return label;
}

QLabel* MakeText(const QString& text, int pixelSize) {
  auto* label = new QLabel(text);
  label->setFont(FontManager::RegularFont(pixelSize));
  label->setAlignment(Qt::AlignLeft);
  label->setWordWrap(true);
  return label;
}

// The label comes back empty: its text and colour appear only once SetTermsText has run, which the
// pages do from ApplyTheme.
QLabel* MakeTermsLabel(QWidget* page) {
  QLabel* terms = MakeText(QString());
  terms->setTextFormat(Qt::RichText);
  // QLabel emits linkActivated only while it doesn't open links itself. With true here, the click
  // would bypass OpenInBrowser and its log lines.
  terms->setOpenExternalLinks(false);
  QSizePolicy policy = terms->sizePolicy();
  // The height of wrapped text depends on its width; this flag makes the layout ask the label for
  // the height that fits.
  policy.setHeightForWidth(true);
  terms->setSizePolicy(policy);
  QObject::connect(terms, &QLabel::linkActivated, page,
                   [](const QString& link) { OpenInBrowser(QUrl(link)); });
  return terms;
}

// Rewrites the text as well as the sheet, because the link colour sits in the HTML and no style
// sheet change would reach it.
void SetTermsText(QLabel* terms) {
  terms->setStyleSheet(ColorManager::Instance()->ResolveTokens(
      ".QLabel { background-color:transparent; color:@textSecondary; }"));
  terms->setText(TermsSentence(
      QCoreApplication::translate("SignInPages", "Terms of Service"),
      QCoreApplication::translate("SignInPages", "Privacy Policy"),
      QCoreApplication::translate("SignInPages",
                                  "By creating an account, I agree to Velnor's %1 and %2.")));
}

void AddRows(QVBoxLayout* layout, const std::vector<std::pair<QWidget*, int>>& rows) {
  for (const auto& [widget, spacing] : rows) {
    layout->addWidget(widget);
    if (spacing > 0) layout->addSpacing(spacing);
  }
}

void FillColumn(QVBoxLayout* layout, const std::vector<std::pair<QWidget*, int>>& rows) {
  AddRows(layout, rows);
  layout->addStretch();
}

// Installs the layout on `page`, which must not have one yet. The layout's own spacing is 0, so
// the gaps between widgets are exactly those given to AddRows.
QVBoxLayout* MakeColumn(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(40, 0, 40, 0);
  layout->setSpacing(0);
  return layout;
}

// `className` must be the page's own class name, as the style sheet selects by it. The dot in
// ".QWidget" limits that rule to plain QWidget containers and leaves derived classes such as
// buttons and fields alone.
void SetPageSheet(QWidget* page, const char* className) {
  page->setStyleSheet(ColorManager::Instance()->ResolveTokens(
      QString::fromLatin1(className) + ", .QWidget { background-color:@surface; }"));
}

QString PrimaryLabelSheet() {
  return ColorManager::Instance()->ResolveTokens(".QLabel { color:@textPrimary; }");
}
