#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <json/value.h>

// What the sign-in pages share: their warning boxes, the browser, the web site's links and the
// items of a status read with their defaults.

// A modal box parented to the page with one button and no default button. Texts are plain:
// some come from the server. Never excluded from capture.
void ShowPageMessage(QWidget* page, QMessageBox::Icon icon, const QString& title,
                     const QString& text, QMessageBox::StandardButton button = QMessageBox::Close);

// The system's browser (xdg-open); logged, the address itself never (it may hold a ticket).
void OpenInBrowser(const QUrl& url);

// The server's page at `path`, and the pages that sign in with a provider ("github", "google",
// "slack") or with single sign-on, in the browser. A sign-in page carries the nonce that its
// "velnor:signin" link must return.
void OpenServerPage(const char* path);
void OpenProviderSignIn(const char* provider);
void OpenSsoSignIn();

// "<web site>/terms-of-service" and "<web site>/privacy-policy".
QString TermsOfServiceAddress();
QString PrivacyPolicyAddress();
// The terms sentence with both links in the active scheme's accent colour.
QString TermsSentence(const QString& termsText, const QString& privacyText,
                      const QString& sentence);

class LinkWidget;
class QLabel;
class QVBoxLayout;

// The pieces every page is built of: a link in the regular 15 px font, a centred, wrapped
// semi-bold 24 px title, a left-aligned, wrapped regular text, and the pages' column with 40 px
// side margins.
LinkWidget* MakeLink(const QString& prefix, const QString& link, bool arrow);
QLabel* MakeTitle(const QString& text);
QLabel* MakeText(const QString& text, int pixelSize = 15);
QVBoxLayout* MakeColumn(QWidget* page);
// Adds the widgets top to bottom, each followed by its spacing (0: none); FillColumn then
// closes the column with a stretch.
void AddRows(QVBoxLayout* layout, const std::vector<std::pair<QWidget*, int>>& rows);
void FillColumn(QVBoxLayout* layout, const std::vector<std::pair<QWidget*, int>>& rows);
// The terms sentence of the sign-up pages: rich text in the secondary colour whose links open in
// the browser (connected for as long as `page` lives); SetTermsText writes it for the active
// scheme.
QLabel* MakeTermsLabel(QWidget* page);
void SetTermsText(QLabel* terms);
// The page's own rule with the surface background, and the primary text colour for labels.
void SetPageSheet(QWidget* page, const char* className);
QString PrimaryLabelSheet();

class QLineEdit;
// The address typed in `field`, trimmed and in lower case; none after the page's "Invalid email"
// box when the text is no e-mail address.
std::optional<QString> ReadEmailField(QWidget* page, const QLineEdit* field);
Json::Value Utf8(const QString& text);
