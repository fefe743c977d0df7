#pragma once

// What the benchmarks of the viewer window share: the core stand-in's control pipe, the host's
// screen it serves, and the viewer joined to the host with the host's video shown.

#include <QApplication>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "gui/viewer-app/client-application.h"
#include "gui/viewer/native-client-widget.h"

namespace viewerbench {

// A command to the core stand-in's control pipe; its reply (empty when the pipe did not answer).
inline Json::Value Control(Json::Value command) {
  Json::Value reply;
  SendPipeRequest("Velnor_CoreStandin_Control_CP", command, &reply, {.verbose = false});
  return reply;
}

// The command that writes a frame of the host's screen at this size.
inline Json::Value ScreenFrame(int width, int height) {
  Json::Value frame(Json::objectValue);
  frame["type"] = "screen_frame";
  frame["id"] = 1;
  frame["width"] = width;
  frame["height"] = height;
  return frame;
}

// The core stand-in registers the host's screen, as it does once the host shares it.
// The host's screen, or a participant's shared screen (its window of its own) when asked.
inline bool RegisterHostScreen(bool participant_share = false) {
  Json::Value announce(Json::objectValue);
  announce["type"] = "screen_register";
  announce["id"] = 1;
  announce["session_token"] = participant_share ? "5" : "0";
  announce["share_id"] = "";
  announce["display_name"] = participant_share ? "Presenter" : "Host";
  return Control(announce)["reply"]["status"] == "ok";
}

// Joined, and the host shares video: the window shows the view; the frames are let through as
// the core lets them.
inline void JoinHost(QApplication& app, ClientApplication* viewer) {
  Json::Value join(Json::objectValue);
  join["data"]["sender_uid"] = "u-host";
  join["data"]["sender_email"] = "host@example.org";
  join["data"]["sender_username"] = "Host";
  join["data"]["token"] = "t";
  viewer->InJoinUser(join);
  emit viewer->OnJoinUserResultSignal(0, Json::Value(Json::objectValue));
  app.processEvents();
  viewer->OnShareAudioOnlyChanged(false);
  viewer->ViewForTesting()->SetFrameUpdateEnabled(true);
}

}  // namespace viewerbench
