#pragma once

#include <QString>
#include <QStringList>

#include <json/value.h>

class NCSessionBarWidget;

// The presenter swap as the viewer's session bar takes part in it: the connection data a peer
// hands this viewer (answered, and kept for that peer's launch), and the hand-over this viewer
// runs when it becomes presenter, whose answers it counts. Messages leave through the
// controller's signals. Main thread only.
class SessionBarSwap {
 public:
  explicit SessionBarSwap(NCSessionBarWidget* owner) : owner_(owner) {}

  void InMessageConferencePeer(const QString& type, const Json::Value& data);
  // The core's answers to the hand-over, which come with the session's own messages.
  void OnConnectionDataHostReply(const Json::Value& message);
  void OnCloseSessionReply(const Json::Value& message);
  void ConnectAllPeersForSwapSession(const Json::Value& swap_data);

  const Json::Value& SwapConnectionData() const { return swap_connection_data; }
  const QStringList& PendingSwapPeers() const { return pending_swap_peers; }

 private:
  void OnConnectionData(const Json::Value& message);
  void LaunchConnection();
  // An answer to the hand-over: its sender is no longer awaited.
  void Answered(const Json::Value& message, const char* log_text);

  NCSessionBarWidget* owner_;
  Json::Value swap_connection_data;
  QStringList pending_swap_peers;
};
