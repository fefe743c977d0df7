#pragma once

// Helpers of the presence tests, of the model (here) and of its widget (tests/gui/main): the
// core's Service pipe served in the test, every signal recorded and the log captured, and the
// messages and lines the presence produces.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <json/value.h>

#include "common/foundation/pipe-frame.h"
#include "support/log-capture.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"

namespace presencetest {

// A reply of the core to a presence request, as the main window hands it on.
inline Json::Value ContactReply(const std::string& action, const std::string& status,
                                const std::string& user_status) {
  Json::Value message(Json::objectValue);
  message["input"]["action"] = action;
  if (action == "set_user_status") message["input"]["user_status"] = user_status;
  message["output"]["status"] = status;
  if (action == "get_user_status") message["output"]["user_status"] = user_status;
  return message;
}

// The presence the core confirmed (to the model or to its widget).
template <typename Presence>
void ConfirmPresence(Presence* presence, const std::string& user_status) {
  presence->InMessageContact(ContactReply("set_user_status", "ok", user_status));
}

// The in-call document as the signal carries it, described as the recorder does.
inline QString InCallLine(const std::string& state, const std::string& old_state,
                          bool swaping = false, bool rating = false,
                          bool swaping_from_host = false) {
  Json::Value document(Json::objectValue);
  document["in_call_state"] = state;
  document["old_in_call_state"] = old_state;
  document["is_swaping_session"] = swaping;
  document["is_swaping_session_from_host"] = swaping_from_host;
  document["display_rating_dialog_from_native_client"] = rating;
  return "OutInCallStatusChanged(" + QString::fromStdString(WriteCompactJson(document)) + ")";
}

inline QString SetStatusLine(const std::string& user_status) {
  return QString::fromStdString(
      R"(OutContactMessage({"action":"set_user_status","user_status":")" + user_status + "\"})");
}

// The core's Service pipe served in the test, a signal recorder and the log captured.
class CoreAndRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.Serve();
    logs_.Clear();
  }
  void TearDown() override { core_.Stop(); }

  // The compact messages the core has received, sorted (each has its own connection, so the
  // arrival order is not the sending order); waits for `count` first.
  std::vector<std::string> CoreMessages(std::size_t count) {
    EXPECT_TRUE(core_.WaitForCount(count)) << "waiting for " << count;
    std::vector<std::string> messages;
    for (const Json::Value& message : core_.Received()) {
      messages.push_back(WriteCompactJson(message));
    }
    std::sort(messages.begin(), messages.end());
    return messages;
  }

  testsupport::RecordingPipe core_{"Velnor_Service_CP"};
  testsupport::SignalRecorder recorder_;
  testsupport::LogCapture logs_;
};

}  // namespace presencetest
