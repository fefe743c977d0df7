// The join flow's states, results and flags, apart from the windows that show them.

#include "common/foundation/json-read.h"
#include "gui/app/join-flow.h"

#include <QtGlobal>

namespace {

// The object check comes first because isMember may not be asked of a number, string or array. A
// member whose value is null still counts as present.
bool Present(const Json::Value& object, const char* key) {
  return object.isObject() && object.isMember(key);
}

// A flag and a present member differ: {"invitation": false} is Present but not a Flag.
bool Flag(const Json::Value& object, const char* key) {
  return JsonMembers(object).Bool(key, false);
}

// The texts are translated where they are shown, in the viewer's context.
#define VIEWER_TEXT(text) QT_TRANSLATE_NOOP("ClientApplication", text)

// One row ties a result to its report. JoinResultOf and ReportOf both search these rows, so a
// result needs one to be recognised at all.
struct ResultRow {
  JoinResult result;
  JoinResultReport report;
};

// Values follow the member order of JoinResultReport, and those left out at the end keep their
// defaults: kTimedOut has statistics but no texts. Most members are plain character pointers, so
// two swapped strings would still compile. The empty rows at the end are needed too, since without
// them JoinResultOf would find no result for codes 12 and 13.
const ResultRow kResults[] = {
    {JoinResult::kConnected, {kLogInfo, "ClientApplication: user connected"}},
    {JoinResult::kAlreadyJoining,
     {kLogWarning, "ClientApplication: user already joining", false, "already_joining",
      "ClientApplication: join user already joining statistic failed",
      VIEWER_TEXT("You are already joining someone else's screen."),
      VIEWER_TEXT("You are already joining someone else's screen.")}},
    {JoinResult::kSignalingFailed,
     {kLogError, "ClientApplication: connection failed, ", true, "signaling_connection_failed",
      "ClientApplication: join user signaling connection failed statistic failed",
      VIEWER_TEXT("Connection to the server failed, please check your Internet connection."),
      VIEWER_TEXT("Connection to the server failed, please check your Internet connection.")}},
    {JoinResult::kMachineOffline,
     {kLogInfo, "ClientApplication: machine offline", false, "machine_offline",
      "ClientApplication: join user machine offline statistic failed",
      VIEWER_TEXT("Can't join user's screen. If user is still online, please check your network "
                  "settings."),
      VIEWER_TEXT("Cannot join %1's screen. If %1 is still online, please check your network "
                  "settings.")}},
    {JoinResult::kAuthFailed,
     {kLogWarning, "ClientApplication: auth failed", false, "auth_failed",
      "ClientApplication: join user auth failed statistic failed",
      VIEWER_TEXT("Cannot join user's screen, authentication has failed."),
      VIEWER_TEXT("Cannot join %1's screen, authentication has failed, please contact support.")}},
    // The same plain notification for every kind of join.
    {JoinResult::kRemoteDesktopDisabled,
     {kLogWarning, "ClientApplication: remote desktop is disabled", false,
      "remote_desktop_disabled", "ClientApplication: remote desktop disabled statistic failed",
      VIEWER_TEXT("Remote desktop is disabled!"), nullptr}},
    {JoinResult::kStopped, {kLogInfo, "ClientApplication: connection stopped"}},
    {JoinResult::kStoppedByHost,
     {kLogInfo, "ClientApplication: connection stopped from host", false, nullptr, nullptr,
      VIEWER_TEXT("User has ended the session."), VIEWER_TEXT("%1 has ended the session.")}},
    {JoinResult::kTimedOut,
     {kLogWarning, "ClientApplication: connection timeout", false, "connection_timeout",
      "ClientApplication: join user connection timeout statistic failed"}},
    {JoinResult::kFailed,
     {kLogError, "ClientApplication: failed, ", true, "failed",
      "ClientApplication: join user failed result statistic failed",
      VIEWER_TEXT("Unexpected error, please contact support."),
      VIEWER_TEXT("Unexpected error, please contact support.")}},
    {JoinResult::kPeerMessageFailed,
     {kLogInfo, nullptr, false, "send_message_to_peer_failed",
      "ClientApplication: join user send message to peer statistic failed"}},
    {JoinResult::kReconnectBus, {}},
    {JoinResult::kEndedUnexpectedly, {}},
};

}  // namespace

// The code is compared with the rows rather than cast, so a number without a row, such as 5, never
// becomes a JoinResult.
std::optional<JoinResult> JoinResultOf(int code) {
  for (const ResultRow& row : kResults) {
    if (static_cast<int>(row.result) == code) return row.result;
  }
  return std::nullopt;
}

// The reference points to static storage on both paths, so callers may keep it. A result without a
// row gets the defaults: no line, no statistics, no texts.
const JoinResultReport& ReportOf(JoinResult result) {
  for (const ResultRow& row : kResults) {
    if (row.result == result) return row.report;
  }
  static const JoinResultReport kNone;
  return kNone;
}

const char* JoinStateName(JoinState state) {
  switch (state) {
    case JoinState::kIdle:
      return "idle";
    case JoinState::kConnecting:
      return "connecting";
    case JoinState::kConnected:
      return "connected";
    case JoinState::kWaitingRoom:
      return "waiting room";
    case JoinState::kClosing:
      return "closing";
  }
  return "unknown";
}

// The only moves refused are those to kConnected from idle, the waiting room or closing. A join in
// the waiting room must therefore pass through kConnecting before the screen can be shown.
bool JoinFlow::Allowed(JoinState from, JoinState to) {
  if (from == to) return true;
  switch (to) {
    // The host's screen comes only to a join under way.
    case JoinState::kConnected:
      return from == JoinState::kConnecting;
    // A join request, the waiting room and closing may come at any time; the window's closing
    // ends whatever was under way.
    case JoinState::kConnecting:
    case JoinState::kWaitingRoom:
    case JoinState::kClosing:
    case JoinState::kIdle:
      return true;
  }
  return false;
}

// After a refusal state_ is unchanged, so the caller must look at the result before acting on the
// new state.
bool JoinFlow::MoveTo(JoinState next) {
  if (!Allowed(state_, next)) {
    VLOG(kLogWarning) << "ClientApplication: the join cannot go from " << JoinStateName(state_)
                      << " to " << JoinStateName(next);
    return false;
  }
  state_ = next;
  return true;
}

// Only "remote_desktop" and "invitation" are read as flags; the rest need only be present. With
// "sender_uid", "token" and a true "invitation" the data passes, while a true "remote_desktop"
// still needs "sender_email". Data that is not an object fails at the first test.
bool JoinFlow::IsValidRequest(const Json::Value& join) {
  return Present(join, "sender_uid") &&
         (Flag(join, "invitation") || Present(join, "sender_email")) &&
         (Flag(join, "remote_desktop") || Flag(join, "invitation") ||
          Present(join, "sender_username")) &&
         Present(join, "token");
}

// Before SetData the data is null and reads as empty here. A missing key yields a null value,
// which is no string and so reads as empty too.
std::string JoinFlow::Text(const char* key) const {
  if (!data_.isObject()) return std::string();
  const Json::Value& value = data_[key];
  return value.isString() ? value.asString() : std::string();
}

// The same two flags let IsValidRequest accept data without "sender_username".
bool JoinFlow::IsAnonymous() const {
  return Flag(data_, "remote_desktop") || Flag(data_, "invitation");
}

// Only kStopped uses up the mark; other codes are recorded and leave it set. With a last result of
// 0, LeaveToSwap and then 7 returns false and keeps 0; a second 7 returns true, with 0 as the
// previous.
bool JoinFlow::TakeResult(int code, int* previous) {
  if (leftForSwap_ && code == static_cast<int>(JoinResult::kStopped)) {
    VLOG(kLogInfo) << "ClientApplication: the session left for a swap has stopped";
    leftForSwap_ = false;
    return false;
  }
  // Must precede the assignment below, or the caller would get the new code back.
  if (previous) *previous = lastResult_;
  lastResult_ = code;
  return true;
}

// swapFinished_ is not touched, so ContinuesSwap holds after this only while that flag is clear.
void JoinFlow::LeaveToSwap() {
  swapping_ = true;
  leftForSwap_ = true;
}

void JoinFlow::BecomePresenterAfterSwap() {
  swapping_ = true;
  swapFinished_ = true;
}

// leftForSwap_ stays set, so a kStopped that arrives later is still swallowed by TakeResult.
void JoinFlow::ClearSwap() {
  swapping_ = false;
  swapFinished_ = false;
}

// The comparison must come before the clearing. A token that does not match uses up the
// expectation as well, and an empty one never matches, even when nothing is expected.
bool JoinFlow::TakeExpectedCall(const std::string& meeting_token) {
  const bool direct = !meeting_token.empty() && meeting_token == expectedCallToken_;
  expectedCallToken_.clear();
  return direct;
}
