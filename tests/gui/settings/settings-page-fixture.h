#pragma once

// The core stand-in and the configuration mirror filled from it, as the settings pages find them
// in the program; and, on demand, the settings window fed by the mirror as the main window has
// it.

#include <memory>

#include <QObject>

#include <json/value.h>

#include "contacts-test-support.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/config-manager.h"
#include "gui/settings/configuration-dialog.h"
#include "gui/shell/ui-output-controller.h"
#include "support/core-standin.h"

namespace settingstest {

// A change record as the mirror hands it on.
inline Json::Value Record(const char* section, const char* key, const Json::Value& value) {
  Json::Value record;
  record["configuration_type"] = section;
  record["configuration_key"] = key;
  record["configuration_value"] = value;
  return record;
}

class CoreMirrorTest : public contactstest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(core_.Start({"--no-gui"}));
    BeforeMirror();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ConfigManager::Instance()->Init());
  }
  void TearDown() override {
    dialog_.reset();
    if (server_) server_->Stop();
    server_.reset();
    ConfigManager::DeleteInstance();
  }
  // Between the stand-in's start and the mirror's first reading of its document.
  virtual void BeforeMirror() {}

  // The core's change records over the real Application pipe into the mirror, and from the
  // mirror to a new settings window.
  void BuildDialog() {
    server_ = std::make_unique<ApplicationIPCServer>();
    ASSERT_TRUE(ConfigManager::Instance()->ConnectSignals(server_.get()));
    server_->StartListening(false);
    dialog_ = std::make_unique<ConfigurationDialog>();
    QObject::connect(ConfigManager::Instance(), &ConfigManager::ConfigurationUpdatedSignal,
                     dialog_.get(), &ConfigurationDialog::ConfigurationUpdated);
  }

  testsupport::CoreStandin core_;
  std::unique_ptr<ApplicationIPCServer> server_;
  UiOutputController output_;
  std::unique_ptr<ConfigurationDialog> dialog_;
};

}  // namespace settingstest
