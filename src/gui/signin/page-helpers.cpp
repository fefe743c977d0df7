#include "gui/signin/page-helpers.h"

#include <QDesktopServices>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"

void ShowPageMessage(QWidget* page, QMessageBox::Icon icon, const QString& title,
                     const QString& text, QMessageBox::StandardButton button) {
  QMessageBox box(icon, title, text, button, page);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(static_cast<QPushButton*>(nullptr));
  box.exec();
}

void OpenInBrowser(const QUrl& url) {
  VLOG(kLogInfo) << "Sign-in: opening a page of " << url.host().toStdString()
                 << " in the browser";
  if (!QDesktopServices::openUrl(url)) VLOG(kLogError) << "Sign-in: the browser did not start";
}

QString TermsOfServiceAddress() {
  return QStringLiteral(VELNOR_WEBSITE_URL) + QStringLiteral("/terms-of-service");
}

QString PrivacyPolicyAddress() {
  return QStringLiteral(VELNOR_WEBSITE_URL) + QStringLiteral("/privacy-policy");
}

QString TermsSentence(const QString& termsText, const QString& privacyText,
                      const QString& sentence) {
  const QString link = QStringLiteral("<a style='color:") +
                       ColorManager::Instance()->Color(PaletteColor::Accent) +
                       QStringLiteral("; text-decoration:none;' href='%1'>%2</a>");
  return sentence.arg(link.arg(TermsOfServiceAddress(), termsText.toHtmlEscaped()),
                      link.arg(PrivacyPolicyAddress(), privacyText.toHtmlEscaped()));
}

QString TextItem(const Json::Value& data, const char* key, const QString& fallback) {
  if (!data.isObject() || !data[key].isString()) return fallback;
  return QString::fromStdString(data[key].asString());
}

bool BoolItem(const Json::Value& data, const char* key, bool fallback) {
  if (!data.isObject() || !data[key].isBool()) return fallback;
  return data[key].asBool();
}

Json::Value Utf8(const QString& text) { return Json::Value(text.toStdString()); }
