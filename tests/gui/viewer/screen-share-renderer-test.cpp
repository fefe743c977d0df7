// The screens a core shares with this viewer: announced on the renderer pipe, read from the
// core stand-in's frame pipes and segments, as the viewer's 40 ms pass reads them.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/video/i420_buffer.h"
#include "api/video/video_frame.h"
#include "common/foundation/ipc-client.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "common/media/video/screen-video-sink.h"
#include "gui/viewer/screen-share-renderer.h"
#include "screen-pattern.h"
#include "support/child-process.h"
#include "support/core-standin.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/segment-cutter.h"
#include "support/test-env.h"
#include "support/wait-for.h"

using namespace std::chrono_literals;
using testsupport::CoreControl;
using testsupport::Parse;

namespace {

struct Seen {
  std::string id, token, shareId, name;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

class ScreenShareRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stand-in answers in its own time on a loaded machine; only a silent one fails.
    ScreenShareSource::SetReplyDeadline(std::chrono::seconds(2));
    ScreenShareRenderer::SetPassWait(std::chrono::seconds(2));
    renderer_.Start();
    ASSERT_TRUE(core_.Start());
  }
  void TearDown() override {
    renderer_.Stop();
    core_.Stop();
    ScreenShareSource::SetReplyDeadline(ScreenShareSource::kReplyDeadline);
    ScreenShareRenderer::SetPassWait(ScreenShareRenderer::kPassWait);
    ScreenShareSource::SetBackOffSeed(0);
    for (const std::string& path : deadPipes_) unlink(path.c_str());
  }

  // What a crashed core leaves: the frame pipe's socket file with nobody listening on it, so
  // that every connection is refused.
  void DeadPipe(int id) {
    const std::string path = ClientPipePath(kScreenPipePrefix + std::to_string(id));
    ASSERT_FALSE(path.empty());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    close(fd);
    deadPipes_.push_back(path);
  }
  // The connection attempts made on screen `id`'s pipe that found it refusing.
  int RefusedAttempts(int id) const {
    const std::string label = kScreenPipePrefix + std::to_string(id) + " IPCClient";
    int count = 0;
    for (const std::string& text : log_.WithPrefix(label + " ")) {
      if (text.find("pipe is busy") != std::string::npos) ++count;
    }
    return count;
  }
  static std::string DroppedLine(int id) {
    return "ScreenShareRenderer: share " + std::to_string(id) + " dropped after " +
           std::to_string(ScreenShareSource::kFailuresBeforeDropped) +
           " failures in a row; it comes back when it registers again";
  }

  static Json::Value Control(const std::string& json) { return CoreControl(Parse(json)); }
  static void Frame(int id, int width, int height, int generation = 1,
                    const std::string& extra = "") {
    const Json::Value answer =
        Control(R"({"type":"screen_frame","id":)" + std::to_string(id) + R"(,"width":)" +
                std::to_string(width) + R"(,"height":)" + std::to_string(height) +
                R"(,"generation":)" + std::to_string(generation) + extra + "}");
    ASSERT_EQ(answer["status"], "ok") << answer.toStyledString();
  }
  static Json::Value Register(int id, const std::string& token = "tok",
                              const std::string& shareId = "") {
    return Control(R"({"type":"screen_register","id":)" + std::to_string(id) +
                   R"(,"session_token":")" + token + R"(","share_id":")" + shareId +
                   R"(","display_name":"Ada"})")["reply"];
  }
  static void Reply(int id, const std::string& mode, const std::string& reply = "null") {
    ASSERT_EQ(Control(R"({"type":"screen_reply","id":)" + std::to_string(id) + R"(,"mode":")" +
                      mode + R"(","reply":)" + reply + "}")["status"],
              "ok");
  }

  // One pass of the viewer's timer: the sources that had a frame, copied.
  std::vector<Seen> Pass() {
    std::vector<Seen> seen;
    renderer_.ForEachReadySource([&](ScreenShareSource& source) {
      Seen one{source.Id(),
               source.SessionToken(),
               source.ShareId(),
               source.DisplayName(),
               source.Width(),
               source.Height(),
               {}};
      one.pixels.assign(source.Pixels(), source.Pixels() + one.width * one.height * 4);
      seen.push_back(std::move(one));
    });
    return seen;
  }

  testsupport::LogCapture log_;
  ScreenShareRenderer renderer_;
  testsupport::CoreStandin core_;
  std::vector<std::string> deadPipes_;
};

TEST_F(ScreenShareRendererTest, AFrameIsReadInPlaceByteForByte) {
  Frame(7, 64, 32);
  const Json::Value reply = Register(7, "tok-7", "presenter-screen-2");
  EXPECT_EQ(reply, Parse(R"({"status":"ok"})"));
  ASSERT_EQ(renderer_.Sources(), std::vector<std::string>{"7"});
  EXPECT_TRUE(
      log_.Has("ScreenShareRenderer: share 7 of tok-7 registered on velnor_scr_sm_7", kLogInfo));
  const std::vector<Seen> seen = Pass();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, "7");
  EXPECT_EQ(seen[0].token, "tok-7");
  EXPECT_EQ(seen[0].shareId, "presenter-screen-2");
  EXPECT_EQ(seen[0].name, "Ada");
  ASSERT_EQ(seen[0].width, 64u);
  ASSERT_EQ(seen[0].height, 32u);
  size_t wrong = 0;
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      for (int i = 0; i < 4; ++i)
        wrong += seen[0].pixels[(y * 64 + x) * 4 + i] != ScreenPatternByte(x, y, 1, i);
    }
  }
  EXPECT_EQ(wrong, 0u);
  // The next frame is read from the same mapping.
  Frame(7, 64, 32);
  const std::vector<Seen> next = Pass();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].pixels[2], ScreenPatternByte(0, 0, 2, 2));
}

// What one source's frame pipe answers → whether the pass reads a frame, and the size it reads.
TEST_F(ScreenShareRendererTest, FrameRepliesTable) {
  struct Case {
    const char* name;
    const char* mode;
    const char* reply;
    bool ready;
  };
  const Case cases[] = {
      {"ok", "ok", "null", true},
      {"error", "reply", R"({"status":"error"})", false},
      {"no status", "reply", R"({"width":8,"height":8,"generation":1})", false},
      {"status of another type", "reply", R"({"status":1,"width":8,"height":8})", false},
      {"width 0", "reply", R"({"status":"ok","width":0,"height":8,"generation":1})", false},
      {"text size", "reply", R"({"status":"ok","width":"8","height":8,"generation":1})", false},
      {"negative size", "reply", R"({"status":"ok","width":-8,"height":8,"generation":1})", false},
      {"fractional generation", "reply", R"({"status":"ok","width":8,"height":8,"generation":1.5})",
       false},
      {"over 8K", "reply", R"({"status":"ok","width":7681,"height":4320,"generation":1})", false},
      {"overflowing 32 bits", "reply",
       R"({"status":"ok","width":65536,"height":65536,"generation":1})", false},
      {"unknown generation", "reply", R"({"status":"ok","width":8,"height":8,"generation":9})",
       false},
      {"larger than its segment", "reply", R"({"status":"ok","width":8,"height":9,"generation":1})",
       false},
      {"smaller, same generation", "reply",
       R"({"status":"ok","width":4,"height":4,"generation":1})", true},
  };
  Frame(3, 8, 8);
  Register(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply(3, c.mode, c.reply);
    const std::vector<Seen> seen = Pass();
    ASSERT_EQ(seen.size(), c.ready ? 1u : 0u);
    // The source stays registered whatever its pipe said.
    EXPECT_EQ(renderer_.Sources(), std::vector<std::string>{"3"});
  }
  // Every refusal was logged once, none at every pass.
  EXPECT_EQ(log_.CountPrefix("ScreenShareSource 3: refused a frame of 7681x4320"), 1);
  EXPECT_TRUE(log_.Has("ScreenShareSource 3: could not open its segment", kLogError));
}

TEST_F(ScreenShareRendererTest, RegistrationsTable) {
  struct Case {
    const char* name;
    const char* message;
    const char* reply;
    std::vector<std::string> sources;
  };
  const Case cases[] = {
      {"a screen",
       R"({"type":"register_screen","id":1,"shared_memory":"s1"})",
       R"({"status":"ok"})",
       {"1"}},
      {"another",
       R"({"type":"register_screen","id":2,"shared_memory":"s2"})",
       R"({"status":"ok"})",
       {"1", "2"}},
      {"the first again goes last",
       R"({"type":"register_screen","id":1,"shared_memory":"s1b"})",
       R"({"status":"ok"})",
       {"2", "1"}},
      {"no segment", R"({"type":"register_screen","id":3})", R"({"status":"ok"})", {"2", "1"}},
      {"an empty segment",
       R"({"type":"register_screen","id":3,"shared_memory":""})",
       R"({"status":"ok"})",
       {"2", "1"}},
      {"a segment name with a slash",
       R"({"type":"register_screen","id":3,"shared_memory":"../../home/x"})",
       R"({"status":"ok"})",
       {"2", "1"}},
      {"a text id",
       R"({"type":"register_screen","id":"4","shared_memory":"s4"})",
       R"({"status":"error"})",
       {"2", "1"}},
      {"a negative id",
       R"({"type":"register_screen","id":-4,"shared_memory":"s4"})",
       R"({"status":"error"})",
       {"2", "1"}},
      {"an id past 32 bits",
       R"({"type":"register_screen","id":4294967296,"shared_memory":"s4"})",
       R"({"status":"error"})",
       {"2", "1"}},
      {"a name that is not text",
       R"({"type":"register_screen","id":4,"shared_memory":"s4",
       "display_name":{"a":1}})",
       R"({"status":"error"})",
       {"2", "1"}},
      {"the largest id",
       R"({"type":"register_screen","id":4294967295,"shared_memory":"s5"})",
       R"({"status":"ok"})",
       {"2", "1", "4294967295"}},
      {"unregistered",
       R"({"type":"unregister_screen","id":2})",
       R"({"status":"ok"})",
       {"1", "4294967295"}},
      {"never registered",
       R"({"type":"unregister_screen","id":99})",
       R"({"status":"ok"})",
       {"1", "4294967295"}},
      {"another type", R"({"type":"frame_request"})", R"({"status":"error"})", {"1", "4294967295"}},
      {"no type", R"({"id":1})", R"({"status":"error"})", {"1", "4294967295"}},
  };
  // One connection for all: a refused message leaves it open for the next.
  IPCClient core(false);
  ASSERT_TRUE(core.Connect(kScreenRendererPipe, true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value reply;
    ASSERT_TRUE(core.WriteJsonMessage(Parse(c.message)));
    ASSERT_TRUE(core.ReadJsonMessage(&reply));
    EXPECT_EQ(reply, Parse(c.reply));
    EXPECT_EQ(renderer_.Sources(), c.sources);
  }
  EXPECT_EQ(
      log_.Count("ScreenShareRenderer: share 3 announced itself without a segment", kLogError), 3);
  EXPECT_TRUE(log_.Has("ScreenShareRenderer: share 99 unregistered", kLogInfo));
}

TEST_F(ScreenShareRendererTest, GenerationsAndSizesRemapOrKeepTheSegment) {
  Frame(5, 16, 16, 1);
  Register(5);
  ASSERT_EQ(Pass().size(), 1u);
  // A new generation: the core made a new segment, the old one is let go by both.
  Frame(5, 32, 16, 2);
  std::vector<Seen> seen = Pass();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].width, 32u);
  EXPECT_EQ(seen[0].pixels[(15 * 32 + 31) * 4], ScreenPatternByte(31, 15, 2, 0));
  EXPECT_EQ(access((testsupport::Dirs().runtime + "/shm/velnor_scr_sm_5_1").c_str(), F_OK), -1);
  // A smaller frame of the same generation is read from the mapping as it is.
  Frame(5, 8, 8, 2);
  seen = Pass();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].width, 8u);
  EXPECT_EQ(seen[0].pixels[(7 * 8 + 7) * 4 + 2], ScreenPatternByte(7, 7, 3, 2));
}

// The core cuts a segment's file under the mapping: reading past its end would raise SIGBUS.
TEST_F(ScreenShareRendererTest, AFileCutUnderTheMappingIsNeverRead) {
  Frame(6, 64, 64);
  Register(6);
  ASSERT_EQ(Pass().size(), 1u);
  Frame(6, 64, 64, 1, R"(,"shrink_to":4096)");
  EXPECT_TRUE(Pass().empty());
  EXPECT_TRUE(log_.Has("ScreenShareSource 6: its segment shrank under the mapping", kLogError));
  // Opened again, the short file is refused before it is mapped.
  EXPECT_TRUE(Pass().empty());
  EXPECT_TRUE(log_.Has("ScreenShareSource 6: could not open its segment", kLogError));
  // A whole frame again: read.
  Frame(6, 64, 64, 2);
  EXPECT_EQ(Pass().size(), 1u);
}

// The core cuts a frame's file and gives it its size back, over and over, against 300 passes
// that read it in place: the viewer lives, and reads whole frames again afterwards.
TEST_F(ScreenShareRendererTest, AFileCutInALoopAgainstManyPasses) {
  Frame(9, 1920, 1080);
  Register(9);
  ASSERT_EQ(Pass().size(), 1u);
  testsupport::SegmentCutter cutter(testsupport::Dirs().runtime + "/shm/velnor_scr_sm_9_1",
                                    1920 * 1080 * 4);
  for (int i = 0; i < 300; ++i) Pass();
  ASSERT_TRUE(cutter.Stop());
  Frame(9, 1920, 1080, 2);
  EXPECT_EQ(Pass().size(), 1u);
}

TEST_F(ScreenShareRendererTest, ASilentOrVanishedCoreCostsOnePassAndIsReconnected) {
  Frame(1, 8, 8);
  Frame(2, 8, 8);
  Register(1);
  Register(2);
  ASSERT_EQ(Pass().size(), 2u);
  // Screen 1 stops answering: its pass gives up, screen 2 is still read.
  Reply(1, "silence");
  std::vector<Seen> seen = Pass();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, "2");
  // Answering again, on a new connection, once the pass after the failure has left it out.
  Reply(1, "ok");
  EXPECT_EQ(Pass().size(), 1u);
  EXPECT_EQ(Pass().size(), 2u);
  // A hang-up, then a pass later it is reconnected.
  Reply(1, "hang_up");
  EXPECT_EQ(Pass().size(), 1u);
  Reply(1, "ok");
  EXPECT_EQ(Pass().size(), 1u);
  EXPECT_EQ(Pass().size(), 2u);
  // The core stops serving the screen without unregistering it.
  ASSERT_EQ(Control(R"({"type":"screen_stop","id":1})")["status"], "ok");
  seen = Pass();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, "2");
  EXPECT_EQ(renderer_.Sources(), (std::vector<std::string>{"1", "2"}));
}

// A screen that keeps not answering is asked less and less often, so it stops costing the
// other screens' passes its reply deadline each time; an answer brings it back at once.
TEST_F(ScreenShareRendererTest, ASilentScreenIsAskedLessAndLessOften) {
  Frame(1, 8, 8);
  Frame(2, 8, 8);
  Register(1);
  Register(2);
  Reply(1, "silence");
  const uint32_t before = Control(R"({"type":"screen_requests","id":1})")["requests"].asUInt();
  constexpr int kPasses = 40;
  for (int pass = 0; pass < kPasses; ++pass) {
    const std::vector<Seen> seen = Pass();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, "2");
  }
  const uint32_t asked =
      Control(R"({"type":"screen_requests","id":1})")["requests"].asUInt() - before;
  EXPECT_GE(asked, 2u);
  EXPECT_LE(asked, kPasses / 4);
  EXPECT_TRUE(log_.HasContaining("ScreenShareSource 1: no frame reply, leaving it out of the next"));
  EXPECT_EQ(renderer_.Sources(), (std::vector<std::string>{"1", "2"}));
}

// The sources are bounded: a registration past the bound is refused with a log line, while a
// registered screen may still announce itself again.
TEST_F(ScreenShareRendererTest, RegistrationsPastTheBoundAreRefused) {
  const int bound = static_cast<int>(ScreenShareRenderer::kMaximumSources);
  for (int id = 1; id <= bound; ++id) EXPECT_EQ(Register(id), Parse(R"({"status":"ok"})"));
  EXPECT_EQ(Register(bound + 1), Parse(R"({"status":"error"})"));
  EXPECT_EQ(Register(bound + 2), Parse(R"({"status":"error"})"));
  EXPECT_EQ(Register(1), Parse(R"({"status":"ok"})"));
  EXPECT_EQ(renderer_.Sources().size(), ScreenShareRenderer::kMaximumSources);
  EXPECT_EQ(log_.CountPrefix("ScreenShareRenderer: refused share " + std::to_string(bound + 1) +
                             ": already " + std::to_string(bound) + " shares"),
            1);
}

TEST_F(ScreenShareRendererTest, AnUnregisteredScreenIsGoneBeforeTheNextPass) {
  Frame(8, 8, 8);
  Register(8);
  ASSERT_EQ(Pass().size(), 1u);
  EXPECT_EQ(Control(R"({"type":"screen_unregister","id":8})")["reply"],
            Parse(R"({"status":"ok"})"));
  EXPECT_TRUE(renderer_.Sources().empty());
  EXPECT_TRUE(Pass().empty());
  const int requests = Control(R"({"type":"screen_requests","id":8})")["requests"].asInt();
  EXPECT_TRUE(Pass().empty());
  EXPECT_EQ(Control(R"({"type":"screen_requests","id":8})")["requests"].asInt(), requests);
}

// A core that crashed leaves its pipe refusing: the source is asked again only after more and
// more passes, as a silent one is, and each attempt is a single one.
TEST_F(ScreenShareRendererTest, ARefusingScreenIsTriedLessAndLessOften) {
  DeadPipe(7);
  Frame(2, 8, 8);
  Register(7);
  Register(2);
  constexpr int kPasses = 60;
  for (int pass = 0; pass < kPasses; ++pass) {
    const std::vector<Seen> seen = Pass();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, "2");
  }
  const int attempts = RefusedAttempts(7);
  EXPECT_GE(attempts, 2);
  EXPECT_LE(attempts, kPasses / 6);
  EXPECT_TRUE(
      log_.HasContaining("ScreenShareSource 7: no connection to its pipe, leaving it out of the"));
  EXPECT_EQ(renderer_.Sources(), (std::vector<std::string>{"7", "2"}));
}

// A screen that keeps failing, whichever way, is dropped with one line, while the others are
// still read; it is back once it registers again.
TEST_F(ScreenShareRendererTest, AScreenFailingPastTheLimitIsDroppedUntilItRegistersAgain) {
  const struct {
    const char* failure;
    int id;
  } cases[] = {{"refusing", 5}, {"silence", 6}, {"hang_up", 4}};
  Frame(2, 8, 8);
  Register(2);
  for (const auto& one : cases) {
    SCOPED_TRACE(one.failure);
    // A silent core is given up on sooner here, so that the limit is reached in a few seconds.
    ScreenShareSource::SetReplyDeadline(std::chrono::milliseconds(40));
    ScreenShareRenderer::SetPassWait(std::chrono::milliseconds(40));
    if (std::string(one.failure) == "refusing") {
      DeadPipe(one.id);
    } else {
      Frame(one.id, 8, 8);
      Reply(one.id, one.failure);
    }
    Register(one.id);
    const std::vector<std::string> both{"2", std::to_string(one.id)};
    ASSERT_EQ(renderer_.Sources(), both);
    int passes = 0;
    for (; passes < 2000 && renderer_.Sources() == both; ++passes) {
      for (const Seen& seen : Pass()) EXPECT_EQ(seen.id, "2");
    }
    ASSERT_EQ(renderer_.Sources(), (std::vector<std::string>{"2"})) << passes << " passes";
    // Well past the failures it took: every pass would have tried it again.
    EXPECT_GT(passes, 2 * ScreenShareSource::kFailuresBeforeDropped);
    for (int pass = 0; pass < 20; ++pass) Pass();
    EXPECT_EQ(log_.Count(DroppedLine(one.id)), 1);
    // Serving again and registered again: read in the next pass, however slow the stand-in.
    ScreenShareSource::SetReplyDeadline(std::chrono::seconds(2));
    ScreenShareRenderer::SetPassWait(std::chrono::seconds(2));
    if (std::string(one.failure) == "refusing") {
      unlink(deadPipes_.back().c_str());
      Frame(one.id, 8, 8);
    } else {
      Reply(one.id, "ok");
    }
    Register(one.id);
    ASSERT_EQ(renderer_.Sources(), both);
    EXPECT_EQ(Pass().size(), 2u);
    ASSERT_EQ(Control(R"({"type":"screen_unregister","id":)" + std::to_string(one.id) + "}")
                  ["reply"]["status"],
              "ok");
  }
}

// Screens that failed together are not all tried again in the same pass: their waits are drawn
// apart, so that a pass costs at most a few of them.
TEST_F(ScreenShareRendererTest, TheWaitsOfManyFailedScreensAreSpread) {
  ScreenShareSource::SetBackOffSeed(20261228);
  const int count = static_cast<int>(ScreenShareRenderer::kMaximumSources);
  for (int id = 1; id <= count; ++id) {
    DeadPipe(id);
    Register(id);
  }
  std::vector<int> before(count + 1, 0);
  int busiest = 0;
  int passesWithTries = 0;
  int total = 0;
  // The first two failures are one pass apart for every screen; the draws start after them.
  for (int pass = 0; pass < 3; ++pass) Pass();
  for (int id = 1; id <= count; ++id) before[id] = RefusedAttempts(id);
  for (int pass = 0; pass < 120 && !renderer_.Sources().empty(); ++pass) {
    Pass();
    int tried = 0;
    for (int id = 1; id <= count; ++id) {
      const int now = RefusedAttempts(id);
      tried += now - before[id];
      before[id] = now;
    }
    busiest = std::max(busiest, tried);
    passesWithTries += tried > 0 ? 1 : 0;
    total += tried;
  }
  EXPECT_GE(total, 2 * count);
  EXPECT_LE(busiest, count / 2);
  EXPECT_GE(passesWithTries, 8);
}

// The real writer of a shared screen in a process of its own: a 97 x 41 frame of a pattern,
// announced to the renderer. The bytes it keeps for the renderer go to the file args[0].
VELNOR_CHILD(screen_sink) {
  auto sink = rtc::make_ref_counted<ScreenVideoSink>();
  if (!sink->Init("token-s", "ada-screen-1", "Ada's screen")) return 2;
  // Frames count from the registration on.
  sink->Register();
  rtc::scoped_refptr<webrtc::I420Buffer> buffer = webrtc::I420Buffer::Create(97, 41);
  for (int y = 0; y < 41; ++y) {
    for (int x = 0; x < 97; ++x) buffer->MutableDataY()[y * buffer->StrideY() + x] = x * 2 + y;
  }
  for (int y = 0; y < buffer->ChromaHeight(); ++y) {
    for (int x = 0; x < buffer->ChromaWidth(); ++x) {
      buffer->MutableDataU()[y * buffer->StrideU() + x] = 64 + x;
      buffer->MutableDataV()[y * buffer->StrideV() + x] = 192 - y;
    }
  }
  sink->OnFrame(webrtc::VideoFrame::Builder().set_video_frame_buffer(buffer).build());
  std::vector<uint8_t> bytes;
  uint32_t width = 0, height = 0;
  if (!ScreenVideoSink::CopyLatestFrame("token-s", "1", &bytes, &width, &height)) return 3;
  const std::string part = args.at(0) + ".part";
  std::ofstream(part, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (rename(part.c_str(), args.at(0).c_str()) != 0) return 4;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}

// Both ends of the hand-over as they are built: the media engine's sink and this renderer.
TEST(ScreenShareHandOver, TheSinksFramesArriveByteForByte) {
  // The sink's process answers in its own time on a loaded machine: the pass waits for it.
  ScreenShareSource::SetReplyDeadline(std::chrono::seconds(2));
  ScreenShareRenderer::SetPassWait(std::chrono::seconds(2));
  ScreenShareRenderer renderer;
  renderer.Start();
  const std::string expected = testsupport::Dirs().root + "/expected.bin";
  testsupport::ChildProcess sink;
  ASSERT_TRUE(sink.StartChild("screen_sink", {expected}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return access(expected.c_str(), F_OK) == 0; }, 30s, 10ms));
  EXPECT_EQ(renderer.Sources().size(), 1u);
  std::ifstream in(expected, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 97u * 41u * 4u);
  std::vector<uint8_t> seen;
  std::string token, shareId, name;
  renderer.ForEachReadySource([&](ScreenShareSource& source) {
    token = source.SessionToken();
    shareId = source.ShareId();
    name = source.DisplayName();
    seen.assign(source.Pixels(), source.Pixels() + source.Width() * source.Height() * 4);
  });
  EXPECT_EQ(token, "token-s");
  EXPECT_EQ(shareId, "ada-screen-1");
  EXPECT_EQ(name, "Ada's screen");
  EXPECT_TRUE(seen == bytes) << "the frame differs";
  sink.Kill(SIGTERM);
  sink.Wait(30s);
  renderer.Stop();
  ScreenShareSource::SetReplyDeadline(ScreenShareSource::kReplyDeadline);
  ScreenShareRenderer::SetPassWait(ScreenShareRenderer::kPassWait);
}

}  // namespace
