// The camera hand-over and the hub's camera engine over the real pipes: the core stand-in
// registers cameras and scores voices on the renderer pipe and serves the frame pipes and
// segments; the renderer is driven as the hub drives it. Each case is a script of steps.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QStringList>

#include "common/foundation/pipe-frame.h"
#include "common/foundation/pipe-names.h"
#include "gui/session/video-conferencing-renderer.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/segment-cutter.h"
#include "support/signal-recorder.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "camera-test-support.h"

namespace {

using testsupport::CoreControl;

// A step of a case, as words: the first word says what it does.
//   core CMD          one control command for the stand-in, which must answer "ok"
//   cam ID COLOR      camera ID in the stand-in, colour "#rrggbb"
//   reg ID TOKEN      "register_webcam" with username "user-TOKEN"; answered null
//   unreg ID          "unregister_webcam"; answered null
//   score TOKEN S     "voice_score"; answered null
//   accept JSON...    these messages on one connection, each answered with the null message
//   refuse JSON...    these messages on one connection, each answered {"status":"error"}
//   clock S           the renderer's clock reads S seconds from now on
//   signals LINES     exactly these signals arrived since the last check (space-separated)
//   slots A,B,,       the ids in the four slots
//   hidden A,B        the ids in the hidden list
//   swap TOKEN PROT   SwapInSpeaker
//   featured / pin N / forward / backward / local BOOL     the featured-layout operations
//   tick ENTRIES      one tick's collection: "id:token:#rrggbb" per entry ("none" without frame)
//   pull              one tick, its collection unchecked
//   requests ID N     the stand-in has counted N frame requests for camera ID
//
// A tick reads the replies to the requests that the previous tick sent at its end (a camera
// without one asks and waits): what a change to a camera's script does shows one tick later, and
// a case waits for the count of the request sent before it changes the script, so that the
// answer is known.
//   restart           the stand-in is killed and started again
//   stale ID          a socket file at camera ID's frame pipe with no one listening, as a
//                     crashed core leaves it: every connection is refused
//   waits N           the ticks so far waited N times for a busy or refusing pipe
//   cut ID N          N ticks while the core cuts camera ID's segment and restores it in a loop
struct RendererCase {
  const char* name;
  std::vector<std::string> steps;
};

const RendererCase kRendererCases[] = {
    {"FiveCamerasFillFourSlotsAndHideOne",
     {"reg 1 A", "reg 2 B", "reg 3 C", "reg 4 D", "reg 5 E",
      "signals AddWebcam() HiddenCount(0) AddWebcam() HiddenCount(0) AddWebcam() HiddenCount(0) "
      "AddWebcam() HiddenCount(0) HiddenCount(1)",
      "slots 1,2,3,4", "hidden 5",
      // B leaves: E takes its slot, nothing closes up.
      "unreg 2", "signals HiddenCount(0)", "slots 1,5,3,4", "hidden ",
      // An unknown id changes nothing.
      "unreg 9", "signals ", "slots 1,5,3,4"}},
    {"TheLastHiddenCameraComesOnScreenFirst",
     {"reg 1 A", "reg 2 B", "reg 3 C", "reg 4 D", "reg 6 F", "reg 7 G", "hidden 6,7",
      "signals AddWebcam() HiddenCount(0) AddWebcam() HiddenCount(0) AddWebcam() HiddenCount(0) "
      "AddWebcam() HiddenCount(0) HiddenCount(1) HiddenCount(2)",
      "unreg 1", "signals HiddenCount(1)", "slots 7,2,3,4", "hidden 6"}},
    {"LeavingCamerasCloseUpTheSlots",
     {"reg 1 A", "reg 2 B", "reg 3 C", "signals AddWebcam() HiddenCount(0) AddWebcam() "
                                      "HiddenCount(0) AddWebcam() HiddenCount(0)",
      "unreg 1", "signals RemoveWebcam() HiddenCount(0)", "slots 2,3,,", "unreg 3",
      "signals RemoveWebcam() HiddenCount(0)", "slots 2,,,",
      // The last one: one RemoveWebcam, no HiddenCount.
      "unreg 2", "signals RemoveWebcam()", "slots ,,,", "hidden "}},
    {"VoiceScoresElectTheLatestLoudest",
     {"clock 100", "score X 0.8", "signals VoiceScore(\"X\",0.8) ActiveSpeaker(\"X\")",
      "clock 101", "score Y 0.8", "signals VoiceScore(\"Y\",0.8) ActiveSpeaker(\"Y\")",
      "clock 103", "score Z 0", "signals VoiceScore(\"Z\",0) ActiveSpeaker(\"Y\")",
      "clock 104", "score Z 0", "signals VoiceScore(\"Z\",0) ActiveSpeaker(\"\")",
      // A louder voice wins at once; the speaker who falls silent drops out at once.
      "score X 0.9", "score Y 0.5", "signals VoiceScore(\"X\",0.9) ActiveSpeaker(\"X\") "
                                    "VoiceScore(\"Y\",0.5) ActiveSpeaker(\"X\")",
      "score X 0", "signals VoiceScore(\"X\",0) ActiveSpeaker(\"Y\")",
      // No token: nothing; no score: 0.
      R"(accept {"type":"voice_score","score":0.7})", "signals ",
      R"(accept {"type":"voice_score","session_token":"Y"})",
      "signals VoiceScore(\"Y\",0) ActiveSpeaker(\"\")"}},
    {"ASwappedInSpeakerTakesTheSlotOfTheLongestSilent",
     {"reg 1 A", "reg 2 B", "reg 3 C", "reg 4 D", "reg 5 E", "clock 40", "score D 0.5",
      "clock 50", "score A 0.5", "score A 0", "score D 0",
      // On screen, unknown, or every slot protected: nothing.
      "swap A ", "swap Q ", "slots 1,2,3,4",
      // B and C never spoke: B, the lower slot.
      "swap E ", "slots 1,5,3,4", "hidden 2",
      // B back in place of C (never spoke), E protected though it never spoke either.
      "swap B E", "slots 1,5,2,4", "hidden 3", "signals *"}},
    {"RefusalsAnswerAnErrorAndChangeNothing",
     {R"(refuse {"type":"bogus"} {} {"type":7} [1,2] "text" {"type":"register_webcam"})",
      R"(refuse {"type":"register_webcam","id":-1} {"type":"register_webcam","id":"7"})",
      R"(refuse {"type":"register_webcam","id":true} {"type":"register_webcam","id":4294967296})",
      R"(refuse {"type":"register_webcam","id":8,"username":5} {"type":"unregister_webcam"})",
      R"(refuse {"type":"register_webcam","id":8,"session_token":["A"]})",
      R"(refuse {"type":"voice_score","session_token":"A","score":"loud"})",
      R"(refuse {"type":"voice_score","session_token":"A","score":true})",
      R"(refuse {"type":"voice_score","session_token":7,"score":1})",
      "signals ", "slots ,,,",
      // The largest id, and a real one cut to its integer, are taken.
      R"(accept {"type":"register_webcam","id":4294967295} {"type":"register_webcam","id":7.9})",
      "slots 4294967295,7,,", "unreg 4294967295", "unreg 7", "signals *"}},
    {"FramesArePulledFromTheSegments",
     {"cam 1 #ff0000", "cam 2 #00ff00", "reg 1 A", "reg 2 B",
      // The first tick asks and waits, then sends the next tick's requests together.
      "tick 1:A:#ff0000 2:B:#00ff00", "requests 1 2", "requests 2 2",
      "core {\"type\":\"camera_set\",\"id\":2,\"frame_reply\":\"error\"}",
      // Answered before the change.
      "tick 1:A:#ff0000 2:B:#00ff00", "requests 2 3", "tick 1:A:#ff0000 2:B:none", "requests 2 4",
      // Only an exact "ok" counts; the connection stays.
      R"(core {"type":"camera_set","id":2,"frame_reply":"text","status":"OK"})",
      "tick 1:A:#ff0000 2:B:none", "requests 2 5",
      R"(core {"type":"camera_set","id":2,"frame_reply":"no_status"})", "tick 1:A:#ff0000 2:B:none",
      "requests 2 6", R"(core {"type":"camera_set","id":2,"frame_reply":"ok","color":"#0000ff"})",
      "tick 1:A:#ff0000 2:B:none", "requests 2 7", "tick 1:A:#ff0000 2:B:#0000ff", "requests 2 8",
      "disconnections 2 0",
      // Closed unanswered: that tick fails, the next one reconnects and asks.
      R"(core {"type":"camera_set","id":2,"frame_reply":"close"})", "tick 1:A:#ff0000 2:B:#0000ff",
      "requests 2 9", "tick 1:A:#ff0000 2:B:none",
      R"(core {"type":"camera_set","id":2,"frame_reply":"ok"})", "tick 1:A:#ff0000 2:B:#0000ff",
      "disconnections 2 1", "requests 2 11"}},
    {"AStalledCameraCostsATickNotThePull",
     {"cam 1 #ff0000", "cam 2 #00ff00", "reg 1 A", "reg 2 B",
      R"(core {"type":"camera_set","id":2,"frame_reply":"stall"})", "tick 1:A:#ff0000 2:B:none",
      "tick 1:A:#ff0000 2:B:none",
      R"(core {"type":"camera_set","id":2,"frame_reply":"ok"})", "tick 1:A:#ff0000 2:B:#00ff00",
      "requests 2 4",
      // A reply later than the deadline counts as none; the next request goes on a new
      // connection.
      R"(core {"type":"camera_set","id":2,"delay_ms":1000,"color":"#0000ff"})",
      "tick 1:A:#ff0000 2:B:#00ff00", "requests 2 5", "tick 1:A:#ff0000 2:B:none",
      R"(core {"type":"camera_set","id":2,"delay_ms":0})", "tick 1:A:#ff0000 2:B:#0000ff"}},
    {"CameraIdZero",
     {"cam 0 #123456", "reg 0 A", "slots 0,,,", "tick 0:A:#123456"}},
    {"NoTickWithoutCamerasStillCallsBack", {"tick ", "tick "}},
    {"ACameraRegisteredBeforeItsSegmentNeverGetsFrames",
     {R"(core {"type":"camera_add","id":3,"color":"#ff00ff","segment":false})", "reg 3 A",
      "tick 3:A:none", R"(core {"type":"camera_set","id":3,"segment":true})", "tick 3:A:none",
      "requests 3 3",
      // Registered again, the camera maps the segment afresh: no new slot, no AddWebcam.
      "signals *", "reg 3 A", "signals HiddenCount(0)", "slots 3,,,", "tick 3:A:#ff00ff"}},
    {"AShortSegmentIsRefused",
     {R"(core {"type":"camera_add","id":4,"color":"#ff00ff","segment_bytes":1228796})",
      "reg 4 A", "tick 4:A:none", "requests 4 2"}},
    // The process lives through the cuts; restored and repainted, the camera is mapped again.
    {"ASegmentCutInALoopAgainstAThousandPulls",
     {"cam 1 #ff0000", "reg 1 A", "tick 1:A:#ff0000", "cut 1 1000", "requests 1 1002",
      // The reply to the last request of the cuts shows whatever they left.
      R"(core {"type":"camera_set","id":1,"color":"#00ff00"})", "pull", "tick 1:A:#00ff00"}},
    {"ARepeatedIdReplacesTheCameraInItsPlace",
     {"cam 1 #ff0000", "reg 1 A", "reg 2 B", "reg 3 C", "reg 4 D", "reg 5 E", "signals *",
      "reg 5 E2", "reg 2 B2", "signals HiddenCount(1) HiddenCount(1)", "slots 1,2,3,4",
      "hidden 5", "tick 1:A:#ff0000 2:B2:none 3:C:none 4:D:none", "unreg 2",
      "signals HiddenCount(0)", "slots 1,5,3,4", "tick 1:A:#ff0000 5:E2:none 3:C:none 4:D:none"}},
    {"ARestartedCoreIsReachedAgain",
     {"cam 1 #ff0000", "reg 1 A", "tick 1:A:#ff0000", "restart",
      // The reply to the request sent before the end may have come or not; the request after
      // it finds the pipe gone, and the new core has no such camera yet.
      "pull", "tick 1:A:none", "cam 1 #00ff00", "tick 1:A:#00ff00"}},
    {"FeaturedLayoutOperations",
     {"cam 3 #0000ff", "reg 1 A", "reg 2 B", "reg 3 C", "reg 4 D", "reg 5 E", "local false",
      // An empty or unknown strip place changes nothing.
      "pin 3", "slots 1,2,3,4",
      // The largest id that is not the local user's is featured in slot 0.
      "featured", "slots 5,2,3,4", "hidden ",
      // Strip place 1 (slot 2) into slot 0: that camera is asked once per tick.
      "pin 1", "slots 3,2,3,4", "tick 3:C:#0000ff 2:B:none 3::#0000ff 4:D:none", "requests 3 2",
      // The strip scrolls only with exactly three cameras shown.
      "forward", "backward", "slots 3,2,3,4", "signals *",
      R"(accept {"type":"register_webcam","id":9,"username":"local","session_token":"local"})",
      "local true"}},
    // A refusing frame pipe costs its tick no wait (the hub's thread may be waiting for the
    // renderer's lock); each tick tries once, and the first after the core serves it connects
    // (its request, then the next tick's, sent at its end).
    {"ARefusingFramePipeIsTriedAgainAtEachTickWithoutWaiting",
     {"stale 7", "reg 7 A", "signals *", "tick 7:A:none", "tick 7:A:none", "waits 0",
      "cam 7 #00ff00", "tick 7:A:none", "requests 7 2", "waits 0"}},
};

void PrintTo(const RendererCase& rendererCase, std::ostream* out) {
  *out << rendererCase.name;
}

std::string Hex(const unsigned char* bgra) {
  char text[8];
  std::snprintf(text, sizeof(text), "#%02x%02x%02x", bgra[2], bgra[1], bgra[0]);
  return text;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += separator;
    joined += parts[i];
  }
  return joined;
}

// The JSON values of a text that holds several, one after another.
std::vector<Json::Value> JsonValues(const std::string& text) {
  std::vector<Json::Value> values;
  std::size_t start = 0;
  while (start < text.size()) {
    if (text[start] == ' ') {
      ++start;
      continue;
    }
    // The shortest prefix that parses, ending at a space or the end.
    std::size_t end = start;
    while (true) {
      end = text.find(' ', end + 1);
      const std::string piece = text.substr(start, end == std::string::npos ? end : end - start);
      if (auto value = testsupport::TryParse(piece)) {
        values.push_back(*value);
        break;
      }
      if (end == std::string::npos) {
        ADD_FAILURE() << "not JSON: " << text.substr(start);
        return values;
      }
    }
    start = end == std::string::npos ? text.size() : end;
  }
  return values;
}

class RendererTest : public ::testing::TestWithParam<RendererCase> {
 protected:
  void SetUp() override {
    sessiontest::App();
    ASSERT_TRUE(core_.Start());
    renderer_ = std::make_unique<VideoConferencingRenderer>(false);
    renderer_->SetClock([this] { return now_.load(); });
    recorder_.RecordEverySignal(renderer_.get());
    renderer_->Init([this](const VideoFrameCollection& frames) {
      // Copies what it keeps during the call, as the hub does.
      std::vector<std::string> entries;
      for (const VideoFrame& frame : frames) {
        const unsigned char* middle = frame.frame ? frame.frame + (240 * 640 + 320) * 4 : nullptr;
        entries.push_back(frame.id.toStdString() + ":" + frame.session_token.toStdString() + ":" +
                          (frame.has_frame && middle ? Hex(middle) : "none"));
      }
      std::lock_guard<std::mutex> lock(mutex_);
      tick_ = Join(entries, " ");
      ++ticks_;
    });
  }

  void TearDown() override {
    if (renderer_) renderer_->Release();
    renderer_.reset();
  }

  Json::Value Send(const std::vector<Json::Value>& messages) {
    Json::Value command(Json::objectValue);
    command["type"] = "renderer_send";
    command["renderer"] = "main";
    for (const Json::Value& message : messages) command["messages"].append(message);
    return testsupport::CoreControl(command);
  }

  void ExpectReplies(const std::vector<Json::Value>& messages, const std::string& reply,
                     int length) {
    const Json::Value answer = Send(messages);
    ASSERT_EQ(answer["status"], "ok") << WriteCompactJson(answer);
    EXPECT_FALSE(answer["closed"].asBool());
    ASSERT_EQ(answer["replies"].size(), messages.size()) << WriteCompactJson(answer);
    for (Json::ArrayIndex i = 0; i < answer["replies"].size(); ++i) {
      EXPECT_EQ(WriteCompactJson(answer["replies"][i]), reply) << WriteCompactJson(messages[i]);
      EXPECT_EQ(answer["reply_lengths"][i].asInt(), length);
    }
  }

  void Run(const std::string& step) {
    SCOPED_TRACE(step);
    const std::size_t space = step.find(' ');
    const std::string verb = step.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : step.substr(space + 1);
    const std::vector<std::string> words = Words(rest);
    if (verb == "core") {
      EXPECT_EQ(CoreControl(rest)["status"], "ok")
          << WriteCompactJson(CoreControl(R"({"type":"status"})"));
    } else if (verb == "cam") {
      EXPECT_EQ(CoreControl(R"({"type":"camera_add","id":)" + words[0] + R"(,"color":")" +
                            words[1] + "\"}")["status"],
                "ok");
    } else if (verb == "reg") {
      ExpectReplies({testsupport::Parse(R"({"type":"register_webcam","id":)" + words[0] +
                                        R"(,"username":"user-)" + words[1] +
                                        R"(","session_token":")" + words[1] + "\"}")},
                    "null", 5);
    } else if (verb == "unreg") {
      ExpectReplies({testsupport::Parse(R"({"type":"unregister_webcam","id":)" + words[0] + "}")},
                    "null", 5);
    } else if (verb == "score") {
      ExpectReplies({testsupport::Parse(R"({"type":"voice_score","session_token":")" + words[0] +
                                        R"(","score":)" + words[1] + "}")},
                    "null", 5);
    } else if (verb == "accept") {
      ExpectReplies(JsonValues(rest), "null", 5);
    } else if (verb == "refuse") {
      ExpectReplies(JsonValues(rest), R"({"status":"error"})", 19);
    } else if (verb == "clock") {
      now_ = std::stoll(rest);
    } else if (verb == "signals") {
      // Every signal of the steps before was emitted before their replies left: queued already.
      QCoreApplication::processEvents();
      if (rest != "*") {
        EXPECT_EQ(recorder_.Lines().join(" ").toStdString(), rest);
      }
      recorder_.Clear();
    } else if (verb == "slots") {
      EXPECT_EQ(Join(renderer_->SlotIds(), ","), rest);
    } else if (verb == "hidden") {
      EXPECT_EQ(Join(renderer_->HiddenIds(), ","), rest);
    } else if (verb == "swap") {
      renderer_->SwapInSpeaker(words[0], words.size() > 1 ? words[1] : "");
    } else if (verb == "featured") {
      renderer_->SetFeaturedMode(true);
    } else if (verb == "pin") {
      renderer_->PinCamera(static_cast<unsigned>(std::stoul(rest)));
    } else if (verb == "forward") {
      renderer_->ScrollStripForward();
    } else if (verb == "backward") {
      renderer_->ScrollStripBackward();
    } else if (verb == "local") {
      EXPECT_EQ(renderer_->HasLocalCamera(), rest == "true");
    } else if (verb == "pull") {
      renderer_->PullFrames();
    } else if (verb == "tick") {
      renderer_->PullFrames();
      std::lock_guard<std::mutex> lock(mutex_);
      EXPECT_EQ(tick_, rest);
    } else if (verb == "requests" || verb == "disconnections") {
      // A connection's end is counted on the stand-in's side after it has closed.
      Json::Value status;
      EXPECT_TRUE(testsupport::WaitFor([&] {
        status = CoreControl(R"({"type":"camera_status","id":)" + words[0] + "}");
        return status[verb].asString() == words[1];
      })) << WriteCompactJson(status);
    } else if (verb == "cut") {
      testsupport::SegmentCutter cutter(
          testsupport::Dirs().runtime + "/shm/" + kCameraSegmentPrefix + words[0], 640 * 480 * 4);
      for (int i = 0; i < std::stoi(words[1]); ++i) renderer_->PullFrames();
      ASSERT_TRUE(cutter.Stop());
    } else if (verb == "stale") {
      const std::string path = testsupport::Dirs().runtime + "/" + kWebcamPipePrefix + words[0];
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof(address.sun_path));
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
      close(fd);  // the file stays; nothing listens
    } else if (verb == "waits") {
      EXPECT_EQ(log_.CountContaining("IPCClient waiting, pipe is busy"), std::stoi(rest));
    } else if (verb == "restart") {
      core_.Kill();
      ASSERT_TRUE(core_.Start());
    } else {
      FAIL() << "unknown step";
    }
  }

  testsupport::LogCapture log_;
  testsupport::CoreStandin core_;
  std::unique_ptr<VideoConferencingRenderer> renderer_;
  testsupport::SignalRecorder recorder_;
  std::atomic<int64_t> now_{1000};
  std::mutex mutex_;
  std::string tick_ = "<no tick>";
  int ticks_ = 0;
};

TEST_P(RendererTest, Steps) {
  for (const std::string& step : GetParam().steps) {
    Run(step);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererTest, ::testing::ValuesIn(kRendererCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The frame timer pulls only between its start and its stop, and the tick never overlaps.
TEST(RendererTimerTest, PullsOnlyWhileStarted) {
  sessiontest::App();
  testsupport::CoreStandin core;
  ASSERT_TRUE(core.Start());
  VideoConferencingRenderer renderer(true);
  std::atomic<int> ticks{0};
  renderer.Init([&](const VideoFrameCollection&) { ++ticks; });
  EXPECT_FALSE(renderer.StopFrameTimer());
  EXPECT_TRUE(renderer.StartFrameTimer());
  EXPECT_FALSE(renderer.StartFrameTimer());
  EXPECT_TRUE(testsupport::WaitFor([&] { return ticks.load() >= 3; }));
  EXPECT_TRUE(renderer.StopFrameTimer());
  const int stopped = ticks.load();
  // The native client's hub has a pipe of its own; registrations arrive while not pulling.
  EXPECT_EQ(
      CoreControl(
          R"({"type":"renderer_send","renderer":"nc","messages":[{"type":"bogus"}]})")["replies"][0]
                                                                                      ["status"],
      "error");
  EXPECT_EQ(ticks.load(), stopped);
  renderer.Release();
}

}  // namespace
