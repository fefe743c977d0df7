// velnor-gui started by the core stand-in: the clipboard segment and both clipboard pipes.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "common/foundation/base64.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;

namespace {

using testsupport::kCoreControlPipe;

// The control pipe speaks JSON, so raw bytes, zeros included, travel through it as Base64 text.
std::string Base64(const std::string& bytes) {
  std::string encoded;
  StandardBase64Encoder().Base64Encode(bytes, &encoded);
  return encoded;
}

class ClipboardEndToEnd : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here leaves SetUp early and googletest then passes over the test
  // body, so the tests can count on a started core and a ready interface.
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the interface needs an X display";
    ASSERT_TRUE(core_.Start({"--exit-with-gui"}));
    ASSERT_TRUE(core_.WaitGuiReady());
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when there may be nothing to stop.
    if (core_.Running()) {
      testsupport::CoreControl(testsupport::CoreCommand("quit_gui"));
      core_.Stop();
    }
  }
  testsupport::CoreStandin core_;
};

// The core's requests reach velnor-gui's clipboard pipe: the three known ones answered null,
// anything else {"status":"error"}, junk with the connection's end.
TEST_F(ClipboardEndToEnd, TheCoresRequestsAreAnsweredByTheInterface) {
  struct Case {
    Json::Value request;
    Json::Value expected;
  };
  Json::Value error(Json::objectValue);
  error["status"] = "error";
  const std::vector<Case> cases = {
      {testsupport::CoreCommand("update_clipboard"), Json::Value()},
      {testsupport::CoreCommand("cancel_host_to_native_client"), Json::Value()},
      {testsupport::CoreCommand("end_cancel_host_to_native_client"), Json::Value()},
      {testsupport::CoreCommand("get_current_clipboard"), error},
  };
  for (const Case& c : cases) {
    Json::Value request = testsupport::CoreCommand("clipboard_request");
    request["message"] = c.request;
    const Json::Value reply = testsupport::CoreControl(request);
    ASSERT_EQ(reply["status"], "ok") << reply.toStyledString();
    EXPECT_EQ(reply["reply"], c.expected) << c.request.toStyledString();
  }
  Json::Value junk = testsupport::CoreCommand("clipboard_request");
  // The bytes go in "junk_base64" instead of "message", since they are not valid JSON. Here it is
  // the outer status that turns to "error", as there is no inner reply to hand back.
  junk["junk_base64"] = Base64("\x01{oops");
  EXPECT_EQ(testsupport::CoreControl(junk)["status"], "error");
  // Still serving after the junk.
  Json::Value again = testsupport::CoreCommand("clipboard_request");
  again["message"] = testsupport::CoreCommand("update_clipboard");
  EXPECT_EQ(testsupport::CoreControl(again)["status"], "ok");
}

// The stand-in's side, played here as velnor-gui would: canned replies put their bytes into
// the segment, and the bytes of a sent clipboard are kept for the test.
TEST_F(ClipboardEndToEnd, TheStandinsClipboardPipeAndSegment) {
  SharedMemory segment;
  ASSERT_TRUE(segment.Init(kClipboardSegment, 10000000, false, /*openOnly=*/true));
  auto* view = static_cast<uint8_t*>(segment.Map());
  ASSERT_TRUE(view);

  // The canned answer has to be in place before the request below. Its size of 6 is the five
  // letters of "owner" and their zero, and the explicit length keeps that zero in the string.
  Json::Value answer = testsupport::CoreCommand("set_clipboard_answer");
  answer["command"] = "get_current_clipboard";
  answer["reply"]["status"] = "ok";
  answer["reply"]["data"]["data_type"] = "CF_TEXT";
  answer["reply"]["data"]["data_size"] = 6;
  answer["bytes_base64"] = Base64(std::string("owner\0", 6));
  ASSERT_EQ(testsupport::CoreControl(answer)["status"], "ok");
  Json::Value reply;
  Json::Value ask = testsupport::CoreCommand("get_current_clipboard");
  ask["data"]["session_token"] = "P";
  ASSERT_EQ(SendPipeRequest(kClipboardCorePipe, ask, &reply), PipeRequestStatus::kOk);
  EXPECT_EQ(reply["status"], "ok");
  // The view was mapped before the request, so finding the bytes here shows both sides share one
  // segment. Six bytes take in the terminator.
  EXPECT_EQ(std::memcmp(view, "owner", 6), 0);

  // The request carries only a size, so the bytes must be in the segment before it is sent.
  std::memcpy(view, "mine!", 6);
  Json::Value send = testsupport::CoreCommand("send_clipboard_data");
  send["data"]["session_token"] = "0";
  send["data"]["data_size"] = 6;
  ASSERT_EQ(SendPipeRequest(kClipboardCorePipe, send, &reply), PipeRequestStatus::kOk);
  EXPECT_EQ(reply["status"], "ok");
  const Json::Value received = testsupport::CoreControl(testsupport::CoreCommand("clipboard_received"));
  EXPECT_EQ(received["message"], send);
  EXPECT_EQ(received["bytes_base64"], Base64(std::string("mine!\0", 6)));
  segment.Release();
}

}  // namespace
