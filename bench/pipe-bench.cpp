// Pipe messaging over real sockets beside a raw socket peer in the same run: JSON commands of
// 64 bytes and 4 KiB answered by {"status":"ok"}, against raw round trips of the same byte counts, and a
// 64 MiB binary message against a raw transfer of the same size. Both peers have the same
// shape: a server thread per connection, a client that writes and waits for the answer.
//   build/bench/pipe-bench [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/foundation/ipc-client.h"
#include "common/foundation/ipc-server.h"
#include "common/foundation/log-message.h"
#include "common/foundation/runtime-places.h"

namespace {

// Answers every JSON message as the Service pipe answers a command: {"status":"ok"}.
class EchoServer : public IPCServer {
 public:
  ~EchoServer() override { Stop(); }
  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value message;
    if (!ReadJsonMessage(client, &message)) return false;
    Json::Value reply;
    reply["status"] = message.isMember("type") ? "ok" : "error";
    return WriteJsonMessage(client, reply);
  }
};

// The answer's frame as it travels: 4 + 16 bytes.
constexpr char kStatusOk[] = "{\"status\":\"ok\"}";

// Takes binary messages into the connection's reused buffer and acknowledges each with one byte.
class SinkServer : public IPCServer {
 public:
  ~SinkServer() override { Stop(); }
  bool HandleConnectionMessage(PipeHandle client) override {
    const uint8_t* body = nullptr;
    int32_t length = 0;
    if (!ReadMessageView(client, &body, &length)) return false;
    benchmark::DoNotOptimize(body);
    return WriteMessage(client, "k", 1);
  }
};

// Answers every binary message with a 16-byte binary one, the size of {"status":"ok"} and its NUL.
class BinaryEchoServer : public IPCServer {
 public:
  ~BinaryEchoServer() override { Stop(); }
  bool HandleConnectionMessage(PipeHandle client) override {
    const uint8_t* body = nullptr;
    int32_t length = 0;
    if (!ReadMessageView(client, &body, &length)) return false;
    return WriteMessage(client, kStatusOk, sizeof(kStatusOk));
  }
};

// A JSON message of about `bytes` compact bytes: a type and a list of window records, as the
// sharing information carries them.
Json::Value MessageOfSize(std::size_t bytes) {
  Json::Value message;
  message["type"] = "get_status";
  message["session_token"] = "0123456789abcdef";
  if (bytes <= 64) {
    const std::size_t now = WriteCompactJson(message).size() + 1;
    message["pad"] = std::string(bytes > now + 9 ? bytes - now - 9 : 0, 'p');
    return message;
  }
  Json::Value windows(Json::arrayValue);
  int i = 0;
  while (WriteCompactJson(message).size() + 1 < bytes) {
    Json::Value w;
    w["handle"] = Json::Int64(0x3a00001 + i);
    w["title"] = "Document " + std::to_string(i) + " - Editor";
    w["left"] = 100 + i;
    w["top"] = 80 + i;
    w["width"] = 1280;
    w["height"] = 720;
    w["is_covered"] = (i % 3) == 0;
    windows.append(w);
    message["windows"] = windows;
    ++i;
  }
  return message;
}

// ---- the raw peer: a listening Unix socket, a thread per connection --------------------------

bool ReadAll(int fd, void* into, std::size_t size) {
  auto* p = static_cast<uint8_t*>(into);
  while (size > 0) {
    const ssize_t got = recv(fd, p, size, 0);
    if (got <= 0) return false;
    p += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const void* from, std::size_t size) {
  const auto* p = static_cast<const uint8_t*>(from);
  while (size > 0) {
    const ssize_t sent = send(fd, p, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    p += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Each message: a 4-byte length, the body. echo: a 20-byte answer framed like the JSON
// server's {"status":"ok"}; else one byte answers it. The body lands in one buffer kept for the connection.
class RawServer {
 public:
  RawServer(const std::string& name, bool echo) : echo_(echo) {
    path_ = PipePath(name);
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address();
    unlink(path_.c_str());
    bind(listen_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    listen(listen_, 4);
    thread_ = std::thread([this] {
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      std::vector<uint8_t> body;
      uint32_t length = 0;
      while (ReadAll(fd, &length, 4)) {
        if (body.size() < length + 4) body.resize(length + 4);
        std::memcpy(body.data(), &length, 4);
        if (!ReadAll(fd, body.data() + 4, length)) break;
        bool ok;
        if (echo_) {
          uint8_t answer[4 + sizeof(kStatusOk)];
          const uint32_t size = sizeof(kStatusOk);
          std::memcpy(answer, &size, 4);
          std::memcpy(answer + 4, kStatusOk, sizeof(kStatusOk));
          ok = WriteAll(fd, answer, sizeof(answer));
        } else {
          ok = WriteAll(fd, "k", 1);
        }
        if (!ok) break;
      }
      close(fd);
    });
  }
  ~RawServer() {
    shutdown(listen_, SHUT_RDWR);
    thread_.join();
    close(listen_);
    unlink(path_.c_str());
  }
  int Connect() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address();
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

 private:
  sockaddr_un Address() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path_.c_str());
    return address;
  }

  bool echo_;
  std::string path_;
  int listen_ = -1;
  std::thread thread_;
};

// ---- benchmarks -------------------------------------------------------------------------

// A pipe client on the named server, or a skipped benchmark.
bool ConnectOrSkip(benchmark::State& state, IPCClient* client, const std::string& name) {
  if (client->Connect(name, true)) return true;
  state.SkipWithError("cannot connect");
  return false;
}

// A raw connection to `server`, or -1 and a skipped benchmark.
int ConnectOrSkip(benchmark::State& state, const RawServer& server) {
  const int fd = server.Connect();
  if (fd < 0) state.SkipWithError("cannot connect");
  return fd;
}

// One binary message of the benchmark's size per iteration, each waiting for its answer.
void BinaryMessages(benchmark::State& state, IPCClient* client, const char* failure) {
  const auto size = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> message(static_cast<std::size_t>(size), 0x5a);
  for (auto _ : state) {
    const uint8_t* reply = nullptr;
    int32_t length = 0;
    if (!client->WriteMessage(message.data(), size) || !client->ReadMessageView(&reply, &length)) {
      state.SkipWithError(failure);
      break;
    }
  }
}

// `frame` sent whole per iteration, each waiting for an answer of `reply_size` bytes.
void RawFrames(benchmark::State& state, int fd, const std::vector<uint8_t>& frame,
               std::size_t reply_size, const char* failure) {
  std::vector<uint8_t> reply(reply_size);
  for (auto _ : state) {
    if (!WriteAll(fd, frame.data(), frame.size()) || !ReadAll(fd, reply.data(), reply.size())) {
      state.SkipWithError(failure);
      break;
    }
  }
}

// A frame of the benchmark's size as the pipe sends a binary message: the length, the body.
std::vector<uint8_t> BinaryFrame(const benchmark::State& state) {
  const auto size = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> frame(size + 4, 0x5a);
  std::memcpy(frame.data(), &size, 4);
  return frame;
}

// A command and its {"status":"ok"} on an open connection.
void BM_JsonRoundTrip(benchmark::State& state) {
  EchoServer server;
  server.Start("Velnor_Bench_Echo", {});
  IPCClient client(false);
  if (!ConnectOrSkip(state, &client, "Velnor_Bench_Echo")) return;
  const Json::Value request = MessageOfSize(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Json::Value reply;
    if (!client.WriteJsonMessage(request) || !client.ReadJsonMessage(&reply)) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  state.counters["body_bytes"] = static_cast<double>(WriteCompactJson(request).size() + 1);
  client.Disconnect();
  server.Stop();
}
BENCHMARK(BM_JsonRoundTrip)->Arg(64)->Arg(4096)->UseRealTime()->MinTime(2.0);

// The same byte counts as the JSON messages, framed the same way, with an answer of the JSON
// answer's size.
void BM_RawRoundTrip(benchmark::State& state) {
  RawServer server("Velnor_Bench_Raw", true);
  const int fd = ConnectOrSkip(state, server);
  if (fd < 0) return;
  const std::string text =
      WriteCompactJson(MessageOfSize(static_cast<std::size_t>(state.range(0))));
  std::vector<uint8_t> message(text.size() + 5);
  const uint32_t length = static_cast<uint32_t>(text.size() + 1);
  std::memcpy(message.data(), &length, 4);
  std::memcpy(message.data() + 4, text.data(), text.size());
  RawFrames(state, fd, message, 4 + sizeof(kStatusOk), "round trip failed");
  state.counters["body_bytes"] = length;
  close(fd);
}
BENCHMARK(BM_RawRoundTrip)->Arg(64)->Arg(4096)->UseRealTime()->MinTime(2.0);

// A binary message of N bytes and a 16-byte binary answer on an open connection.
void BM_BinaryRoundTrip(benchmark::State& state) {
  BinaryEchoServer server;
  server.Start("Velnor_Bench_BinEcho", {});
  IPCClient client(false);
  if (!ConnectOrSkip(state, &client, "Velnor_Bench_BinEcho")) return;
  BinaryMessages(state, &client, "round trip failed");
  client.Disconnect();
  server.Stop();
}
BENCHMARK(BM_BinaryRoundTrip)->Arg(64)->Arg(4096)->UseRealTime()->MinTime(2.0);

// The raw peer of BM_BinaryRoundTrip: N body bytes framed the same way, one send each way.
void BM_RawBinaryRoundTrip(benchmark::State& state) {
  RawServer server("Velnor_Bench_RawBin", true);
  const int fd = ConnectOrSkip(state, server);
  if (fd < 0) return;
  RawFrames(state, fd, BinaryFrame(state), 4 + sizeof(kStatusOk), "round trip failed");
  close(fd);
}
BENCHMARK(BM_RawBinaryRoundTrip)->Arg(64)->Arg(4096)->UseRealTime()->MinTime(2.0);

// SendPipeRequest as commands use it: connect, request, answer, disconnect.
void BM_SendPipeRequest(benchmark::State& state) {
  EchoServer server;
  server.Start("Velnor_Bench_Echo", {});
  const Json::Value request = MessageOfSize(64);
  for (auto _ : state) {
    Json::Value reply;
    if (SendPipeRequest("Velnor_Bench_Echo", request, &reply, {.verbose = false}) !=
        PipeRequestStatus::kOk) {
      state.SkipWithError("request failed");
      break;
    }
  }
  server.Stop();
}
BENCHMARK(BM_SendPipeRequest)->UseRealTime();

// A frame-sized binary message and its one-byte acknowledgement.
void BM_BinaryMessage(benchmark::State& state) {
  SinkServer server;
  server.Start("Velnor_Bench_Sink", {});
  IPCClient client(false);
  if (!ConnectOrSkip(state, &client, "Velnor_Bench_Sink")) return;
  BinaryMessages(state, &client, "transfer failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  client.Disconnect();
  server.Stop();
}
BENCHMARK(BM_BinaryMessage)->Arg(64 << 20)->Arg(1920 * 1080 * 4)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The raw peer: the length and the body in one send, read into a kept buffer, one byte back.
void BM_RawBinaryMessage(benchmark::State& state) {
  RawServer server("Velnor_Bench_RawSink", false);
  const int fd = ConnectOrSkip(state, server);
  if (fd < 0) return;
  RawFrames(state, fd, BinaryFrame(state), 1, "transfer failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  close(fd);
}
BENCHMARK(BM_RawBinaryMessage)->Arg(64 << 20)->Arg(1920 * 1080 * 4)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each run's time per iteration, so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    struct Line {
      const char* label;
      std::string ours, raw;
      const char* goal;
    };
    const std::vector<Line> lines = {
        {"JSON round trip 64 B, time vs raw", "BM_JsonRoundTrip/64/min_time:2.000/real_time",
         "BM_RawRoundTrip/64/min_time:2.000/real_time", "<= 1.3x"},
        {"JSON round trip 4 KiB, time vs raw", "BM_JsonRoundTrip/4096/min_time:2.000/real_time",
         "BM_RawRoundTrip/4096/min_time:2.000/real_time", "<= 2x"},
        {"binary round trip 64 B, time vs raw", "BM_BinaryRoundTrip/64/min_time:2.000/real_time",
         "BM_RawBinaryRoundTrip/64/min_time:2.000/real_time", "<= 1.1x"},
        {"binary round trip 4 KiB, time vs raw",
         "BM_BinaryRoundTrip/4096/min_time:2.000/real_time",
         "BM_RawBinaryRoundTrip/4096/min_time:2.000/real_time", "<= 1.1x"},
        {"64 MiB binary, throughput vs raw",
         "BM_RawBinaryMessage/67108864/min_time:2.000/real_time",
         "BM_BinaryMessage/67108864/min_time:2.000/real_time", ">= 0.8x"},
        {"1080p frame binary, throughput vs raw",
         "BM_RawBinaryMessage/8294400/min_time:2.000/real_time",
         "BM_BinaryMessage/8294400/min_time:2.000/real_time", "(no goal)"},
    };
    std::printf("\nRatios (same run)\n");
    for (const Line& line : lines) {
      auto a = times_.find(line.ours);
      auto b = times_.find(line.raw);
      if (a == times_.end() || b == times_.end() || b->second <= 0) continue;
      std::printf("  %-40s %6.2fx   goal %s\n", line.label, a->second / b->second, line.goal);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Sockets of a private runtime folder, removed at the end.
  char pattern[] = "/tmp/velnor-bench-XXXXXX";
  const bool ownFolder = !std::getenv("VELNOR_RUNTIME_DIR") && mkdtemp(pattern);
  if (ownFolder) setenv("VELNOR_RUNTIME_DIR", pattern, 1);
  SetLogSink([](int, const std::string&) {});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  if (ownFolder) std::filesystem::remove_all(pattern);
  return 0;
}
