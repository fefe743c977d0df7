#pragma once

#include <optional>
#include <string>

#include <json/value.h>

#include "common/foundation/log-message.h"

// The core's answer to a join ("join_result"); there is no 5.
enum class JoinResult {
  kConnected = 0,
  kAlreadyJoining = 1,
  kSignalingFailed = 2,
  kMachineOffline = 3,
  kAuthFailed = 4,
  kRemoteDesktopDisabled = 6,
  kStopped = 7,
  kStoppedByHost = 8,
  kTimedOut = 9,
  kFailed = 10,
  kPeerMessageFailed = 11,
  kReconnectBus = 12,
  kEndedUnexpectedly = 13,
};

// The result a code names; none for a code the core does not send.
std::optional<JoinResult> JoinResultOf(int code);

// What a result writes before it acts (its log line and its failed-join statistics) and the
// texts of its notification, where it has one of its own: plain for an anonymous join, named
// otherwise; untranslated, in the viewer's context.
struct JoinResultReport {
  LogSeverity severity = kLogInfo;
  const char* line = nullptr;  // none for results that log nothing
  bool lineEndsWithJoinType = false;
  const char* statistics = nullptr;  // the result word; none for results without statistics
  const char* statisticsFailure = nullptr;
  const char* plain = nullptr;
  const char* named = nullptr;
};
const JoinResultReport& ReportOf(JoinResult result);

// Where the viewer stands with a join.
enum class JoinState {
  kIdle,         // window hidden
  kConnecting,   // a join request sent, waiting for the host
  kConnected,    // the host's screen shown
  kWaitingRoom,  // a meeting's waiting room
  kClosing,      // the window on its way out
};
const char* JoinStateName(JoinState state);

// The join flow of the viewer without its windows: where the join stands, the join data, the
// last result and the presenter-swap flags. Main thread.
class JoinFlow {
 public:
  // Whether a join may go from `from` to `to`; staying is always allowed.
  static bool Allowed(JoinState from, JoinState to);
  // The one way to change the state: a move that is not allowed is logged and refused.
  bool MoveTo(JoinState next);
  JoinState State() const { return state_; }

  // A join request's data is usable when it names the host, its token, and what the kind of
  // join needs: an e-mail unless invited, a name unless invited or remote desktop.
  static bool IsValidRequest(const Json::Value& join);
  const Json::Value& Data() const { return data_; }
  void SetData(const Json::Value& data) { data_ = data; }
  // A string member of the join data; members of another type read as empty.
  std::string Text(const char* key) const;
  bool IsAnonymous() const;

  // Takes a result code: false for the end of the session left for a swap, which only clears
  // that mark; otherwise the code becomes the last result and `previous` gets the one before.
  bool TakeResult(int code, int* previous);
  int LastResult() const { return lastResult_; }

  // The presenter swap.
  void LeaveToSwap();
  void BecomePresenterAfterSwap();
  void ClearSwap();
  void ClearLeftForSwap() { leftForSwap_ = false; }
  bool Swapping() const { return swapping_; }
  bool SwapFinished() const { return swapFinished_; }
  // A join while leaving to swap continues the swap: the screen stays as it is.
  bool ContinuesSwap() const { return swapping_ && !swapFinished_; }
  // The core's own swapping state: kept, and read by nothing in the viewer.
  void SetCoreSwapping(bool swapping) { coreSwapping_ = swapping; }
  bool SwapFromHostAccepted() const { return swapFromHostAccepted_; }
  void SetSwapFromHostAccepted(bool accepted) { swapFromHostAccepted_ = accepted; }

  // The meeting joined through the waiting room, and whether it is a contact's direct call.
  const std::string& MeetingId() const { return meetingId_; }
  void SetMeetingId(const std::string& meeting_token) { meetingId_ = meeting_token; }
  void SetExpectedCallToken(const std::string& token) { expectedCallToken_ = token; }
  // Whether the meeting is the call the user placed to a contact; the expectation is used up.
  bool TakeExpectedCall(const std::string& meeting_token);
  bool DirectCall() const { return directCall_; }
  void SetDirectCall(bool direct) { directCall_ = direct; }

 private:
  JoinState state_ = JoinState::kIdle;
  Json::Value data_;
  int lastResult_ = -1;
  bool swapping_ = false;
  bool swapFinished_ = false;
  bool leftForSwap_ = false;
  bool coreSwapping_ = false;
  bool swapFromHostAccepted_ = false;
  std::string meetingId_;
  std::string expectedCallToken_;
  bool directCall_ = false;
};
