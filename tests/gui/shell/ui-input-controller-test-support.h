#pragma once

// An input controller over real parts that need no running core: the main window, the viewer
// controller (its session commands kept in a list), the overlay managers, an input handler and
// pipe servers that are not started, and a recording Service pipe in place of the core.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "common/foundation/pipe-names.h"
#include "gui/account/profile-manager.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/app/presence-state.h"
#include "gui/capture/sharing-model.h"
#include "gui/input/input-handler-linux.h"
#include "gui/capture/local-mouse-shape-observer.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/main-window/application.h"
#include "gui/overlays/mouse-widget-manager.h"
#include "gui/overlays/spotlight-widget-manager.h"
#include "gui/shell/ui-input-controller.h"
#include "gui/viewer-app/client-application.h"
#include "support/log-capture.h"
#include "support/recording-pipe.h"
#include "support/widget-app.h"

namespace inputcontrollertest {

inline Json::Value User(const std::string& token, const std::string& name,
                        const std::string& connection = "p2p", const std::string& color = "red") {
  Json::Value user(Json::objectValue);
  user["session_token"] = token;
  user["username"] = name;
  user["color"] = color;
  user["privileges"] = "control";
  user["inputToken"] = "";
  user["connection_type"] = connection;
  return user;
}

class InputControllerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::App(), nullptr);
    PresenceState* presence = PresenceState::Instance();
    presence->SetUsersCount(0);
    presence->SetInvitationsCount(0);
    presence->SetPresentingAsGuest(false);
    viewer_.SetCommandSinkForTesting(
        [this](const Json::Value& envelope) { commands_.push_back(envelope); });
    controller_ = std::make_unique<UiInputController>();
    controller_->SetParts(Parts());
  }
  // The parts every test has.
  UiInputController::Parts Parts() {
    UiInputController::Parts parts;
    parts.mainWindow = &window_;
    parts.viewer = &viewer_;
    parts.appServer = &appServer_;
    parts.inputServer = &inputServer_;
    parts.inputHandler = &inputHandler_;
    parts.mice = &mice_;
    parts.spotlights = &spotlights_;
    parts.sharing = &sharing_;
    return parts;
  }
  // The parts with the account thread, the desktop and cursor-shape observers and the
  // shortcuts, as the whole wiring needs them.
  UiInputController::Parts PartsWithServices(ProfileManager* profileManager,
                                             LocalMouseShapeObserver* shapeObserver) {
    UiInputController::Parts parts = Parts();
    parts.profileManager = profileManager;
    parts.desktopObserver = DesktopChangeObserver::Instance();
    parts.mouseShapeObserver = shapeObserver;
    parts.shortcuts = ShortcutsManager::Instance();
    return parts;
  }
  void TearDown() override {
    controller_.reset();
    core_.Stop();
    PresenceState::Instance()->SetUsersCount(0);
  }

  // The payloads of the session commands named `command` sent so far.
  std::vector<Json::Value> Commands(const std::string& command) const {
    std::vector<Json::Value> found;
    for (const Json::Value& envelope : commands_) {
      if (envelope["command"].asString() == command) found.push_back(envelope["payload"]);
    }
    return found;
  }

  // Made first: the widgets below need the application.
  struct AppFirst {
    AppFirst() { testsupport::App(); }
  } appFirst_;
  testsupport::LogCapture logs_;
  testsupport::RecordingPipe core_{kServicePipe};
  // Before the viewer, which writes its last command here as it goes.
  std::vector<Json::Value> commands_;
  Application window_;
  ClientApplication viewer_;
  ApplicationIPCServer appServer_;
  InputMessageIPCServer inputServer_;
  InputHandlerLinux inputHandler_;
  MouseWidgetManager mice_;
  SpotlightWidgetManager spotlights_;
  SharedResourceManager sharing_;
  std::unique_ptr<UiInputController> controller_;
};

}  // namespace inputcontrollertest
