// The core's session events on the Application pipe, written by the core stand-in: into a
// viewer handler installed in this process (its renderer calls, its signals to two receivers),
// and into velnor-gui itself, which has installed none and so takes them with the do-nothing
// handler.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-meta-type.h"
#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "common/session/session-event.h"
#include "gui/app/application-ipc-server.h"
#include "gui/viewer/native-client-output.h"
#include "gui/viewer/native-client-renderer.h"
#include "gui/viewer/viewer-session-event-handler.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "view-test-support.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Dirs;

// Everything that reached the viewer's side, in arrival order, from any thread.
class Journal {
 public:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  // Returns a copy made under the lock, so the caller can compare or print it while another thread
  // goes on adding.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  size_t Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }

 private:
  // Mutable because the const readers have to lock it too.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

std::string CompactJsonText(const Json::Value& value) { return WriteCompactJson(value); }

// Turns each call into one line of text in the journal, so that renderer calls and signals can be
// compared as one sequence. The journal is held by reference and must outlive the renderer.
class RecordingRenderer : public NativeClientRenderer {
 public:
  explicit RecordingRenderer(Journal& journal) : NativeClientRenderer(nullptr), j_(journal) {}
  void Clear() override { j_.Add("Clear"); }
  void EnableModifierKeys(bool on) override { j_.Add(std::string("EnableModifierKeys ") + B(on)); }
  void SetHostOs(const std::string& os) override { j_.Add("SetHostOs " + os); }
  void ShowShareAudioOnlyTexture(bool on) override {
    j_.Add(std::string("ShowShareAudioOnlyTexture ") + B(on));
  }
  // No case of the test expects this line; a frame pushed by mistake would show up as a surplus
  // entry in the journal.
  void PushFrame(unsigned int, unsigned int, rtc::scoped_refptr<NativeFrameBuffer>) override {
    j_.Add("PushFrame");
  }
  void SetFrameUpdateEnabled(bool on) override {
    j_.Add(std::string("SetFrameUpdateEnabled ") + B(on));
  }

 private:
  static const char* B(bool on) { return on ? "true" : "false"; }
  Journal& j_;
};

// The viewer's handler, counting the audio-only events whose handling has returned: the test
// waits on the end of one, not on the getter's call within it.
class CountingHandler : public ViewerSessionEventHandler {
 public:
  using ViewerSessionEventHandler::ViewerSessionEventHandler;
  void RendererShowShareAudioOnlyTexture(bool show) override {
    // The base class does the work first and the count rises last. Once the test sees the new
    // count, the getter has been asked and its answer used, so the renderer can be made available
    // without touching this event.
    ViewerSessionEventHandler::RendererShowShareAudioOnlyTexture(show);
    ++audioOnlyHandled;
  }
  std::atomic<int> audioOnlyHandled{0};
};

class SessionEventsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the viewer's objects need the application";
    viewtest::App();
    // Qt can carry a Json::Value through a queued signal from one thread to another only once the
    // type is registered.
    RegisterJsonMetaType();
  }
  void TearDown() override {
    // The installed handler's callbacks refer to local variables of the test body, which are gone
    // by now, so it is taken out before anything else is shut down.
    SessionEventHandler::Install(nullptr);
    if (gui_.Running()) {
      gui_.Kill(SIGTERM);
      gui_.Wait(30s);
    }
    if (core_.Running()) {
      EXPECT_TRUE(core_.Stop().has_value());
    }
  }

  // Script lines for the stand-in, each written once the test says "viewer_step_<i>" on the
  // Service pipe, so that they arrive one after the other.
  static std::string PacedScript(const std::vector<Json::Value>& events) {
    // Builds one JSON object per line. The event at index 2 becomes a line that waits for
    // command:viewer_step_2, so Step(2) releases exactly that one.
    std::string script;
    for (size_t i = 0; i < events.size(); ++i) {
      Json::Value line(Json::objectValue);
      line["message"] = events[i];
      line["wait_for"] = "command:viewer_step_" + std::to_string(i);
      // Longer than the 30 s the test waits for an event's effects, so that a stuck step fails in
      // the test before the script's next line gives up waiting.
      line["timeout_ms"] = 60000;
      line["reply"] = false;
      script += CompactJsonText(line) + "\n";
    }
    return script;
  }

  // The index has to be that of the event in the vector given to PacedScript. The request asks for
  // no reply; the test learns of the event's arrival from the journal or the handler's count.
  static void Step(size_t i) {
    Json::Value step(Json::objectValue);
    step["type"] = "viewer_step_" + std::to_string(i);
    step["need_reply"] = false;
    ASSERT_EQ(SendPipeRequest(kServicePipe, step, nullptr, {.verbose = false}),
              PipeRequestStatus::kOk);
  }

  testsupport::CoreStandin core_;
  testsupport::ChildProcess gui_;
};

TEST_F(SessionEventsEndToEnd, ScriptedEventsReachTheRendererTheCallbackAndTwoReceivers) {
  Journal journal;
  RecordingRenderer renderer(journal);
  // This flag and the counter below are atomic because the getter may be called on another thread
  // than the one the test runs on.
  std::atomic<bool> rendererMade{false};
  std::atomic<int> rendererAsked{0};
  // Until rendererMade is set the getter answers null, which is how the first event meets a viewer
  // without a renderer. The count includes those calls too.
  auto handler = std::make_shared<CountingHandler>(
      [&]() -> NativeClientRenderer* {
        ++rendererAsked;
        return rendererMade ? &renderer : nullptr;
      },
      [&](int code, const Json::Value& data) {
        journal.Add("JoinResult " + std::to_string(code) + " " + CompactJsonText(data));
      });
  SessionEventHandler::Install(handler);

  // The session bar and the viewer controller, in the order they connect.
  NativeClientOutputObject* output = NativeClientOutput::Instance()->Object();
  QObject bar;
  QObject application;
  auto message = [&](const char* who) {
    // The returned lambda lives on in the connection, so it copies who and refers to the journal,
    // which is declared earlier in the test and outlives both receivers.
    return [&journal, who](const QString& type, const Json::Value& msg) {
      journal.Add(std::string(who) + " message " + type.toStdString() + " " + CompactJsonText(msg));
    };
  };
  // Receivers of one signal are called in the order they were connected, so the bar's line comes
  // before the application's in the expected journal. The signals connected below have a single
  // receiver each and give one line.
  QObject::connect(output, &NativeClientOutputObject::OnMessageSignal, &bar, message("bar"));
  QObject::connect(output, &NativeClientOutputObject::OnMessageSignal, &application,
                   message("application"));
  QObject::connect(
      output, &NativeClientOutputObject::OnMessageConferencePeerSignal, &application,
      [&](const QString& type, const Json::Value& msg) {
        journal.Add("application peer " + type.toStdString() + " " + CompactJsonText(msg));
      });
  QObject::connect(output, &NativeClientOutputObject::OnBinaryMessageSignal, &bar,
                   [&](const QByteArray& bytes) {
                     // The size and the hex digits are written instead of the bytes themselves, so
                     // that zero bytes and those outside ASCII stay visible in the comparison.
                     journal.Add("bar binary " + std::to_string(bytes.size()) + " " +
                                 bytes.toHex().toStdString());
                   });
  QObject::connect(output, &NativeClientOutputObject::OnVertxMessageSignal, &bar,
                   [&](const QString& type, const Json::Value& msg) {
                     journal.Add("bar vertx " + type.toStdString() + " " + CompactJsonText(msg));
                   });
  QObject::connect(
      output, &NativeClientOutputObject::OnMessageStatsSignal, &bar,
      [&](const Json::Value& msg) { journal.Add("bar stats " + CompactJsonText(msg)); });

  // Listening starts after the handler is installed and the receivers are connected, so no event
  // can arrive before there is something to take it.
  ApplicationIPCServer server;
  server.StartListening(false);

  struct Case {
    Json::Value event;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases;
  // Each encoder call appends a case with no expected lines, and the statement after it fills them
  // in through cases.back(). This relies on the encoder calling back before it returns.
  SessionEventEncoder encoder([&](const Json::Value& event) { cases.push_back({event, {}}); });
  // This case keeps its empty list of expected lines and stays at index 0, which the test steps
  // through on its own.
  encoder.RendererShowShareAudioOnlyTexture(true);  // before the renderer exists: ignored
  encoder.RendererShowShareAudioOnlyTexture(true);
  cases.back().expected = {"ShowShareAudioOnlyTexture true"};
  encoder.RendererClear();
  cases.back().expected = {"Clear"};
  encoder.RendererEnableModifierKeys(true);
  cases.back().expected = {"EnableModifierKeys true"};
  encoder.RendererSetHostOs("macOS");
  cases.back().expected = {"SetHostOs macOS"};
  encoder.RendererSetFrameUpdateEnabled(false);
  cases.back().expected = {"SetFrameUpdateEnabled false"};
  encoder.JoinResult(3, testsupport::Parse(R"({"reason":"timeout"})"));
  cases.back().expected = {R"(JoinResult 3 {"reason":"timeout"})"};
  encoder.Message("cursor_shape", testsupport::Parse(R"({"session_token":"7","id":2})"));
  // The expected text has id before session_token, the reverse of the input, because the object's
  // keys are written in sorted order.
  cases.back().expected = {R"(bar message cursor_shape {"id":2,"session_token":"7"})",
                           R"(application message cursor_shape {"id":2,"session_token":"7"})"};
  encoder.ConferencePeerMessage("native_client_conference_peer_connected",
                                testsupport::Parse(R"({"peer":"p1"})"));
  cases.back().expected = {
      R"(application peer native_client_conference_peer_connected {"peer":"p1"})"};
  // The length is passed explicitly, since a plain C string would end at the first zero. The five
  // bytes 61 00 62 00 ff have to arrive complete.
  encoder.BinaryMessage(std::string("a\0b\0\xff", 5));
  cases.back().expected = {"bar binary 5 61006200ff"};
  encoder.VertxMessage("presence", testsupport::Parse(R"({"online":true})"));
  cases.back().expected = {R"(bar vertx presence {"online":true})"};
  encoder.Stats(testsupport::Parse(R"({"fps":30})"));
  cases.back().expected = {R"(bar stats {"fps":30})"};

  std::vector<Json::Value> events;
  for (const Case& c : cases) events.push_back(c.event);
  const std::string scriptPath = Dirs().root + "/session-events.jsonl";
  testsupport::WriteFile(scriptPath, PacedScript(events));
  ASSERT_TRUE(core_.Start({"--no-gui", "--script", scriptPath}));

  // The first event finds no renderer: the getter is asked once and nothing is called. The
  // renderer is made only once that event's handling has returned, not once the getter has
  // been asked: the getter's answer is read after its count.
  Step(0);
  ASSERT_TRUE(
      testsupport::ProcessEventsUntil([&] { return handler->audioOnlyHandled >= 1; }, 30s));
  EXPECT_EQ(rendererAsked, 1);
  EXPECT_EQ(journal.Size(), 0u);
  rendererMade = true;

  std::vector<std::string> expected;
  // Starts at 1 because the first event was handled above. The expected list grows with each step
  // and is compared whole, so a late line from an earlier event or a wrong order is found too.
  for (size_t i = 1; i < cases.size(); ++i) {
    SCOPED_TRACE(CompactJsonText(cases[i].event));
    Step(i);
    expected.insert(expected.end(), cases[i].expected.begin(), cases[i].expected.end());
    // Waits for the number of lines, not for their text, so a wrong line fails in the comparison
    // below with both lists printed instead of running into the timeout.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return journal.Size() >= expected.size(); },
                                                30s));
    EXPECT_EQ(journal.Lines(), expected);
  }
  // Once per renderer event.
  EXPECT_EQ(rendererAsked, 6);
  server.Stop();
}

// The search resumes one character after the last hit, so overlapping occurrences count as well:
// "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(SessionEventsEndToEnd, VelnorGuiTakesEveryKindAndRefusesOnlyTheMalformedOne) {
  std::vector<Json::Value> lines;
  SessionEventEncoder encoder([&](const Json::Value& event) { lines.push_back(event); });
  encoder.Message("cursor_shape", testsupport::Parse(R"({"id":1})"));
  encoder.ConferencePeerMessage("x", testsupport::Parse("{}"));
  encoder.BinaryMessage(std::string("\0\1\2", 3));
  encoder.VertxMessage("x", testsupport::Parse("{}"));
  encoder.Stats(testsupport::Parse("{}"));
  encoder.RendererClear();
  encoder.RendererEnableModifierKeys(true);
  encoder.RendererSetHostOs("Windows");
  encoder.RendererShowShareAudioOnlyTexture(true);
  encoder.RendererSetFrameUpdateEnabled(true);
  encoder.JoinResult(0, Json::Value());
  // A malformed one is refused: the one line that says so comes from it alone.
  lines.push_back(testsupport::Parse(
      R"({"type":"session_event","event":"renderer_set_host_os","payload":{"message":5}})"));
  std::string script;
  for (const Json::Value& event : lines) {
    Json::Value line(Json::objectValue);
    line["message"] = event;
    // Here the lines all wait for the same thing, the GUI being ready, and are not released one by
    // one: the test counts deliveries and does not look at the effect of each event.
    line["wait_for"] = "gui_ready";
    line["timeout_ms"] = 60000;
    line["reply"] = false;
    script += CompactJsonText(line) + "\n";
  }
  const std::string scriptPath = Dirs().root + "/session-events.jsonl";
  testsupport::WriteFile(scriptPath, script);
  // The stand-in starts velnor-gui itself.
  ASSERT_TRUE(core_.Start({"--script", scriptPath}));

  const std::string log = Dirs().runtime + "/velnor-core.log";
  const auto delivered = [] {
    size_t count = 0;
    for (const Json::Value& line : testsupport::CoreRecordLines("script")) {
      count += line["delivered"].asBool() ? 1 : 0;
    }
    return count;
  };
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        // Delivery alone does not show that the GUI has read the event, so the log line of the
        // refusal is waited for as well. At least one is enough here; the exact number is checked
        // after the GUI has left.
        return delivered() == lines.size() &&
               Count(testsupport::ReadFile(log), "ApplicationIPCServer: session event dropped") >=
                   1;
      },
      60s, 20ms));
  // velnor-gui is still there and leaves normally; by then every event was handled.
  const Json::Value quit = testsupport::CoreControl(testsupport::CoreCommand("quit_gui"));
  EXPECT_EQ(quit["exit_code"].asInt(), 0) << CompactJsonText(quit);
  // Counted only after the exit, when no further refusal can be written, so a valid event dropped
  // late would raise the number above one.
  EXPECT_EQ(Count(testsupport::ReadFile(log), "ApplicationIPCServer: session event dropped"), 1u);
}

}  // namespace
