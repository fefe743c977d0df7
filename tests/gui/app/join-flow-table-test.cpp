// The join flow without windows: its states and the moves it refuses, the results the core may
// send, the join requests it accepts, and the marks of a presenter swap.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/app/join-flow.h"
#include "support/json.h"
#include "support/log-capture.h"

namespace {

using S = JoinState;

TEST(JoinFlowTable, TheHostsScreenComesOnlyToAJoinUnderWay) {
  // The moves are tried in order on a fresh flow, which starts out idle, and accepted[i] is the
  // answer to moves[i]. A refused move keeps the state, and the next one starts from there: in the
  // waiting room row kConnected is refused, kConnecting is accepted from kWaitingRoom, and only
  // then does kConnected succeed.
  const struct {
    const char* name;
    std::vector<S> moves;
    std::vector<bool> accepted;
    S end;
  } rows[] = {
      {"a join that connects and is closed",
       {S::kConnecting, S::kConnected, S::kClosing, S::kIdle},
       {true, true, true, true},
       S::kIdle},
      {"the screen without a join", {S::kConnected}, {false}, S::kIdle},
      {"a meeting's waiting room, then its join",
       {S::kWaitingRoom, S::kConnected, S::kConnecting, S::kConnected},
       {true, false, true, true},
       S::kConnected},
      {"the host's answer after the window closed",
       {S::kConnecting, S::kClosing, S::kConnected},
       {true, true, false},
       S::kClosing},
      {"back to the waiting room when the host stops, then leaving",
       {S::kConnecting, S::kConnected, S::kWaitingRoom, S::kClosing, S::kIdle},
       {true, true, true, true, true},
       S::kIdle},
      {"leaving to swap joins again from the screen",
       {S::kConnecting, S::kConnected, S::kConnecting},
       {true, true, true},
       S::kConnecting},
      {"a hidden window's closing stays until the next join",
       {S::kClosing, S::kConnecting, S::kConnected},
       {true, true, true},
       S::kConnected},
      {"staying is no move",
       {S::kIdle, S::kConnecting, S::kConnecting},
       {true, true, true},
       S::kConnecting},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    JoinFlow flow;
    testsupport::LogCapture log;
    int refused = 0;
    for (size_t i = 0; i < row.moves.size(); ++i) {
      // Kept for two checks: a refusal must leave this state in place, and its warning names both
      // ends of the move.
      const S before = flow.State();
      EXPECT_EQ(flow.MoveTo(row.moves[i]), row.accepted[i]) << i;
      EXPECT_EQ(flow.State(), row.accepted[i] ? row.moves[i] : before) << i;
      if (row.accepted[i]) continue;
      ++refused;
      EXPECT_TRUE(log.Has(std::string("ClientApplication: the join cannot go from ") +
                              JoinStateName(before) + " to " + JoinStateName(row.moves[i]),
                          kLogWarning));
    }
    EXPECT_EQ(flow.State(), row.end);
    // Counting by prefix also shows that accepted moves add no such warning.
    EXPECT_EQ(log.CountPrefix("ClientApplication: the join cannot go"), refused);
  }
  // Every other move is allowed.
  const S all[] = {S::kIdle, S::kConnecting, S::kConnected, S::kWaitingRoom, S::kClosing};
  for (S from : all) {
    for (S to : all) {
      // The one restricted target is kConnected, which can be reached from kConnecting or from
      // itself. Of the 25 pairs this refuses three: from kIdle, kWaitingRoom and kClosing.
      const bool expected = to != S::kConnected || from == S::kConnecting || from == to;
      EXPECT_EQ(JoinFlow::Allowed(from, to), expected)
          << JoinStateName(from) << " -> " << JoinStateName(to);
    }
  }
}

TEST(JoinFlowTable, ResultsAreTheCodesTheCoreSendsWithTheirStatistics) {
  // Codes -1 and 14 lie just outside the known range and 5 is a gap inside it. All three must give
  // an empty optional, and the loop then skips the report, which exists for a known result.
  const struct {
    int code;
    std::optional<JoinResult> result;
    const char* statistics;  // the result word, nullptr for none
    // False means that at least one of the two notifications is missing, not that both are.
    bool closesAlike;        // a plain and a named notification
  } rows[] = {
      {-1, std::nullopt, nullptr, false},
      {0, JoinResult::kConnected, nullptr, false},
      {1, JoinResult::kAlreadyJoining, "already_joining", true},
      {2, JoinResult::kSignalingFailed, "signaling_connection_failed", true},
      {3, JoinResult::kMachineOffline, "machine_offline", true},
      {4, JoinResult::kAuthFailed, "auth_failed", true},
      {5, std::nullopt, nullptr, false},
      {6, JoinResult::kRemoteDesktopDisabled, "remote_desktop_disabled", false},
      {7, JoinResult::kStopped, nullptr, false},
      {8, JoinResult::kStoppedByHost, nullptr, true},
      {9, JoinResult::kTimedOut, "connection_timeout", false},
      {10, JoinResult::kFailed, "failed", true},
      {11, JoinResult::kPeerMessageFailed, "send_message_to_peer_failed", false},
      {12, JoinResult::kReconnectBus, nullptr, false},
      {13, JoinResult::kEndedUnexpectedly, nullptr, false},
      {14, std::nullopt, nullptr, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(JoinResultOf(row.code), row.result);
    if (!row.result) continue;
    const JoinResultReport& report = ReportOf(*row.result);
    // Turned into strings because comparing two char pointers would compare addresses. A null
    // pointer becomes the word none, so a result without statistics can be compared in the same
    // way.
    EXPECT_EQ(std::string(report.statistics ? report.statistics : "none"),
              std::string(row.statistics ? row.statistics : "none"));
    // A result with statistics says what its failed write means.
    EXPECT_EQ(report.statisticsFailure != nullptr, report.statistics != nullptr);
    EXPECT_EQ(report.plain != nullptr && report.named != nullptr, row.closesAlike);
  }
  // The results the core reports without a line of the viewer's own.
  for (JoinResult quiet : {JoinResult::kPeerMessageFailed, JoinResult::kReconnectBus,
                           JoinResult::kEndedUnexpectedly}) {
    EXPECT_EQ(ReportOf(quiet).line, nullptr);
  }
}

TEST(JoinFlowTable, ARequestNamesTheHostTheTokenAndWhatItsKindNeeds) {
  // Validity and anonymity are separate answers: remote desktop without an e-mail is refused and
  // still anonymous. For the required members presence counts and not type, so a null e-mail and
  // the number 5 as a token pass. The invitation flag is stricter: the text "yes" is not true, so
  // that request is treated as a named one and fails for want of e-mail and name.
  const struct {
    const char* name;
    const char* join;
    bool valid;
    bool anonymous;
  } rows[] = {
      {"named", R"({"sender_uid":"u","sender_email":"a@b","sender_username":"Ann","token":"t"})",
       true, false},
      {"an invitation needs neither e-mail nor name",
       R"({"sender_uid":"u","token":"t","invitation":true})", true, true},
      {"remote desktop needs an e-mail but no name",
       R"({"sender_uid":"u","sender_email":"a@b","token":"t","remote_desktop":true})", true, true},
      {"remote desktop without an e-mail",
       R"({"sender_uid":"u","token":"t","remote_desktop":true})", false, true},
      {"no token", R"({"sender_uid":"u","sender_email":"a@b","sender_username":"Ann"})", false,
       false},
      {"no host", R"({"sender_email":"a@b","sender_username":"Ann","token":"t"})", false, false},
      {"present is enough, whatever the type",
       R"({"sender_uid":1,"sender_email":null,"sender_username":7,"token":5})", true, false},
      {"an invitation flag that is not true",
       R"({"sender_uid":"u","token":"t","invitation":"yes"})", false, false},
      {"not an object", R"(["sender_uid","token"])", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Json::Value join = testsupport::Parse(row.join);
    EXPECT_EQ(JoinFlow::IsValidRequest(join), row.valid);
    JoinFlow flow;
    flow.SetData(join);
    EXPECT_EQ(flow.IsAnonymous(), row.anonymous);
  }
  // Text gives an empty string for a missing member and also for one that is not text, such as the
  // number 7. A request can therefore pass IsValidRequest and still yield an empty field.
  JoinFlow flow;
  flow.SetData(testsupport::Parse(R"({"sender_username":7,"sender_uid":"u"})"));
  EXPECT_EQ(flow.Text("sender_username"), "");
  EXPECT_EQ(flow.Text("sender_uid"), "u");
  EXPECT_EQ(flow.Text("token"), "");
}

TEST(JoinFlowTable, TheStopOfASessionLeftForASwapIsNoResult) {
  enum Step { kLeave, kPresenter, kClearSwap, kClearLeft, kResult };
  const struct {
    const char* name;
    // The number is the result code of a kResult step; the other steps ignore it.
    std::vector<std::pair<Step, int>> steps;
    std::vector<bool> taken;  // for each result, in order
    int last;
    // The code that TakeResult named as the one before, for the last result it took; -1 means
    // there was none.
    int previousOfLast;
  } rows[] = {
      {"fresh", {{kResult, 0}, {kResult, 13}}, {true, true}, 13, 0},
      {"the first result follows none", {{kResult, 13}}, {true}, 13, -1},
      {"left for a swap: the first stop is the old session's",
       {{kResult, 0}, {kLeave, 0}, {kResult, 7}, {kResult, 7}},
       {true, false, true},
       7,
       0},
      {"only a stop is swallowed, and the mark waits for it",
       {{kResult, 0}, {kLeave, 0}, {kResult, 8}, {kResult, 7}, {kResult, 7}},
       {true, true, false, true},
       7,
       8},
      {"a waiting room clears the mark",
       {{kLeave, 0}, {kClearLeft, 0}, {kResult, 7}},
       {true},
       7,
       -1},
      {"the end of a swap leaves the mark",
       {{kLeave, 0}, {kClearSwap, 0}, {kResult, 7}},
       {false},
       -1,
       -1},
      {"an unknown code is still the last", {{kPresenter, 0}, {kResult, 99}}, {true}, 99, -1},
  };
  // Take the row where only a stop is swallowed: 0 is taken, kLeave sets the mark, and 8 is taken
  // without touching it. The first 7 is dropped and uses up the mark, so the second 7 is taken. A
  // dropped code does not become the last result, which is why the code before the second 7 is 8.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    JoinFlow flow;
    testsupport::LogCapture log;
    std::vector<bool> taken;
    // Neither a code in the rows nor the -1 for none, so the comparison fails if TakeResult takes
    // a result without filling in the previous code.
    int previous = -2;
    int swallowed = 0;
    for (const auto& [step, code] : row.steps) {
      switch (step) {
        case kLeave:
          // Leaving sets two things: the swap, which ClearSwap ends, and the mark for the old
          // session's stop. The mark outlives ClearSwap and goes with ClearLeftForSwap or with the
          // stop it swallows.
          flow.LeaveToSwap();
          EXPECT_TRUE(flow.ContinuesSwap());
          break;
        case kPresenter:
          // This too counts as swapping, but ContinuesSwap is false for it, so the two queries
          // cannot replace each other.
          flow.BecomePresenterAfterSwap();
          EXPECT_TRUE(flow.Swapping());
          EXPECT_FALSE(flow.ContinuesSwap());
          break;
        case kClearSwap:
          flow.ClearSwap();
          EXPECT_FALSE(flow.Swapping());
          EXPECT_FALSE(flow.SwapFinished());
          break;
        case kClearLeft:
          flow.ClearLeftForSwap();
          break;
        case kResult: {
          int before = -2;
          taken.push_back(flow.TakeResult(code, &before));
          if (taken.back()) previous = before;
          if (!taken.back()) ++swallowed;
          break;
        }
      }
    }
    EXPECT_EQ(taken, row.taken);
    EXPECT_EQ(flow.LastResult(), row.last);
    if (row.last != -1) {
      EXPECT_EQ(previous, row.previousOfLast);
    }
    EXPECT_EQ(log.Count("ClientApplication: the session left for a swap has stopped", kLogInfo),
              swallowed);
  }
}

TEST(JoinFlowTable, TheExpectedCallIsUsedUpByTheNextMeeting) {
  const struct {
    const char* name;
    const char* expected;
    const char* meeting;
    bool direct;
  } rows[] = {
      {"the call placed", "m-1", "m-1", true},
      {"another meeting", "m-1", "m-2", false},
      {"no meeting token", "", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    JoinFlow flow;
    // With m-1 expected, the meeting m-1 is answered with true the first time and with false the
    // second. An empty expected token matches nothing, not even an empty meeting token, or a
    // meeting without a token would pass for the call placed.
    flow.SetExpectedCallToken(row.expected);
    EXPECT_EQ(flow.TakeExpectedCall(row.meeting), row.direct);
    // Used up: the same meeting again is no longer the call.
    EXPECT_FALSE(flow.TakeExpectedCall(row.meeting));
  }
}

}  // namespace
