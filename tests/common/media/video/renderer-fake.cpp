/*
 * Plays the receiving end of the camera pipes in a child process and lets the test process see
 * what arrived. The child leaves its results as files in one directory: a ready marker, a message
 * log and a frame file per camera id, which the test side polls and parses. In the child, a
 * FakeRenderer logs a message before it answers, and a registration starts a Puller thread that
 * copies pictures out of shared memory until the id is unregistered. The rest builds I420 pictures
 * with known contents and converts them for comparing pixels.
 */
#include "renderer-fake.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <json/writer.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/ipc-server.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/shared-memory.h"
#include "libyuv/convert_argb.h"
#include "support/json.h"
#include "support/wait-for.h"

namespace videotest {
namespace {

// Empty indentation keeps the value on one line; the readers of the log and of the frame header
// both split at a newline.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

class Recorder {
 public:
  explicit Recorder(std::string dir) : dir_(std::move(dir)) {}
  void Record(const Json::Value& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Opened and closed for each message, so the line is in the file before
    // HandleConnectionMessage answers: a sender that has its reply can read the log without
    // waiting.
    std::ofstream out(dir_ + "/messages.jsonl", std::ios::app);
    out << Compact(message) << "\n";
  }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  std::mutex mutex_;
};

// Pulls one source's frames until it is dropped.
class Puller {
 public:
  // Captures the strings by copy, since the thread outlives the constructor's parameters. thread_
  // is the last member, so stop_ is ready before Run reads it.
  Puller(std::string dir, std::string kind, int id, std::string pipe, std::string segment)
      : thread_([=, this] { Run(dir, kind, id, pipe, segment); }) {}
  ~Puller() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run(const std::string& dir, const std::string& kind, int id, const std::string& pipe,
           const std::string& segmentName) {
    IPCClient client(false);
    SharedMemory segment;
    std::vector<uint8_t> last;
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      if (!client.IsConnected() && !client.Connect(pipe, false)) continue;
      Json::Value request(Json::objectValue), reply;
      request["type"] = "frame_request";
      // After a failed exchange the connection is dropped, so a late reply cannot be taken for the
      // answer to the next request.
      if (!client.WriteJsonMessage(request) || !client.ReadJsonMessage(&reply)) {
        client.Disconnect();
        continue;
      }
      if (reply.get("status", "").asString() != "ok") continue;
      SavedFrame frame;
      frame.width = 640;
      frame.height = 480;
      // Mapped once, then kept for the thread's life; 640 * 480 * 4 is 1,228,800 bytes. After a
      // failure the segment is released and the next round starts over.
      if (!segment.IsInitialised() &&
          (!segment.Init(segmentName, 640 * 480 * 4, false, true) || !segment.Map())) {
        segment.Release();
        continue;
      }
      const uint8_t* pixels = static_cast<const uint8_t*>(segment.View());
      frame.pixels.assign(pixels, pixels + size_t(frame.width) * frame.height * 4);
      if (frame.pixels == last) continue;
      last = frame.pixels;
      Json::Value header(Json::objectValue);
      header["width"] = frame.width;
      header["height"] = frame.height;
      header["generation"] = frame.generation;
      const std::string path = dir + "/" + kind + "-" + std::to_string(id) + ".frame";
      {
        // The inner scope closes the stream before the rename, which swaps the whole file in at
        // once, so WaitForSavedFrame does not meet a half-written picture.
        std::ofstream out(path + ".part", std::ios::binary);
        out << Compact(header) << "\n";
        out.write(reinterpret_cast<const char*>(last.data()), std::streamsize(last.size()));
      }
      std::rename((path + ".part").c_str(), path.c_str());
    }
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class FakeRenderer : public IPCServer {
 public:
  FakeRenderer(Recorder* recorder, std::string pipe) : recorder_(recorder), pipe_(std::move(pipe)) {
    SetMaximumLength(kJsonMaximumLength);
    Start(pipe_, {});
  }
  // Stops here and not in the base class, because a connection could otherwise call
  // HandleConnectionMessage while pullers_ is being destroyed.
  ~FakeRenderer() override { Stop(); }

  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value message;
    if (!ReadJsonMessage(client, &message)) return false;
    recorder_->Record(message);
    const std::string type = message.get("type", "").asString();
    const std::string id = std::to_string(message.get("id", 0).asInt());
    Json::Value answer;  // the camera renderers answer null
    if (type == "register_webcam") {
      const bool preview = pipe_ == kPreviewWebcamRendererPipe;
      // The renderer pipe decides both names. For id 3 on kWebcamRendererNcPipe the puller asks at
      // kWebcamPipePrefix + "3" and maps kCameraNcSegmentPrefix + "3".
      const std::string segment = preview                            ? kPreviewCameraSegmentPrefix
                                  : pipe_ == kWebcamRendererNcPipe ? kCameraNcSegmentPrefix
                                                                     : kCameraSegmentPrefix;
      pullers_[id] = std::make_unique<Puller>(
          recorder_->Dir(), "webcam", std::stoi(id),
          (preview ? kPreviewWebcamPipePrefix : kWebcamPipePrefix) + id, segment + id);
    } else if (type == "unregister_webcam") {
      // Erasing joins the puller's thread before the answer goes out. An id that is not in the map
      // is answered the same way, so a source may unregister twice.
      pullers_.erase(id);
    } else if (type == "voice_score") {
      return true;  // no reply is read
    } else {
      answer["status"] = "error";
    }
    return WriteJsonMessage(client, answer);
  }

 private:
  Recorder* recorder_;
  std::string pipe_;
  std::map<std::string, std::unique_ptr<Puller>> pullers_;  // under the server's lock
};

}  // namespace

VELNOR_CHILD(renderer_fake) {
  Recorder recorder(args.at(0));
  std::vector<std::unique_ptr<FakeRenderer>> renderers;
  for (const char* pipe : {kWebcamRendererPipe, kWebcamRendererNcPipe, kPreviewWebcamRendererPipe}) {
    renderers.push_back(std::make_unique<FakeRenderer>(&recorder, pipe));
  }
  // Written after all three servers are constructed; StartRendererFake takes this file as the sign
  // to go on.
  std::ofstream(args.at(0) + "/ready") << "ready\n";
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));  // until the test ends it
}

// `dir` must be fresh for each child, because a ready file left there would end the wait at once.
bool StartRendererFake(testsupport::ChildProcess* child, const std::string& dir) {
  mkdir(dir.c_str(), 0700);
  if (!child->StartChild(kRendererFakeChild, {dir})) return false;
  struct stat info;
  return testsupport::WaitFor([&] { return stat((dir + "/ready").c_str(), &info) == 0; });
}

// Gives an empty list when nothing was recorded yet, and skips a line that does not parse, such as
// one caught half written.
std::vector<Json::Value> RecordedMessages(const std::string& dir) {
  std::vector<Json::Value> messages;
  std::ifstream in(dir + "/messages.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    if (auto value = testsupport::TryParse(line)) messages.push_back(*value);
  }
  return messages;
}

std::optional<SavedFrame> WaitForSavedFrame(const std::string& dir, const std::string& kind,
                                            int id, bool (*accept)(const SavedFrame&, uint32_t),
                                            uint32_t arg) {
  SavedFrame frame;
  const std::string path = dir + "/" + kind + "-" + std::to_string(id) + ".frame";
  const bool found = testsupport::WaitFor(
      [&] {
        std::ifstream in(path, std::ios::binary);
        std::string header;
        if (!in || !std::getline(in, header)) return false;
        auto value = testsupport::TryParse(header);
        if (!value) return false;
        frame.width = (*value)["width"].asUInt();
        frame.height = (*value)["height"].asUInt();
        frame.generation = (*value)["generation"].asUInt();
        frame.pixels.assign(std::istreambuf_iterator<char>(in), {});
        // The size is checked first, so `accept` may index the pixels by width and height.
        return frame.pixels.size() == size_t(frame.width) * frame.height * 4 &&
               accept(frame, arg);
      },
      std::chrono::seconds(20), std::chrono::milliseconds(20));
  if (!found) return std::nullopt;
  return frame;
}

// Values wrap at 256: with seed 0 the luma at x 250, y 2 is 256, stored as 0. V subtracts the
// seed, so a new seed moves the two chroma planes in opposite directions.
rtc::scoped_refptr<webrtc::I420Buffer> PatternFrame(int width, int height, int seed) {
  auto frame = webrtc::I420Buffer::Create(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      frame->MutableDataY()[y * frame->StrideY() + x] = uint8_t(x + 3 * y + seed);
    }
  }
  for (int y = 0; y < (height + 1) / 2; ++y) {
    for (int x = 0; x < (width + 1) / 2; ++x) {
      frame->MutableDataU()[y * frame->StrideU() + x] = uint8_t(2 * x + y + seed);
      frame->MutableDataV()[y * frame->StrideV() + x] = uint8_t(x + 5 * y - seed);
    }
  }
  return frame;
}

rtc::scoped_refptr<webrtc::I420Buffer> BandFrame(int width, int height, bool alongX, int first,
                                                 int last) {
  auto frame = webrtc::I420Buffer::Create(width, height);
  // Studio-range BT.601 red, green and blue.
  const uint8_t yuv[3][3] = {{82, 90, 240}, {145, 54, 34}, {41, 240, 110}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int at = alongX ? x : y;
      const int band = at < first ? 0 : at < last ? 1 : 2;
      frame->MutableDataY()[y * frame->StrideY() + x] = yuv[band][0];
      // One chroma sample serves a 2x2 block and comes from its even corner. With `first` 3 along
      // x, pixel 3 has green luma but the red chroma of pixel 2, so even band edges give pure
      // colours.
      if (x % 2 == 0 && y % 2 == 0) {
        frame->MutableDataU()[(y / 2) * frame->StrideU() + x / 2] = yuv[band][1];
        frame->MutableDataV()[(y / 2) * frame->StrideV() + x / 2] = yuv[band][2];
      }
    }
  }
  return frame;
}

std::vector<uint8_t> ToArgb(const webrtc::I420BufferInterface& image) {
  std::vector<uint8_t> pixels(size_t(image.width()) * image.height() * 4);
  // libyuv's ARGB lies in memory as B, G, R, A, so red is at offset 2 of each pixel.
  libyuv::I420ToARGB(image.DataY(), image.StrideY(), image.DataU(), image.StrideU(),
                     image.DataV(), image.StrideV(), pixels.data(), image.width() * 4,
                     image.width(), image.height());
  return pixels;
}

}  // namespace videotest
