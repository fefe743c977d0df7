// The private chat window end to end through the contact list: the list in a host process of
// its own, the core stand-in listing and playing the contact, the real Application and Service
// pipes, real keys and pointer, shortened timers (300 ms for 5 s).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "chat-window-host.h"
#include "common/foundation/pipe-frame.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/private-display.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace chatwindowtest {
namespace {

using testsupport::CoreControl;
using testsupport::WaitFor;
using namespace std::chrono_literals;

constexpr auto kDeadline = 15s;

using testsupport::Parse;

class ChatWindowE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.Start({.exportDisplay = true}));
    ASSERT_TRUE(core_.Start());
    options_.stateFile = testsupport::Dirs().root + "/window-state.json";
    // The history's key is kept per own e-mail: one of the test's own.
    options_.ownEmail =
        "me-" + std::filesystem::path(testsupport::Dirs().root).filename().string() + "@example.com";
  }

  void TearDown() override {
    StopHost();
    core_.Stop(kDeadline);
  }

  void StartHost() {
    std::filesystem::remove(options_.stateFile);
    // The core lists the one contact, online unless its presence is "Offline".
    Json::Value record(Json::objectValue);
    record["contact_status"] = "Added";
    record["email"] = options_.contactEmail;
    record["uid"] = options_.contactUid;
    record["username"] = options_.contactName;
    record["online"] = options_.presence != "Offline";
    record["user_status"] = options_.presence;
    Json::Value list = testsupport::CoreCommand("contact_list");
    list["contacts"].append(record);
    ASSERT_EQ(CoreControl(list)["status"], "ok");
    ASSERT_TRUE(host_.StartChild("chat_window_host", HostArguments(options_)));
    // Shown and active: the program's request to activate the window reaches the window manager
    // before anything the test asks; one still on its way would undo a minimising.
    ASSERT_TRUE(WaitState([](const Json::Value& s) { return s["visible"].asBool() && s["active"].asBool(); }));
  }

  void StopHost() {
    if (!host_.Running()) return;
    host_.Kill(SIGTERM);
    host_.Wait(kDeadline);
  }

  Json::Value State() const {
    std::ifstream in(options_.stateFile);
    std::stringstream text;
    text << in.rdbuf();
    // The host may be writing it: a file that is not JSON (yet) reads as null.
    return testsupport::ParseOrNull(text.str());
  }

  bool WaitState(const std::function<bool(const Json::Value&)>& condition,
                 std::chrono::milliseconds deadline = kDeadline) {
    const bool met = WaitFor([&] { return condition(State()); }, deadline);
    if (!met) {
      std::string actions;
      for (const std::string& action : Actions()) actions += action + "; ";
      ADD_FAILURE() << "window state: " << WriteCompactJson(State()) << "\ncontact received: " << actions;
    }
    return met;
  }

  // The chat actions the contact received, as "action:type:message" (connects as "connect");
  // the list's own contact actions ("get_list", ...) left out.
  std::vector<std::string> Actions() const {
    std::vector<std::string> lines;
    const Json::Value reply = CoreControl(testsupport::CoreCommand("contact_actions"));
    for (const Json::Value& action : reply["actions"]) {
      const std::string name = action["action"].asString();
      if (name.rfind("chat_contact_", 0) != 0) continue;
      if (name == "chat_contact_send_message") {
        const Json::Value& data = action["data"];
        lines.push_back(data["type"].asString() + ":" + data["message"].asString() +
                        (data["is_first_sends"].asBool() ? ":first" : ""));
      } else {
        lines.push_back(name);
      }
    }
    return lines;
  }

  size_t CountAction(const std::string& line) const {
    const auto lines = Actions();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }

  bool Xdo(const std::string& arguments) const {
    return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
  }

  // Types the text into the window's editor and presses Enter, as the user does.
  bool Type(const std::string& text) {
    const std::string window = std::to_string(State()["window"].asUInt64());
    return Xdo("windowactivate --sync " + window) && Xdo("type --delay 20 '" + text + "'") &&
           Xdo("key Return");
  }

  bool ContactPresence(const std::string& status) {
    Json::Value event =
        Parse(R"({"type":"message_contact","data":{"input":{"action":"event"},"output":{}}})");
    Json::Value& output = event["data"]["output"];
    output["type"] = status.empty() ? "user_disconnected" : "user_status_changed";
    output["email"] = options_.contactEmail;
    output["user_status"] = status;
    Json::Value send = testsupport::CoreCommand("send");
    send["message"] = event;
    send["reply"] = false;
    return CoreControl(send)["status"] == "ok";
  }

  bool ContactSends(const Json::Value& chat) {
    Json::Value command = testsupport::CoreCommand("contact_send");
    command["message"] = chat;
    command["uid_1"] = options_.contactUid;
    command["uid_2"] = options_.ownUid;
    return CoreControl(command)["status"] == "ok";
  }

  bool ContactEvent(const std::string& event) {
    Json::Value command = testsupport::CoreCommand("contact_event");
    command["event"] = event;
    command["uid_1"] = options_.contactUid;
    command["uid_2"] = options_.ownUid;
    return CoreControl(command)["status"] == "ok";
  }

  bool Script(const std::string& json) {
    Json::Value command = Parse(json);
    command["type"] = "contact_script";
    return CoreControl(command)["status"] == "ok";
  }

  std::string ContactFolder() const {
    return testsupport::Dirs().data + "/Velnor/ChatHistory/" + options_.ownEmail + "/" +
           options_.contactEmail;
  }

  static bool HasRow(const Json::Value& state, const std::string& row) {
    for (const Json::Value& each : state["rows"]) {
      if (each.asString() == row) return true;
    }
    return false;
  }

  testsupport::PrivateDisplay display_;
  testsupport::CoreStandin core_;
  testsupport::ChildProcess host_;
  HostOptions options_;
};

TEST_F(ChatWindowE2ETest, OfflineMessageWaitsIsStoredAndGoesOnceTheContactIsOnline) {
  StartHost();
  ASSERT_TRUE(Type("hello there"));
  ASSERT_TRUE(WaitState([](const Json::Value& s) {
    return HasRow(s, "hello there | Will be sent once your contact is online.");
  }));
  EXPECT_TRUE(std::filesystem::file_size(ContactFolder() + "/pending.queue") > 0);
  EXPECT_TRUE(Actions().empty());

  ASSERT_TRUE(ContactPresence("Available"));
  // connect, the stand-in's answer, then the message with "is_first_sends" false, acknowledged.
  ASSERT_TRUE(WaitState([](const Json::Value& s) { return HasRow(s, "hello there"); }));
  // "is_first_sends" false in what is sent (a repetition under load sends the same again).
  const std::vector<std::string> actions = Actions();
  ASSERT_GE(actions.size(), 2u);
  EXPECT_EQ(actions[0], "chat_contact_connect");
  for (size_t i = 1; i < actions.size(); ++i) EXPECT_EQ(actions[i], "chat_contact_message:hello there");
  EXPECT_TRUE(WaitState([](const Json::Value& s) { return s["queue"].empty() && !s["retry_timer"].asBool(); }));
  EXPECT_EQ(std::filesystem::file_size(ContactFolder() + "/pending.queue"), 0u);
}

TEST_F(ChatWindowE2ETest, SecondMessageWaitsForTheFirstsAcknowledgementWhichIsRepeatedUntilThen) {
  options_.presence = "Available";
  StartHost();
  // The contact drops every copy until the test lets it answer: the waiting state lasts.
  std::string drops = R"({"drop":true})";
  for (int i = 0; i < 99; ++i) drops += R"(,{"drop":true})";
  ASSERT_TRUE(Script(R"({"chat":[)" + drops + "]}"));
  ASSERT_TRUE(Type("one"));
  ASSERT_TRUE(Type("two"));
  ASSERT_TRUE(WaitState([](const Json::Value& s) {
    return HasRow(s, "one | Message not sent.") && HasRow(s, "two | Message not sent.");
  }));
  ASSERT_TRUE(WaitFor([&] { return CountAction("chat_contact_message:one") >= 3; }, kDeadline));
  EXPECT_EQ(CountAction("chat_contact_message:two"), 0);
  ASSERT_TRUE(Script(R"({"chat":[]})"));
  ASSERT_TRUE(WaitFor([&] { return CountAction("chat_contact_message:two") >= 1; }, kDeadline));
  // "one" went until its acknowledgement (the third copy at the earliest), "two" only after.
  const std::vector<std::string> actions = Actions();
  ASSERT_GE(actions.size(), 5u);
  EXPECT_EQ(actions[0], "chat_contact_connect");
  const auto firstTwo = std::find(actions.begin(), actions.end(), "chat_contact_message:two");
  EXPECT_GE(std::count(actions.begin(), firstTwo, "chat_contact_message:one"), 3);
  EXPECT_EQ(std::count(firstTwo, actions.end(), "chat_contact_message:one"), 0);
  EXPECT_TRUE(WaitState([](const Json::Value& s) { return HasRow(s, "one") && HasRow(s, "two"); }));
}

TEST_F(ChatWindowE2ETest, AMessageReceivedTwiceIsAcknowledgedTwiceButShownAndStoredOnce) {
  options_.presence = "Available";
  StartHost();
  const Json::Value chat = Parse(
      R"({"type":"chat_contact_message","id":"c-1","message":"from Ann","username":"Ann",
          "email":"someone-else@example.com","timestamp":1700000000,"code_block":false})");
  ASSERT_TRUE(ContactSends(chat));
  ASSERT_TRUE(WaitFor([&] { return CountAction("chat_contact_acknowledgment:") == 1; }, kDeadline));
  ASSERT_TRUE(ContactSends(chat));
  ASSERT_TRUE(WaitFor([&] { return CountAction("chat_contact_acknowledgment:") == 2; }, kDeadline));
  // A third message shows that the second copy has been handled by then.
  Json::Value third = chat;
  third["id"] = "c-2";
  third["message"] = "third";
  ASSERT_TRUE(ContactSends(third));
  ASSERT_TRUE(WaitState([](const Json::Value& s) { return HasRow(s, "third"); }));
  int shown = 0;
  const Json::Value state = State();
  for (const Json::Value& row : state["rows"]) shown += row.asString() == "from Ann";
  EXPECT_EQ(shown, 1);
}

TEST_F(ChatWindowE2ETest, AnAcknowledgementOfAnUnknownIdStopsTheTimerAndSendsTheNextRecord) {
  options_.presence = "Available";
  options_.retryMs = 60000;  // any repetition below comes from the acknowledgement
  StartHost();
  ASSERT_TRUE(Script(R"({"chat":[{"drop":true},{}]})"));
  ASSERT_TRUE(ContactEvent("connection_chat_contact"));
  ASSERT_TRUE(WaitState([](const Json::Value& s) { return s["connection"] == "connected"; }));
  ASSERT_TRUE(Type("waiting"));
  ASSERT_TRUE(WaitFor([&] { return CountAction("chat_contact_message:waiting") == 1; }, kDeadline));
  ASSERT_TRUE(ContactSends(Parse(R"({"type":"chat_contact_acknowledgment","id":"not-ours"})")));
  // The record is sent again at once (a repetition: "Message not sent."), then acknowledged.
  ASSERT_TRUE(WaitFor([&] { return CountAction("chat_contact_message:waiting") == 2; }, kDeadline));
  EXPECT_TRUE(WaitState([](const Json::Value& s) { return s["queue"].empty() && HasRow(s, "waiting"); }));
}

TEST_F(ChatWindowE2ETest, ALateAcknowledgementThatComesTwiceDeliversOnce) {
  options_.presence = "Available";
  options_.retryMs = 60000;  // no repetition: only the contact's answers move the queue
  StartHost();
  ASSERT_TRUE(Script(R"({"chat":[{"delay_ms":400,"repeat":2}]})"));
  ASSERT_TRUE(Type("late"));
  ASSERT_TRUE(WaitFor([&] { return CountAction("chat_contact_message:late") == 1; }, kDeadline));
  ASSERT_TRUE(WaitState([](const Json::Value& s) { return s["queue"].empty() && HasRow(s, "late"); }));
  // The second copy finds nothing queued: nothing is sent again, no timer runs.
  EXPECT_TRUE(WaitState([](const Json::Value& s) { return !s["retry_timer"].asBool(); }));
  EXPECT_EQ(CountAction("chat_contact_message:late"), 1u);
}

TEST_F(ChatWindowE2ETest, ClosingWhileDisconnectedQueuesANoticeThatShowingDrops) {
  // The contact is online, so that its row offers the chat button, but leaves every connection
  // request unanswered: the window stays disconnected.
  options_.presence = "Available";
  ASSERT_TRUE(Script(R"({"connect":"ignore"})"));
  StartHost();
  const std::string window = std::to_string(State()["window"].asUInt64());
  // The window manager minimises it: that hide closes the window.
  ASSERT_TRUE(Xdo("windowminimize --sync " + window));
  ASSERT_TRUE(WaitState([](const Json::Value& s) {
    return !s["visible"].asBool() && s["queue"].size() == 1 &&
           s["queue"][0].asString() == "chat_contact_window_close:";
  }));
  // The user opens the conversation again from the row's chat button, offered while the pointer
  // is over the row: showing withdraws the notice not yet sent.
  const Json::Value row = State()["row"];
  ASSERT_EQ(row.size(), 4u);
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(row[0].asInt() + row[2].asInt() / 3) + " " +
                  std::to_string(row[1].asInt() + row[3].asInt() / 2)));
  ASSERT_TRUE(WaitState([](const Json::Value& s) { return s["chat_button"].size() == 4; }));
  const Json::Value button = State()["chat_button"];
  ASSERT_TRUE(Xdo("mousemove " + std::to_string(button[0].asInt() + button[2].asInt() / 2) + " " +
                  std::to_string(button[1].asInt() + button[3].asInt() / 2) + " click 1"));
  ASSERT_TRUE(WaitState([](const Json::Value& s) {
    return s["visible"].asBool() && s["queue"].empty() && s["connection"] == "disconnected";
  }));
  // The contact opens the conversation: the list marks the window connected.
  ASSERT_TRUE(ContactEvent("connection_chat_contact"));
  ASSERT_TRUE(WaitState([](const Json::Value& s) { return s["connection"] == "connected"; }));
  // Sending now sends the message only: nothing else was left in the queue.
  ASSERT_TRUE(Type("after"));
  ASSERT_TRUE(WaitFor([&] { return CountAction("chat_contact_message:after") == 1; }, kDeadline));
  EXPECT_EQ(CountAction("chat_contact_window_close:"), 0u);
}

TEST_F(ChatWindowE2ETest, ClosingWhileConnectedSendsTheNoticeAtOnce) {
  StartHost();
  ASSERT_TRUE(ContactEvent("connection_chat_contact"));
  ASSERT_TRUE(WaitState([](const Json::Value& s) { return s["connection"] == "connected"; }));
  const std::string window = std::to_string(State()["window"].asUInt64());
  ASSERT_TRUE(Xdo("windowminimize --sync " + window));
  ASSERT_TRUE(WaitFor([&] { return CountAction("chat_contact_window_close:") == 1; }, kDeadline));
  EXPECT_TRUE(WaitState([](const Json::Value& s) { return !s["visible"].asBool() && s["queue"].empty(); }));
  // The contact closes its window too while this one is hidden: the connection is released.
  ASSERT_TRUE(
      ContactSends(Parse(R"({"type":"chat_contact_window_close","id":"w-1","message":""})")));
  ASSERT_TRUE(WaitFor([&] { return CountAction("chat_contact_disconnect") == 1; }, kDeadline));
  EXPECT_TRUE(WaitState([](const Json::Value& s) { return !s["retry_timer"].asBool(); }));
}

TEST_F(ChatWindowE2ETest, ContactClosingItsWindowWhileThisOneIsShownChangesNothing) {
  StartHost();
  ASSERT_TRUE(
      ContactSends(Parse(R"({"type":"chat_contact_window_close","id":"w-1","message":""})")));
  // The window acknowledges nothing for a notice; a later message shows it has been handled.
  ASSERT_TRUE(
      ContactSends(Parse(R"({"type":"chat_contact_message","id":"m-2","message":"later"})")));
  ASSERT_TRUE(WaitFor([&] { return CountAction("chat_contact_acknowledgment:") == 1; }, kDeadline));
  EXPECT_EQ(CountAction("chat_contact_disconnect"), 0u);
}

TEST_F(ChatWindowE2ETest, TheWindowCarriesTheCaptureExclusionProperty) {
  StartHost();
  const std::string window = std::to_string(State()["window"].asUInt64());
  const std::string property = display_.Run("xprop -id " + window + " _VELNOR_EXCLUDE_FROM_CAPTURE");
  EXPECT_NE(property.find("= 1"), std::string::npos) << property;
}

TEST_F(ChatWindowE2ETest, HistoryAndQueueComeBackAfterARestartAndNoFileHoldsATextInTheClear) {
  options_.presence = "Available";
  // No repetition: the message left waiting below must still be waiting when the host stops,
  // however long that takes.
  options_.retryMs = 60000;
  StartHost();
  ASSERT_TRUE(Type("secret sauce alpha"));
  ASSERT_TRUE(WaitState([](const Json::Value& s) { return HasRow(s, "secret sauce alpha") && s["queue"].empty(); }));
  ASSERT_TRUE(ContactSends(Parse(
      R"({"type":"chat_contact_message","id":"r-1","message":"secret sauce beta","timestamp":1700000000})")));
  ASSERT_TRUE(WaitFor([&] { return CountAction("chat_contact_acknowledgment:") == 1; }, kDeadline));
  // One message left waiting: the contact drops it.
  ASSERT_TRUE(Script(R"({"chat":[{"drop":true}]})"));
  ASSERT_TRUE(Type("secret sauce gamma"));
  ASSERT_TRUE(WaitFor([&] { return CountAction("chat_contact_message:secret sauce gamma") == 1; }, kDeadline));
  StopHost();

  // Every file under ChatHistory is sealed.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           testsupport::Dirs().data + "/Velnor/ChatHistory")) {
    if (!entry.is_regular_file()) continue;
    const std::string content = testsupport::ReadFile(entry.path().string());
    EXPECT_EQ(content.find("secret sauce"), std::string::npos) << entry.path();
    EXPECT_EQ(content.find("\"message\""), std::string::npos) << entry.path();
  }

  options_.presence = "Offline";
  StartHost();
  EXPECT_TRUE(WaitState([](const Json::Value& s) {
    return HasRow(s, "secret sauce alpha") && HasRow(s, "secret sauce beta") &&
           HasRow(s, "secret sauce gamma | Will be sent once your contact is online.") &&
           s["queue"].size() == 1;
  }));
}

TEST_F(ChatWindowE2ETest, AnEmptyConversationShowsThePrivacyNoticeAndAShortOneNoEndLine) {
  options_.presence = "Available";
  StartHost();
  ASSERT_TRUE(WaitState([](const Json::Value& s) {
    return s["rows"].size() == 1 && s["rows"][0].asString().rfind("[We respect your privacy.", 0) == 0;
  }));
  ASSERT_TRUE(Type("short"));
  ASSERT_TRUE(WaitState([](const Json::Value& s) { return s["queue"].empty() && HasRow(s, "short"); }));
  StopHost();
  StartHost();
  ASSERT_TRUE(WaitState([](const Json::Value& s) { return HasRow(s, "short"); }));
  const Json::Value state = State();
  EXPECT_FALSE(state["scroll_bar"].asBool());
  for (const Json::Value& row : state["rows"]) EXPECT_EQ(row.asString().find("[No more chat"), std::string::npos);
  for (const Json::Value& row : state["rows"]) EXPECT_EQ(row.asString().find("[We respect"), std::string::npos);
}

}  // namespace
}  // namespace chatwindowtest
