#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVector>

#include "support/color-schemes.h"
#include "support/log-capture.h"
#include "support/message-boxes.h"
#include "support/recording-pipe.h"

class QWidget;

namespace menutest {

// Addresses opened through the desktop, caught by Qt's URL handlers instead of a browser.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  UrlCatcher();
  ~UrlCatcher() override;
  const QVector<QUrl>& Opened() const { return opened_; }

 public slots:
  void Open(const QUrl& url) { opened_.append(url); }

 private:
  QVector<QUrl> opened_;
};

using testsupport::kSchemes;
using testsupport::SaveRendered;
using testsupport::SetScheme;

// Every menu test: the application, the site addresses of the test, every log line, velnor-core's
// Service pipe served in the test and message boxes answered with their first button.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<testsupport::LogCapture> logs_;
  std::unique_ptr<testsupport::RecordingPipe> core_;
  std::unique_ptr<testsupport::BoxRecorder> boxes_;
};

}  // namespace menutest
