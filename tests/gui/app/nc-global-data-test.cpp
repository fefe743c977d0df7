// The viewer session data: what "init" puts where, the key setters, and the values of a record
// that was never filled.

#include "gui/app/nc-global-data.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/json.h"

namespace {

// A record of its own per test: the process-wide one would carry one test's values into the next.
class GlobalDataTest : public ::testing::Test {
 protected:
  // Hands out the shared instance, not a new object, so values set by an earlier test are still
  // there until they are overwritten here. A test that reads another member needs that member
  // reset here as well.
  NCGlobalData* Fresh() {
    // The instance is created once; a test resets what it reads to the initial values.
    NCGlobalData* data = NCGlobalData::Instance();
    // The session token, privileges and colour are read from the local user, so setting it to null
    // clears them together.
    data->SetLocalUser(Json::Value());
    data->SetHost(Json::Value());
    data->SetMailIsEnabled(false);
    data->SetOffererAddress({});
    data->SetSenderUid({});
    data->SetUseEngineOs({});
    data->SetHostVersion({});
    data->SetRunningAsAdmin(false);
    data->SetRunningAsService(false);
    data->SetSessionId({});
    data->SetSessionDuration({});
    return data;
  }
};

TEST_F(GlobalDataTest, OneInstanceForTheProcess) {
  EXPECT_EQ(NCGlobalData::Instance(), NCGlobalData::Instance());
}

// The three getters for keys of the local user must cope with a null value and return an empty
// string.
TEST_F(GlobalDataTest, NeverFilledReadsTheInitialValues) {
  NCGlobalData* data = Fresh();
  EXPECT_EQ(data->SessionToken(), "");
  EXPECT_EQ(data->Privileges(), "");
  EXPECT_EQ(data->Color(), "");
  EXPECT_TRUE(data->LocalUser().isNull());
  EXPECT_TRUE(data->Host().isNull());
  EXPECT_FALSE(data->RunningAsService());
  EXPECT_EQ(data->UseEngineOs(), "");
  EXPECT_EQ(data->SessionId(), "");
  EXPECT_EQ(data->SessionDuration(), "");
}

// One init message and what each getter should return after it. Members missing from the message
// are expected at their defaults, not at an earlier value.
struct InitCase {
  const char* name;
  const char* init;
  bool mail;
  const char* offerer;
  const char* engine_os;
  // Comes from VN_VERSION inside headers; "2.1.6" is expected when that cannot be read.
  const char* host_version;
  bool admin;
  bool service;
  const char* session_id;
};

// WithParamInterface adds the parameter to a fixture that already derives from Test. TestWithParam
// would bring in Test a second time.
class InitFilling : public GlobalDataTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitFilling, PutsEachMemberWhereItBelongs) {
  const InitCase& c = GetParam();
  NCGlobalData* data = Fresh();
  const Json::Value init = testsupport::Parse(c.init);
  // Fresh has emptied the host version, so a "2.1.6" seen afterwards was written by this call.
  FillGlobalDataFromInit(data, init);
  EXPECT_EQ(data->MailIsEnabled(), c.mail);
  EXPECT_EQ(data->OffererAddress(), c.offerer);
  EXPECT_EQ(data->UseEngineOs(), c.engine_os);
  EXPECT_EQ(data->HostVersion(), c.host_version);
  EXPECT_EQ(data->RunningAsAdmin(), c.admin);
  EXPECT_EQ(data->RunningAsService(), c.service);
  EXPECT_EQ(data->SessionId(), c.session_id);
  // The whole message becomes the local user, including members such as status that have no getter
  // checked here.
  EXPECT_EQ(data->LocalUser(), init);
}

// Numbers are accepted where text is expected, so session_id 42 reads "42" and version 3 reads
// "3". Arrays and objects give the default, and the text "yes" does not count as true. Headers
// given as plain text are treated like missing headers.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitFilling,
    ::testing::Values(
        InitCase{"Full",
                 R"({"status":"ok","mail_is_enabled":true,"offerer_address":"10.0.0.2",
                     "use_engine_os":"Windows","headers":{"VN_VERSION":"3.0.1"},
                     "running_as_admin":true,"running_as_service":true,"session_id":"s-17",
                     "username":"Ada","session_token":"5","color":"#ff0000"})",
                 true, "10.0.0.2", "Windows", "3.0.1", true, true, "s-17"},
        InitCase{"WithoutHeaders", R"({"status":"ok","session_id":"s-1"})", false, "", "",
                 "2.1.6", false, false, "s-1"},
        InitCase{"HeadersWithoutVersion", R"({"headers":{"other":"x"}})", false, "", "", "2.1.6",
                 false, false, ""},
        // Wrong types read as absent: the defaults.
        InitCase{"WrongTypes",
                 R"({"mail_is_enabled":"yes","offerer_address":{},"use_engine_os":[1],
                     "headers":"3.0","running_as_admin":[],"running_as_service":{},
                     "session_id":["x"]})",
                 false, "", "", "2.1.6", false, false, ""},
        InitCase{"NumbersAsText", R"({"session_id":42,"headers":{"VN_VERSION":3}})", false, "",
                 "", "3", false, false, "42"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlobalDataTest, InitWithoutColourLeavesNoColour) {
  NCGlobalData* data = Fresh();
  FillGlobalDataFromInit(data, testsupport::Parse(R"({"username":"Ada","session_token":"3"})"));
  EXPECT_EQ(data->Color(), "");
  // The key must be absent from the stored user too, not present with an empty value.
  EXPECT_FALSE(data->LocalUser().isMember("color"));
  EXPECT_EQ(data->SessionToken(), "3");
}

TEST_F(GlobalDataTest, KeySetterChangesOnlyItsKey) {
  NCGlobalData* data = Fresh();
  const Json::Value init = testsupport::Parse(
      R"({"username":"Ada","session_token":"3","audio_input_state":"unmuted",
          "webcam_state":"muted","privileges":"user","color":"#00ff00"})");
  FillGlobalDataFromInit(data, init);
  data->SetAudioInputState("muted");
  // Starting from the full message and changing one key means that any other key the setter
  // touched, added or dropped would fail the comparison.
  Json::Value expected = init;
  expected["audio_input_state"] = "muted";
  EXPECT_EQ(data->LocalUser(), expected);
}

TEST_F(GlobalDataTest, EveryKeySetterWritesItsKey) {
  NCGlobalData* data = Fresh();
  // The local user is null at this point, so the first setter also has to turn it into an object.
  data->SetUserName("Zoé");
  data->SetSessionToken("7");
  data->SetPrivateSessionToken("p7");
  data->SetConnectionType("native");
  data->SetAudioInputState("muted");
  data->SetWebcamState("unmuted");
  data->SetColor("#123456");
  data->SetInputMode("control");
  data->SetContactEmail("zoe@example.org");
  data->SetPrivileges("super_user");
  // Comparing the whole object checks the spelling of each key, for example username without an
  // underscore, and that no setter writes an extra one.
  EXPECT_EQ(data->LocalUser(),
            testsupport::Parse(R"({"username":"Zoé","session_token":"7",
                "private_session_token":"p7","connection_type":"native",
                "audio_input_state":"muted","webcam_state":"unmuted","color":"#123456",
                "input_mode":"control","contact_email":"zoe@example.org",
                "privileges":"super_user"})"));
  EXPECT_EQ(data->SessionToken(), "7");
  EXPECT_EQ(data->Privileges(), "super_user");
  EXPECT_EQ(data->Color(), "#123456");
}

TEST_F(GlobalDataTest, KeyOfTheWrongTypeReadsEmpty) {
  NCGlobalData* data = Fresh();
  // These getters do not convert: the number 5 reads as empty, whereas a numeric session_id in an
  // init message becomes text.
  data->SetLocalUser(testsupport::Parse(R"({"session_token":5,"privileges":["user"]})"));
  EXPECT_EQ(data->SessionToken(), "");
  EXPECT_EQ(data->Privileges(), "");
}

TEST_F(GlobalDataTest, SecondInitReplacesTheLocalUserAndKeepsOtherWriters) {
  NCGlobalData* data = Fresh();
  FillGlobalDataFromInit(data, testsupport::Parse(
                                   R"({"username":"Ada","color":"#111111","session_id":"one",
                                       "running_as_service":true,"use_engine_os":"Windows"})"));
  // Host, sender uid and session duration are set outside the init path, so the second init has to
  // leave them alone.
  data->SetHost(testsupport::Parse(R"({"username":"Host","contact_email":"h@example.org"})"));
  data->SetSenderUid("u-1");
  data->SetSessionDuration("01:02");
  // Leaves out the colour, service flag and engine system that the first message had. They must
  // fall back to empty or false, which shows that an init replaces earlier values and does not
  // merge with them.
  const Json::Value second = testsupport::Parse(R"({"username":"Bea","session_id":"two"})");
  FillGlobalDataFromInit(data, second);
  EXPECT_EQ(data->LocalUser(), second);
  EXPECT_EQ(data->Color(), "");
  EXPECT_EQ(data->SessionId(), "two");
  EXPECT_FALSE(data->RunningAsService());
  EXPECT_EQ(data->UseEngineOs(), "");
  EXPECT_EQ(data->Host()["username"], "Host");
  EXPECT_EQ(data->SenderUid(), "u-1");
  EXPECT_EQ(data->SessionDuration(), "01:02");
}

TEST_F(GlobalDataTest, HostKeyChangesAsCopyChangeSet) {
  NCGlobalData* data = Fresh();
  data->SetHost(testsupport::Parse(R"({"username":"Host","audio_input_state":"unmuted"})"));
  // Host returns a copy, so changing one key takes three steps: copy, change, set. A change made
  // by another writer between the copy and the set would be overwritten.
  Json::Value host = data->Host();
  host["audio_input_state"] = "muted";
  // The copy is the caller's own until it is set back.
  EXPECT_EQ(data->Host()["audio_input_state"], "unmuted");
  data->SetHost(host);
  EXPECT_EQ(data->Host(), host);
}

// Readers on other threads see whole values, never a half-written one.
TEST_F(GlobalDataTest, ReadersOnOtherThreadsSeeWholeValues) {
  NCGlobalData* data = Fresh();
  // The two values differ in both length and letter, so a mix of them, or the length of one with
  // the text of the other, matches neither.
  const std::string a(64, 'a');
  const std::string b(4096, 'b');
  data->SetSessionDuration(a);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    // The threads capture the locals by reference, so they must be joined before this test
    // returns.
    readers.emplace_back([&] {
      while (!stop) {
        const std::string seen = data->SessionDuration();
        if (seen != a && seen != b) ++torn;
        const QString token = data->SessionToken();
        // The empty token is a valid sight as well: Fresh cleared it, and a reader may run before
        // the first SetSessionToken.
        if (token != "" && token != "x" && token != "yy") ++torn;
      }
    });
  }
  // Alternating on every pass makes each write change the value, so readers keep meeting a
  // replacement in progress.
  for (int i = 0; i < 20000; ++i) {
    data->SetSessionDuration(i % 2 ? a : b);
    data->SetSessionToken(i % 2 ? "x" : "yy");
  }
  // Must come before the joins, since the readers loop until they see it.
  stop = true;
  for (std::thread& reader : readers) reader.join();
  // Read only after all readers have finished, so the count is final.
  EXPECT_EQ(torn, 0);
}

}  // namespace
