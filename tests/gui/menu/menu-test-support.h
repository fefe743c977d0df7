#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVector>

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

// 1 light, 2 dark.
void SetScheme(int scheme);
struct NamedScheme {
  int scheme;
  const char* name;
};
inline constexpr NamedScheme kSchemes[] = {{1, "light"}, {2, "dark"}};

// The widget as drawn now, saved as a screenshot under `name`.
void SaveRendered(QWidget* widget, const std::string& name);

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
