/*
 * Sets up what the menu tests share and catches the addresses they open. SetUp creates the
 * application first, then starts the log capture, serves the Service pipe and begins answering
 * message boxes; TearDown undoes the last two and drops the configuration singleton, so no
 * settings pass to the next test.
 */
#include "menu-test-support.h"

#include <cstdlib>

#include <QDesktopServices>
#include <QWidget>

#include "common/foundation/json-meta-type.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/toolkit/color-manager.h"
#include "support/json.h"
#include "support/widget-app.h"

namespace menutest {

UrlCatcher::UrlCatcher() {
  for (const char* scheme : {"https", "http", "mailto"}) {
    QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
}

// The handlers are registered for the whole process, so they must go before this object does.
UrlCatcher::~UrlCatcher() {
  for (const char* scheme : {"https", "http", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
}

void MenuTest::SetUp() {
  testsupport::App();
  RegisterJsonMetaType();
  setenv("VELNOR_WEBSITE_URL", "https://www.velnor.test", 1);
  setenv("VELNOR_SUPPORT_EMAIL", "support@velnor.test", 1);
  setenv("VELNOR_FEEDBACK_URL", "https://feedback.velnor.test", 1);
  logs_ = std::make_unique<testsupport::LogCapture>();
  core_ = std::make_unique<testsupport::RecordingPipe>(kServicePipe);
  // The report's audio devices; one name carries markup, which must stay text.
  core_->SetReply("get_audio_devices_sync", testsupport::Parse(R"({"status":"ok",
      "input":[{"name":"<b>Mic</b>","guid":"in-1"}],"output":[{"name":"Speakers","guid":"out-1"}]})"));
  // The reply is registered before serving starts, so even the first request finds it.
  core_->Serve();
  boxes_ = std::make_unique<testsupport::BoxRecorder>();
  SetScheme(ColorManager::kLight);
}

void MenuTest::TearDown() {
  boxes_.reset();
  core_.reset();
  ConfigManager::DeleteInstance();
}

}  // namespace menutest
