// The hold music follows the presence state and the configuration mirror through the shell's
// environment: typed connections from the model, no presence widget in the process.

#include "gui/shell/hold-music-environment.h"

#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <json/value.h>

#include "common/foundation/pipe-names.h"
#include "common/media/hold-music-controller.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/app/tray-test-helpers.h"
#include "support/recording-pipe.h"

namespace {

TEST(HoldMusicEnvironment, TheMusicIsDueAsThePresenceStateSays) {
  traytest::ScopedApp<QCoreApplication> app;
  // The core hears the presence's "session_started" and "session_stopped".
  testsupport::RecordingPipe core(kServicePipe);
  core.Serve();
  PresenceState presence;
  HoldMusicController* music = HoldMusicController::Instance();
  // A start delay the test never reaches: only the decisions are watched.
  music->SetTimings({600000, 200, 50, 150});
  music->Init(std::make_unique<ShellHoldMusicEnvironment>(&presence));
  EXPECT_FALSE(music->IsWaitingToStart());

  // Hosting alone, then a participant, then alone again.
  presence.SetSessionId("s-1");
  EXPECT_TRUE(music->IsWaitingToStart());
  presence.SetUsersCount(1);
  EXPECT_FALSE(music->IsWaitingToStart());
  presence.SetUsersCount(0);
  EXPECT_TRUE(music->IsWaitingToStart());
  // The host hands the session over.
  presence.UpdateSwapSessionForHost(true);
  EXPECT_FALSE(music->IsWaitingToStart());
  presence.UpdateSwapSessionForHost(false);
  EXPECT_TRUE(music->IsWaitingToStart());
  // The session ends.
  presence.SetSessionId("");
  EXPECT_FALSE(music->IsWaitingToStart());

  // Waiting in a host's waiting room, after a rejection: the change of the waiting flag clears it.
  music->InWaitingRoomRejected();
  presence.SetJoinUser(false, false, true, false, false);
  EXPECT_TRUE(music->IsWaitingToStart());

  // The mirror switches the music off, then tells of the new output device.
  Json::Value off(Json::objectValue);
  off["configuration_type"] = "audio";
  off["configuration_key"] = "hold_music_enabled";
  off["configuration_value"] = false;
  ConfigManager::Instance()->ApplySetting(off);
  EXPECT_FALSE(music->IsWaitingToStart());
  ConfigManager::Instance()->SetEffectiveOutputDeviceId("headset");
  EXPECT_EQ(music->OutputDeviceId(), "headset");

  HoldMusicController::DeleteInstance();
  ConfigManager::DeleteInstance();
  core.Stop();
}

}  // namespace
