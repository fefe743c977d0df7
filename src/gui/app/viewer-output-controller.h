#pragma once

#include <string>

#include <json/value.h>

class JoinFlow;
class SessionCommandEncoder;

// The sending end of the viewer: each call turns a request of the viewer's windows, or an order
// of the core for the media engine, into a session command (or a message on the Service pipe),
// with its log line. What the viewer shows of a change stays with the viewer. Keeps no state;
// the host's names come from the join flow. Main thread.
class ViewerOutputController {
 public:
  ViewerOutputController(SessionCommandEncoder& encoder, const JoinFlow& join);

  // The join of the host's session that the join data name, as this user.
  void Join();
  // The failed-join statistics with `result_word` and the members of `extra`; on a failed write
  // `failure_text` is logged.
  void SendJoinStatistics(const char* result_word, const char* failure_text,
                          const Json::Value& extra = Json::Value());

  // Messages to the session's peers.
  void OutMessage(const Json::Value& data);
  void OutMessagePeerToPeer(const std::string& session_token, const Json::Value& data);
  void OutMessageBinary(const std::string& data);
  void OutMessageToPeer(const std::string& offerer_address,
                        const std::string& private_session_token, const Json::Value& data);
  void RedirectJoinSessionRequestToHost(const Json::Value& data);
  void FocusOut();

  // Statistics and quality.
  void OutTimeoutStats(const std::string& session_token);
  void NetworkQualityRequest();
  void ConferenceNetworkQualityRequest(const std::string& session_token);
  void InServiceQuality(const Json::Value& service_quality);
  void ServerNotAvailable(const std::string& status);
  // The statistics of a connection the user cancelled.
  void SendCancelStatistics();

  // The session's modes.
  void EnableModifierKeys(bool enable);
  void InteractionModeChanged(const Json::Value& data);
  void CurrentPrivilegeChanged(const std::string& privilege);
  void SetScreenRestriction(const std::string& mode);

  // The core's device orders for the media engine.
  void SetAudioProcessingConfig(bool agc_enabled, bool dfn_enabled);
  void SetAudioInputMuted(bool muted, bool by_user);
  void SetAudioInputDevice(const std::string& guid, const std::string& name, bool need_to_restart);
  void SetAudioOutputDevice(const std::string& guid, const std::string& name, bool need_to_restart);
  void StartAdm(bool from_device_change, bool from_input_device_change);
  void StopAdm();
  void SetWebcamCapturerMuted(bool muted, bool need_to_restart);
  void SetWebcamDevice(const std::string& guid, const std::string& name);
  void SetWebcamBackground(const std::string& path);
  void SetPreviewWebcamCapture(const std::string& guid);
  void StartWebcamCapturer();
  void StopWebcamCapturer();

  // Contact messages, sent by the main window's controller: this user leaves the host's
  // session, and the request to swap roles with the host.
  Json::Value SessionEndMessage(const std::string& uid) const;
  Json::Value SwapRequestMessage(bool request_from_host) const;

 private:
  SessionCommandEncoder& encoder_;
  const JoinFlow& join_;
};
