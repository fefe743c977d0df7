#include "gui/signin/page-helpers.h"

#include <QDesktopServices>
#include <QLabel>
#include <QVBoxLayout>

#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"

void ShowPageMessage(QWidget* page, QMessageBox::Icon icon, const QString& title,
                     const QString& text, QMessageBox::StandardButton button) {
  QMessageBox box(icon, title, text, button, page);
  box.setTextFormat(Qt::PlainText);
  // Modal to the window only: the tray menu stays usable.
  box.setWindowModality(Qt::WindowModal);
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
  return JsonMembers(data).QStringOf(key, fallback);
}

bool BoolItem(const Json::Value& data, const char* key, bool fallback) {
  return JsonMembers(data).Bool(key, fallback);
}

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

void FillColumn(QVBoxLayout* layout, std::initializer_list<std::pair<QWidget*, int>> rows) {
  for (const auto& [widget, spacing] : rows) {
    layout->addWidget(widget);
    if (spacing > 0) layout->addSpacing(spacing);
  }
  layout->addStretch();
}

QVBoxLayout* MakeColumn(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(40, 0, 40, 0);
  layout->setSpacing(0);
  return layout;
}

void SetPageSheet(QWidget* page, const char* className) {
  page->setStyleSheet(ColorManager::Instance()->ResolveTokens(
      QString::fromLatin1(className) + ", .QWidget { background-color:@surface; }"));
}

QString PrimaryLabelSheet() {
  return ColorManager::Instance()->ResolveTokens(".QLabel { color:@textPrimary; }");
}
