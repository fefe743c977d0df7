#pragma once

// The names under which velnor-gui, velnor-core and velnor-updater meet: pipes (sockets in the
// runtime folder), shared-memory segments and named events. Peers rely on them byte for byte;
// every use in the code, the stand-ins and the tests takes them from here.

// Pipes served by velnor-core.
inline constexpr const char kServicePipe[] = "Velnor_Service_CP";
inline constexpr const char kSessionPipe[] = "Velnor_Session_CP";
inline constexpr const char kLogPipe[] = "Velnor_Log_CP";
inline constexpr const char kClipboardCorePipe[] = "Velnor_ClipboardCore_CP";
// Followed by a camera id.
inline constexpr const char kWebcamPipePrefix[] = "Velnor_Webcam_CP_";
inline constexpr const char kPreviewWebcamPipePrefix[] = "Velnor_Preview_Webcam_CP_";
// Followed by a shared screen's id.
inline constexpr const char kScreenPipePrefix[] = "Velnor_Screen_CP_";

// Pipes served by velnor-gui.
inline constexpr const char kApplicationPipe[] = "Velnor_Application_CP";
inline constexpr const char kInputMessagePipe[] = "Velnor_InputMessage_CP";
inline constexpr const char kGrabberPipe[] = "Velnor_Grabber_CP";
// Followed by an extra share's id.
inline constexpr const char kGrabberPipePrefix[] = "Velnor_Grabber_CP_";
inline constexpr const char kClipboardGuiPipe[] = "Velnor_ClipboardGui_CP";
inline constexpr const char kWebcamRendererPipe[] = "Velnor_Webcam_renderer_CP";
inline constexpr const char kWebcamRendererNcPipe[] = "Velnor_Webcam_renderer_NC_CP";
inline constexpr const char kPreviewWebcamRendererPipe[] = "Velnor_Preview_Webcam_renderer_CP";
inline constexpr const char kScreenRendererPipe[] = "Velnor_Screen_renderer_CP";

// Pipe served by velnor-updater.
inline constexpr const char kUpdaterPipe[] = "Velnor_Updater_Service_CP";

// Shared-memory segments.
inline constexpr const char kGrabSegment[] = "velnor_grab_sm";
// Followed by an extra share's id.
inline constexpr const char kGrabSegmentPrefix[] = "velnor_grab_sm_";
// Sharing icon of an invitation or swap request, for the length of one command.
inline constexpr const char kInvitationIconSegment[] = "velnor_is_sm";
// Followed by a number: the icons of a window list.
inline constexpr const char kWindowIconSegmentPrefix[] = "velnor_wl_sm";
inline constexpr const char kClipboardSegment[] = "velnor_cb_sm";
// Followed by a camera id.
inline constexpr const char kCameraSegmentPrefix[] = "velnor_cam_sm_";
inline constexpr const char kCameraNcSegmentPrefix[] = "velnor_cam_sm_nc_";
inline constexpr const char kPreviewCameraSegmentPrefix[] = "velnor_preview_cam_sm_";
// Followed by a screen sink's id, "_" and the segment's generation.
inline constexpr const char kScreenSegmentPrefix[] = "velnor_scr_sm_";

// Named events.
inline constexpr const char kGuiReadyEvent[] = "velnor_gui_ev";
