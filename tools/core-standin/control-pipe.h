#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <json/value.h>

#include "camera-core.h"
#include "clipboard-core.h"
#include "screen-shares.h"
#include "preview-camera.h"
#include "contact-player.h"
#include "event-bus-link.h"
#include "input-pipe.h"
#include "media-call.h"
#include "participant-file.h"
#include "peer-clients.h"
#include "service-pipe.h"
#include "session-clock.h"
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
  // Starts velnor-gui again ("--init") once the one this stand-in started has ended; false when
  // it started none or one still runs.
  virtual bool StartGuiAgain() = 0;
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
  virtual PreviewCamera& PreviewCam() = 0;
  virtual SessionPipe& Session() = 0;
  virtual CameraCore& Cameras() = 0;
  virtual ContactPlayer& Contact() = 0;
  virtual PeerClients& Peers() = 0;
  virtual MediaCall& Call() = 0;
  virtual StandinAudio& Audio() = 0;
  // The session ends as on velnor-gui's "close_session" (service-pipe.h).
  virtual void EndSession(bool quit) = 0;
  virtual SessionClock& Clock() = 0;
  virtual EventBusLink& EventBus() = 0;
};

// "Velnor_CoreStandin_Control_CP": how a test steers the stand-in. Not part of velnor-core's
// vocabulary. Every command is answered with {"status":"ok",...} or {"status":"error","error"}:
//   {"type":"send","message":{...},"reply":bool,"connect_timeout_ms":N}
//       writes the message on kApplicationPipe; "reply" (default: true for "quit")
//       reads velnor-gui's answer into "reply".
//   {"type":"quit_gui","to_restart":bool,"timeout_ms":N}
//       sends "quit" and, for the velnor-gui it started, waits for its exit ("exit_code").
//   {"type":"start_gui"}    starts velnor-gui ("--init") again after the one it started ended
//   {"type":"status"}       the velnor-gui process: "gui_started" (by this stand-in),
//                           "gui_running", "gui_pid", "gui_ready", "gui_exit_code"
//   {"type":"get_config"}   the configuration document as "config_file"
//   {"type":"set_answer","command":TYPE,"reply":JSON or null}
//       replaces the handling of a Service pipe command by this reply (null: no reply at all)
//   {"type":"clear_answer","command":TYPE}
//   {"type":"end_session"}  the core ends the session by itself, as "close_session" ends it
//   {"type":"set_chat_history","script":{"entries":[...],"end":E,"end_at":N}}
//       the replay of "get_chat_history" and "next_message": one entry per step, then "ok";
//       at step N (default: after the entries) E is played: "ok", "error", "silence" or "close"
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
//   {"type":"preview_camera",...}, {"type":"preview_camera_status"}
//       the preview camera that "preview_webcam_capture" starts and stops (preview-camera.h)
//   {"type":"session_commands","clear":bool}
//       the session commands received on "Velnor_Session_CP" so far, in order, as "commands";
//       "clear" forgets them afterwards
//   {"type":"camera_add","id":N,"nc":bool,"color":"#rrggbb","pattern":bool,"moving":bool,
//    "segment":bool,"segment_bytes":N,"frame_reply":R,"status":T,"delay_ms":N}
//       a camera of the session hubs: its segment "velnor_cam_sm_<N>" ("velnor_cam_sm_nc_<N>"
//       with "nc"), 640x480 BGRA in one colour or the pattern with a frame counter (with
//       "moving", shaded by a ramp that moves a step a frame: every pixel changes), made now
//       unless "segment" is false, "segment_bytes" long (a short one on purpose); and its frame
//       pipe "Velnor_Webcam_CP_<N>", which answers each frame request after "delay_ms" with R:
//       "ok" (default: a new frame is written, then {"status":"ok"}), "error", "no_status" ({}),
//       "text" ({"status":T}), "stall" (no answer until the camera is changed or removed, then
//       the pipe closes) or "close" (the pipe closes unanswered)
//   {"type":"camera_set","id":N,...}    changes what "camera_add" set; "segment" true makes the
//                                       missing segment now, false lets go of it
//   {"type":"camera_remove","id":N}     stops the frame pipe and lets go of the segment
//   {"type":"camera_status","id":N}     "requests", "frames" (written), "disconnections",
//                                       "segment" (mapped), "serving"
//   {"type":"renderer_send","renderer":"main"|"nc"|"preview","messages":[JSON,...],
//    "connect_timeout_ms":N}
//       writes the messages on one connection to velnor-gui's renderer pipe, each reply read
//       before the next message; answers "replies", their "reply_lengths" and "closed" (the
//       connection ended early); each exchange is kept in the record as {"type":"renderer"}
//   {"type":"contact_script"|"contact_send"|"contact_event"|"contact_actions",...}
//       the contact of the private chat (see contact-player.h)
//   {"type":"call_start",...}, {"type":"call_status"}, {"type":"call_stop"}
//       a call between two peers of the media engine in this process (media-call.h)
//   {"type":"audio_devices","input":[{"guid","name"}...],"output":[...],"alsa_adm":bool}
//       replaces the sound device lists (at first "0" "System" and "1" "System_Communication"
//       in both) and posts them as "audio_devices"; "set_audio_*_device" makes its guid current
//       and posts them again; "start_input_metering" posts an "input_vu_meter" ramp (-60 dB to
//       0 dB, 6 dB a step) every 100 ms until "stop_input_metering"; answers "metering": whether
//       a metering thread still runs (false: every level it made went out before these lists)
//   {"type":"input_send","events":[...],"interval_ms":N} or {"type":"input_send","event":{...}}
//       participants' events on velnor-gui's input pipe (input-pipe.h)
//   {"type":"chat_file_received","session_token":T,"file_name":N,"file_extension":".E",
//    "file_type_mime":M,"text":CONTENT}
//       a participant's file, written into the received-files folder and offered in the
//       session's chat as the core offers a file it received (participant-file.h)
//   {"type":"session_clock","every_ms":N} or {"type":"session_clock","stop":true}
//       the session's running time, posted as "duration_session" (session-clock.h)
//   {"type":"event_bus","answer":bool,"delay_ms":N}
//       the event-bus link's reports after "signaling_server" commands (event-bus-link.h)
//   {"type":"exit"}         stops the stand-in
class ControlPipe : public JsonPipeServer {
 public:
  explicit ControlPipe(ControlHost& host) : host_(host) {}
  ~ControlPipe() override { Stop(); }

  bool HandleConnectionMessage(PipeHandle client) override;
  // One command as if it came on the pipe (the scripts' "control" lines); "exit" included.
  Json::Value Run(const Json::Value& command);

 private:
  Json::Value Handle(const std::string& type, const Json::Value& command);
  Json::Value SendToGui(const Json::Value& command);
  Json::Value QuitGui(const Json::Value& command);
  // {"section","key","value"}: one setting changed, its change record posted to velnor-gui.
  Json::Value SetConfig(const Json::Value& command);

  ControlHost& host_;
  ParticipantFile participantFile_{
      [this](const Json::Value& message) { host_.PostToGui(message); }};
};
