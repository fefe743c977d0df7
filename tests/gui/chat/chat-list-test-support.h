#pragma once

// Helpers of the chat bubbles', lists' and private window's tests.

#include <string>

#include <QImage>
#include <QString>

#include <json/value.h>

#include "support/widget-app.h"
#include "support/qt-printers.h"

class QTextBrowser;
class QWidget;

namespace chatlisttest {

using testsupport::App;
using testsupport::SaveScreenshot;

// A message record as the private chat hands it to its list.
Json::Value Record(const std::string& id, const std::string& message, const std::string& email,
                   long long timestamp, bool codeBlock = false);

// The centre of the first character of `text` in the browser's viewport; (-1,-1) when absent.
QPoint TextPoint(QTextBrowser* browser, const QString& text);

}  // namespace chatlisttest

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace chatlisttest {

// Takes the links that QDesktopServices hands to the schemes it is registered for.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  explicit UrlRecorder(const QStringList& schemes);
  ~UrlRecorder() override;
  QStringList opened;

 public slots:
  void Open(const QUrl& url) { opened.append(url.toString()); }

 private:
  QStringList schemes_;
};

}  // namespace chatlisttest

#include <ostream>

// Texts in the failure messages as text.

namespace chatlisttest {

// An account address of this test's own. The tests share one secret service, where the
// history key is named by the account: two tests of one account would replace each other's key.
std::string OwnTestEmail();

}  // namespace chatlisttest
