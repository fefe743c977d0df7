#pragma once

// Helpers of the profile page's and the notices' tests: the message boxes they raise, a
// recording browser, the colour schemes, and the page wired to a real account thread and the
// output controller against both stand-ins.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QString>
#include <QTimer>

#include <json/value.h>

#include "gui/app/application-ipc-server.h"
#include "support/color-schemes.h"
#include "support/core-standin.h"
#include "support/fake-browser.h"
#include "support/log-capture.h"
#include "support/message-boxes.h"
#include "support/private-display.h"
#include "support/server-standin.h"
#include "support/widget-app.h"

class EnterpriseProfileWidget;
class ProfileManager;
class PushButton;
class QWidget;
class UiOutputController;

namespace profiletest {

using testsupport::App;

using testsupport::BoxRecorder;

using testsupport::kSchemes;
using testsupport::NamedScheme;
using testsupport::SaveRendered;
using testsupport::SetScheme;

using testsupport::Rule;

// The form's or page's button that shows `text`.
PushButton* Button(QWidget* parent, const QString& text);

// The profile page in a window, its requests going through the output controller to a real
// account thread, which talks to the server stand-in; its answers coming back to the page. The
// core stand-in holds the configuration (the server's address) and records what the controller
// sends it. Every log line of the process is captured.
class ProfilePageTest : public ::testing::Test {
 protected:
  ProfilePageTest();
  ~ProfilePageTest() override;
  void SetUp() override;
  void TearDown() override;

  // Starts both stand-ins with the server's `rules`, the account thread and the page.
  void Start(const Json::Value& rules);
  // The page's Init, and the wait until its user view is current.
  void OpenPage();
  // The account thread's statuses so far.
  std::vector<std::string> Words() const;
  bool WaitForWords(size_t count);
  // The server stand-in's requests to `target`.
  std::vector<Json::Value> RequestsTo(const std::string& target) const;
  // No log line holds any of `secrets`.
  void ExpectNotLogged(const std::vector<std::string>& secrets) const;

  testsupport::ServerStandin server_;
  testsupport::CoreStandin core_;
  ApplicationIPCServer link_;
  bool listening_ = false;
  std::unique_ptr<ProfileManager> manager_;
  std::unique_ptr<UiOutputController> controller_;
  std::unique_ptr<QSignalSpy> answers_;
  std::unique_ptr<EnterpriseProfileWidget> page_;
  std::unique_ptr<testsupport::LogCapture> log_;
};

// A test on an X server of its own (openbox, exported before the application exists), for
// real keys through xdotool; skipped when the application object already exists.
class OwnDisplayFormTest : public ::testing::Test {
 protected:
  void SetUp() override;
  bool Xdo(const std::string& arguments) const;
  // Shows the widget as a window and waits until it takes keys.
  bool ShowActive(QWidget* window);
  testsupport::PrivateDisplay display_;
};

}  // namespace profiletest
