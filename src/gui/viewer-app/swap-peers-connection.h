#pragma once

#include <cstdint>
#include <functional>

#include <QPointer>
#include <QString>
#include <QStringList>

#include <json/value.h>

class QObject;

// The presenter swap's hand-over, run by the viewer's session bar controller when the viewer
// closes after a swap (NCSessionBarWidget::ConnectAllPeersForSwapSession): every participant
// gets the data to join the new session and is told to connect, with bounded waits for their
// answers, then the core is asked to close the viewer session and open the new one.
//
// Main thread only. The waits keep the event loop turning, so the peers' answers (which the
// session message dispatcher removes from the controller's pending list) and the participant
// count (PresenceState) change meanwhile. Every wait ends at once when the controller is
// destroyed; from then on nothing of it is touched.
class SwapPeersConnection {
 public:
  using CoreSender = std::function<void(const Json::Value& message)>;
  using PeerSender = std::function<void(const QString& session_token, const Json::Value& message)>;
  // Milliseconds from any fixed start.
  using Clock = std::function<int64_t()>;

  // `pending` belongs to `controller`; the senders emit the controller's OutMessageSignal and
  // OutMessagePeerToPeerSignal.
  SwapPeersConnection(QObject* controller, QStringList* pending, CoreSender to_core,
                      PeerSender to_peer);

  // Tests drive the waits with their own clock.
  void SetClock(Clock clock) { clock_ = std::move(clock); }

  // The whole procedure; false when the controller was destroyed before it ended.
  bool Run(const Json::Value& swap_data);

 private:
  bool Alive() const { return !controller_.isNull(); }
  // Lets pending events run, waking up by `deadline` (clock milliseconds) at the latest.
  void ProcessEventsUntil(int64_t deadline);
  bool WaitForConnectionData();
  bool WaitForPeersConnected(int64_t users);
  bool WaitForCloseAnswer();

  QPointer<QObject> controller_;
  QStringList* pending_;
  CoreSender toCore_;
  PeerSender toPeer_;
  Clock clock_;
};
