/*
 * Carries method calls across a JSON channel by giving both ends the same interface. The sending
 * end calls an operation on a SessionCommandEncoder, which turns it into a code and a list of
 * arguments, pairs these with the field names of that code's row and hands the finished envelope
 * to its sink. The receiving end gives the envelope to DispatchSessionCommand, which looks the
 * name up, reads the members and calls the matching operation on its own SessionCommandHandler.
 * The enum, the handler and the rows must therefore agree on order, number and type of arguments.
 */
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string>

#include <json/value.h>

#include "common/session/session-field.h"

// The viewer's session commands to velnor-core. Only the names travel; the codes are the rows of
// one table.
enum class SessionCommandCode : int {
  // The codes run from 0 to 46 without a gap and in the same order as the operations of
  // SessionCommandHandler. Insert nothing in the middle without renumbering what follows, because
  // the code is the index of the command's row.
  kOpenSession = 0,
  kCloseSession = 1,
  kJoin = 2,
  kQuit = 3,
  // A command of its own rather than a form of kQuit, since its operation takes a second flag and
  // so needs a different row of fields.
  kQuitSilently = 4,
  kSetIceServers = 5,
  kSetServiceQuality = 6,
  kSendMessageToPeer = 7,
  kSendDataChannelMessageToPeer = 8,
  kSendDataChannelMessage = 9,
  kSendBinaryDataChannelMessage = 10,
  kSendStats = 11,
  kRequestNetworkQuality = 12,
  kRequestConferenceNetworkQuality = 13,
  kServerNotAvailable = 14,
  kEnableModifierKeys = 15,
  kInteractionModeChanged = 16,
  kCurrentPrivilegeChanged = 17,
  kReconnectVertx = 18,
  kMouseMove = 19,
  kMouseDown = 20,
  kMouseUp = 21,
  kMouseWheel = 22,
  kKeyDown = 23,
  kKeyUp = 24,
  kKeyPress = 25,
  kSendScreenInput = 26,
  kSendScreenQuality = 27,
  kSetScreenRestriction = 28,
  kSetScreenGrabInfo = 29,
  kSendCursorShape = 30,
  kBroadcastCursors = 31,
  kSetAudioInputMuted = 32,
  kSetAudioInputDevice = 33,
  kSetAudioOutputDevice = 34,
  kSetAudioProcessingConfig = 35,
  kStartAdm = 36,
  kStopAdm = 37,
  kSetWebcamMuted = 38,
  kSetWebcamDevice = 39,
  kSetWebcamBackground = 40,
  kPreviewWebcamCapture = 41,
  kStartWebcamCapturer = 42,
  kStopWebcamCapturer = 43,
  kStopPreviewWebcamCaptureBeforeSwap = 44,
  kStartScreenShare = 45,
  kStopScreenShare = 46,
};

// The last code plus one: kStopScreenShare is 46, so the count is 47. A command added at the end
// must raise it, or the new code falls outside the range it describes.
inline constexpr int kSessionCommandCount = 47;

// One operation per command, in code order. Strings are UTF-8 byte strings; value arguments are
// passed through unchanged.
class SessionCommandHandler {
 public:
  // Virtual so that deleting an implementation through a SessionCommandHandler pointer runs the
  // destructor of the derived class.
  virtual ~SessionCommandHandler() = default;

  // All operations are pure virtual, so adding one stops every implementation, the encoder among
  // them, from being instantiated until it supplies the operation.
  virtual void OpenSession() = 0;
  virtual void CloseSession() = 0;
  // Six strings in a row and then two flags: the compiler can't catch two swapped strings, such as
  // uid and email, so check a call against this order and against the row of kJoin.
  virtual void Join(const std::string& roomName, const std::string& hostEmail,
                    const std::string& authToken, const std::string& uid, const std::string& email,
                    const std::string& username, bool isInvitation, bool isRemoteDesktop) = 0;
  virtual void Quit(bool fromHost) = 0;
  // Both flags are plain bools, so QuitSilently(true, false) and QuitSilently(false, true) both
  // compile and mean different things.
  virtual void QuitSilently(bool fromHost, bool swaping) = 0;
  virtual void SetIceServers(const Json::Value& iceServers) = 0;
  virtual void SetServiceQuality(const Json::Value& serviceQuality) = 0;
  // Two strings come before the message here, while SendDataChannelMessageToPeer takes one and
  // SendDataChannelMessage none; the number of arguments is what tells the three apart at a call.
  virtual void SendMessageToPeer(const std::string& address, const std::string& privateSessionToken,
                                 const Json::Value& message) = 0;
  virtual void SendDataChannelMessageToPeer(const std::string& sessionToken,
                                            const Json::Value& message) = 0;
  virtual void SendDataChannelMessage(const Json::Value& message) = 0;
  // A std::string knows its own length, so `data` may contain zero bytes; an implementation must
  // go by size() and not treat it as a C string.
  virtual void SendBinaryDataChannelMessage(const std::string& data) = 0;
  virtual void SendStats(const std::string& sessionToken) = 0;
  virtual void RequestNetworkQuality() = 0;
  virtual void RequestConferenceNetworkQuality(const std::string& sessionToken) = 0;
  virtual void ServerNotAvailable(const std::string& status) = 0;
  virtual void EnableModifierKeys(bool enable) = 0;
  virtual void InteractionModeChanged(const Json::Value& data) = 0;
  virtual void CurrentPrivilegeChanged(const std::string& privilege) = 0;
  virtual void ReconnectVertx() = 0;
  // Coordinates are 32-bit floats; a double passed in is narrowed, so 0.1 arrives as about
  // 0.100000001.
  virtual void MouseMove(float x, float y) = 0;
  // The button comes before the position. An int converts to float and back without an error, so a
  // call with btn in the wrong place still compiles.
  virtual void MouseDown(int btn, float x, float y, const Json::Value& modifiers) = 0;
  virtual void MouseUp(int btn, float x, float y, const Json::Value& modifiers) = 0;
  // The whole-number deltas come before the position. A call that puts the position first compiles
  // too, but cuts its fractions off: an x of 0.5 would become a deltaX of 0.
  virtual void MouseWheel(int deltaX, int deltaY, float x, float y,
                          const Json::Value& modifiers) = 0;
  virtual void KeyDown(int key, bool specialKey, const Json::Value& modifiers) = 0;
  virtual void KeyUp(int key, bool specialKey, const Json::Value& modifiers) = 0;
  // Takes no specialKey flag, unlike KeyDown and KeyUp, so its row has one member fewer than
  // theirs.
  virtual void KeyPress(int key, const Json::Value& modifiers) = 0;
  virtual void SendScreenInput(const std::string& sessionToken, const std::string& shareId,
                               const Json::Value& input) = 0;
  virtual void SendScreenQuality(const std::string& sessionToken, const std::string& quality) = 0;
  virtual void SetScreenRestriction(const std::string& mode) = 0;
  virtual void SetScreenGrabInfo(const std::string& grabType, bool sourceAvailable) = 0;
  virtual void SendCursorShape(const std::string& sessionToken, const Json::Value& shape) = 0;
  virtual void BroadcastCursors(const Json::Value& cursors) = 0;
  virtual void SetAudioInputMuted(bool muted) = 0;
  // Has the same parameter types as SetAudioOutputDevice, so only the name of the operation, and
  // thus the command's code, tells input from output.
  virtual void SetAudioInputDevice(const std::string& deviceGuid, const std::string& deviceName,
                                   bool needRestart) = 0;
  virtual void SetAudioOutputDevice(const std::string& deviceGuid, const std::string& deviceName,
                                    bool needRestart) = 0;
  virtual void SetAudioProcessingConfig(bool agcEnabled, bool dfnEnabled) = 0;
  virtual void StartAdm(bool fromDeviceChange, bool fromInputDeviceChange) = 0;
  virtual void StopAdm() = 0;
  virtual void SetWebcamMuted(bool muted, bool needRestart) = 0;
  // Unlike the two audio device operations, this one takes no needRestart; for the webcam that
  // flag belongs to SetWebcamMuted.
  virtual void SetWebcamDevice(const std::string& deviceGuid, const std::string& deviceName) = 0;
  virtual void SetWebcamBackground(const std::string& backgroundPath) = 0;
  virtual void PreviewWebcamCapture(const std::string& deviceGuid) = 0;
  virtual void StartWebcamCapturer() = 0;
  virtual void StopWebcamCapturer() = 0;
  virtual void StopPreviewWebcamCaptureBeforeSwap() = 0;
  virtual void StartScreenShare() = 0;
  virtual void StopScreenShare() = 0;
};

// The payload members of `code` in the order the operation takes them; empty outside the table.
std::span<const SessionField> SessionCommandFields(SessionCommandCode code);
// The name of `code`; empty outside the table.
std::string SessionCommandName(SessionCommandCode code);
// Exact, case-sensitive lookup of a command name.
bool SessionCommandFromName(const std::string& name, SessionCommandCode* code = nullptr);

// {"type":"session_command","command":name,"payload":payload}.
Json::Value WriteSessionCommand(SessionCommandCode code, const Json::Value& payload);
// True for a "session_command" envelope naming a known command; the payload is null when absent.
bool ReadSessionCommand(const Json::Value& message, SessionCommandCode* code,
                        Json::Value* payload = nullptr);

// Checks the envelope and every member strictly, then calls exactly one operation of `handler`.
// False (and no call) for anything malformed; never logs or throws.
bool DispatchSessionCommand(const Json::Value& message, SessionCommandHandler* handler);

// The writing side: every operation becomes one envelope handed to the sink.
class SessionCommandEncoder : public SessionCommandHandler {
 public:
  using Sink = std::function<void(const Json::Value&)>;

  // Explicit, so that a lambda or function isn't silently converted to an encoder where a handler
  // is expected.
  explicit SessionCommandEncoder(Sink sink);

  // The overrides repeat the handler's signatures exactly; with `override`, a parameter changed on
  // one side only is a compile error instead of a new, never called overload.
  void OpenSession() override;
  void CloseSession() override;
  void Join(const std::string& roomName, const std::string& hostEmail, const std::string& authToken,
            const std::string& uid, const std::string& email, const std::string& username,
            bool isInvitation, bool isRemoteDesktop) override;
  void Quit(bool fromHost) override;
  void QuitSilently(bool fromHost, bool swaping) override;
  void SetIceServers(const Json::Value& iceServers) override;
  void SetServiceQuality(const Json::Value& serviceQuality) override;
  void SendMessageToPeer(const std::string& address, const std::string& privateSessionToken,
                         const Json::Value& message) override;
  void SendDataChannelMessageToPeer(const std::string& sessionToken,
                                    const Json::Value& message) override;
  void SendDataChannelMessage(const Json::Value& message) override;
  void SendBinaryDataChannelMessage(const std::string& data) override;
  void SendStats(const std::string& sessionToken) override;
  void RequestNetworkQuality() override;
  void RequestConferenceNetworkQuality(const std::string& sessionToken) override;
  void ServerNotAvailable(const std::string& status) override;
  void EnableModifierKeys(bool enable) override;
  void InteractionModeChanged(const Json::Value& data) override;
  void CurrentPrivilegeChanged(const std::string& privilege) override;
  void ReconnectVertx() override;
  // JsonCpp has no float form: a float put into a Json::Value is widened to a double of the same
  // value, so 0.1f is carried as about 0.10000000149.
  void MouseMove(float x, float y) override;
  void MouseDown(int btn, float x, float y, const Json::Value& modifiers) override;
  void MouseUp(int btn, float x, float y, const Json::Value& modifiers) override;
  void MouseWheel(int deltaX, int deltaY, float x, float y, const Json::Value& modifiers) override;
  void KeyDown(int key, bool specialKey, const Json::Value& modifiers) override;
  void KeyUp(int key, bool specialKey, const Json::Value& modifiers) override;
  void KeyPress(int key, const Json::Value& modifiers) override;
  void SendScreenInput(const std::string& sessionToken, const std::string& shareId,
                       const Json::Value& input) override;
  void SendScreenQuality(const std::string& sessionToken, const std::string& quality) override;
  void SetScreenRestriction(const std::string& mode) override;
  void SetScreenGrabInfo(const std::string& grabType, bool sourceAvailable) override;
  void SendCursorShape(const std::string& sessionToken, const Json::Value& shape) override;
  void BroadcastCursors(const Json::Value& cursors) override;
  void SetAudioInputMuted(bool muted) override;
  void SetAudioInputDevice(const std::string& deviceGuid, const std::string& deviceName,
                           bool needRestart) override;
  void SetAudioOutputDevice(const std::string& deviceGuid, const std::string& deviceName,
                            bool needRestart) override;
  void SetAudioProcessingConfig(bool agcEnabled, bool dfnEnabled) override;
  void StartAdm(bool fromDeviceChange, bool fromInputDeviceChange) override;
  void StopAdm() override;
  void SetWebcamMuted(bool muted, bool needRestart) override;
  void SetWebcamDevice(const std::string& deviceGuid, const std::string& deviceName) override;
  void SetWebcamBackground(const std::string& backgroundPath) override;
  void PreviewWebcamCapture(const std::string& deviceGuid) override;
  void StartWebcamCapturer() override;
  void StopWebcamCapturer() override;
  void StopPreviewWebcamCaptureBeforeSwap() override;
  void StartScreenShare() override;
  void StopScreenShare() override;

 private:
  // Fills the payload from `args`, one per member of the command's row, and calls the sink.
  void Emit(SessionCommandCode code, std::initializer_list<Json::Value> args);

  // A std::function needs a copyable target, so a lambda that captures a unique_ptr can't be a
  // sink. Whatever the sink captures by reference must outlive the encoder.
  Sink sink_;
};
