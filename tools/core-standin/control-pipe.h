#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <json/value.h>

#include "clipboard-core.h"
#include "screen-shares.h"
#include "service-pipe.h"
#include "session-pipe.h"

inline constexpr const char kControlPipe[] = "Velnor_CoreStandin_Control_CP";

// What the control pipe drives.
class ControlHost {
 public:
  virtual ~ControlHost() = default;
  // Writes on velnor-gui's Application pipe now; reads its answer when `reply` is given.
  virtual bool SendToGui(const Json::Value& message, Json::Value* reply,
                         std::chrono::milliseconds connectFor) = 0;
  // {"gui_started","gui_running","gui_pid","gui_ready","gui_exit_code"}
  virtual Json::Value GuiStatus() const = 0;
  // The exit code of the velnor-gui this stand-in started, once it has ended within `timeout`.
  virtual std::optional<int> WaitGuiExit(std::chrono::milliseconds timeout) = 0;
  virtual ConfigStore& Config() = 0;
  // Queues a message for velnor-gui's Application pipe, in order, without waiting.
  virtual void PostToGui(const Json::Value& message) = 0;
  virtual CannedAnswers& Answers() = 0;
  // One frame from velnor-gui's grabber pipe, saved as a PNG (see FrameGrab::GrabToPng).
  // An empty `shareId` is the main share.
  virtual Json::Value GrabFrame(const std::string& pngPath, const std::string& shareId) = 0;
  virtual void RequestStop(const std::string& reason) = 0;
  virtual ClipboardCore& Clipboard() = 0;
  virtual ScreenShares& Screens() = 0;
  virtual SessionPipe& Session() = 0;
};

// "Velnor_CoreStandin_Control_CP": how a test steers the stand-in. Not part of velnor-core's
// vocabulary. Every command is answered with {"status":"ok",...} or {"status":"error","error"}:
//   {"type":"send","message":{...},"reply":bool,"connect_timeout_ms":N}
//       writes the message on kApplicationPipe; "reply" (default: true for "quit")
//       reads velnor-gui's answer into "reply".
//   {"type":"quit_gui","to_restart":bool,"timeout_ms":N}
//       sends "quit" and, for the velnor-gui it started, waits for its exit ("exit_code").
//   {"type":"status"}       the velnor-gui process: "gui_started" (by this stand-in),
//                           "gui_running", "gui_pid", "gui_ready", "gui_exit_code"
//   {"type":"get_config"}   the configuration document as "config_file"
//   {"type":"set_answer","command":TYPE,"reply":JSON or null}
//       replaces the handling of a Service pipe command by this reply (null: no reply at all)
//   {"type":"clear_answer","command":TYPE}
//   {"type":"set_config","section":S,"key":K,"value":JSON}
//       changes one setting and posts its change record, as "update_config_file" does
//   {"type":"grab_frame","png":PATH}
//       one grab request on kGrabberPipe; the frame is saved as a PNG at PATH; answers
//       the grab reply: "ok", "fourcc", "width", "height", "nothing_shared",
//       "source_unavailable", "saved"
//   {"type":"set_clipboard_answer","command":TYPE,"reply":JSON,"bytes_base64":B}
//       cans the reply to a "Velnor_ClipboardCore_CP" command; B goes into "velnor_cb_sm"
//       when it is given; without "reply" the canned one is cleared
//   {"type":"clipboard_received"}
//       the last "send_clipboard_data" as "message" and its segment bytes as "bytes_base64"
//   {"type":"clipboard_request","message":{...}} or {"type":"clipboard_request","junk_base64":B}
//       writes on "Velnor_ClipboardGui_CP" and answers velnor-gui's reply as "reply"
//   {"type":"screen_..."}   the screens shared with a viewer: see screen-shares.h
//   {"type":"session_commands","clear":bool}
//       the session commands received on "Velnor_Session_CP" so far, in order, as "commands";
//       "clear" forgets them afterwards
//   {"type":"exit"}         stops the stand-in
class ControlPipe : public JsonPipeServer {
 public:
  explicit ControlPipe(ControlHost& host) : host_(host) {}
  ~ControlPipe() override { Stop(); }

  bool HandleConnectionMessage(PipeHandle client) override;

 private:
  Json::Value Handle(const std::string& type, const Json::Value& command);
  Json::Value SendToGui(const Json::Value& command);
  Json::Value QuitGui(const Json::Value& command);
  // {"section","key","value"}: one setting changed, its change record posted to velnor-gui.
  Json::Value SetConfig(const Json::Value& command);

  ControlHost& host_;
};
