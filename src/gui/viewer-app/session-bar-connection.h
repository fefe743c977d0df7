#pragma once

#include <json/value.h>

class NCSessionBarWidget;

// The viewer session's link as the core reports it, on every bar: the reconnecting notice, the
// network-quality and duration timers (the controller's) that run while connected, the session
// clock they drive, the session controls enabled while connected, and the recording dot.
// Main thread only.
class SessionBarConnection {
 public:
  explicit SessionBarConnection(NCSessionBarWidget* owner) : owner_(owner) {}

  void OnConnected();
  void OnConnectionInterrupted();
  void OnConnectionLost();
  void OnConnectionClosed();
  // The host link's report reaches its row only while connected.
  void OnNetworkStatusReport(const Json::Value& message);
  void ApplyOwnNetworkStatus(const Json::Value& data);
  void ApplySessionRecordState(const Json::Value& data);
  void SetSessionControlsEnabled(bool enabled);
  // One second more of the session clock, shown on every bar.
  void DurationSessionTimer();

  bool Recording() const { return recording; }

 private:
  void StopTimers();

  NCSessionBarWidget* owner_;
  bool recording = false;
};
