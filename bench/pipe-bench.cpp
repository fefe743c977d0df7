// Pipe messaging over real sockets: request/answer latency and large binary messages.
//   build/bench/pipe-bench [--benchmark_repetitions=N]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/foundation/ipc-client.h"
#include "common/foundation/ipc-server.h"
#include "common/foundation/log-message.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers every JSON message with itself.
class EchoServer : public IPCServer {
 public:
  ~EchoServer() override { Stop(); }
  bool HandleConnectionMessage(PipeHandle client) override {
    Json::Value message;
    return ReadJsonMessage(client, &message) && WriteJsonMessage(client, message);
  }
};

// Takes binary messages and acknowledges each with one byte.
class SinkServer : public IPCServer {
 public:
  ~SinkServer() override { Stop(); }
  bool HandleConnectionMessage(PipeHandle client) override {
    uint8_t* body = nullptr;
    int32_t length = 0;
    if (!ReadMessage(client, &body, &length)) return false;
    delete[] body;
    return WriteMessage(client, "k", 1);
  }
};

Json::Value Request() {
  Json::Value request;
  request["type"] = "get_status";
  request["session_token"] = "0";
  return request;
}

void ReportLatency(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

// One JSON request and its answer on an open connection.
void BM_RoundTripOnOpenConnection(benchmark::State& state) {
  EchoServer server;
  server.Start("Velnor_Bench_Echo", {});
  IPCClient client(false);
  if (!client.Connect("Velnor_Bench_Echo", true)) {
    state.SkipWithError("cannot connect");
    return;
  }
  const Json::Value request = Request();
  std::vector<double> micros;
  micros.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = Clock::now();
    Json::Value reply;
    if (!client.WriteJsonMessage(request) || !client.ReadJsonMessage(&reply)) {
      state.SkipWithError("round trip failed");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  ReportLatency(state, micros);
  client.Disconnect();
  server.Stop();
}
BENCHMARK(BM_RoundTripOnOpenConnection)->UseRealTime();

// SendPipeRequest as commands use it: connect, request, answer, disconnect.
void BM_SendPipeRequest(benchmark::State& state) {
  EchoServer server;
  server.Start("Velnor_Bench_Echo", {});
  const Json::Value request = Request();
  std::vector<double> micros;
  micros.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = Clock::now();
    Json::Value reply;
    if (SendPipeRequest("Velnor_Bench_Echo", request, &reply, false, true) !=
        PipeRequestStatus::kOk) {
      state.SkipWithError("request failed");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  ReportLatency(state, micros);
  server.Stop();
}
BENCHMARK(BM_SendPipeRequest)->UseRealTime();

// A frame-sized binary message and its one-byte acknowledgement.
void BM_BinaryMessage(benchmark::State& state) {
  SinkServer server;
  server.Start("Velnor_Bench_Sink", {});
  IPCClient client(false);
  if (!client.Connect("Velnor_Bench_Sink", true)) {
    state.SkipWithError("cannot connect");
    return;
  }
  const auto size = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> message(static_cast<std::size_t>(size), 0x5a);
  for (auto _ : state) {
    uint8_t* ack = nullptr;
    int32_t length = 0;
    if (!client.WriteMessage(message.data(), size) || !client.ReadMessage(&ack, &length)) {
      state.SkipWithError("transfer failed");
      break;
    }
    delete[] ack;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  client.Disconnect();
  server.Stop();
}
BENCHMARK(BM_BinaryMessage)->Arg(64 << 20)->Arg(1920 * 1080 * 4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Sockets of a private runtime folder, removed at the end.
  char pattern[] = "/tmp/velnor-bench-XXXXXX";
  const bool ownFolder = !std::getenv("VELNOR_RUNTIME_DIR") && mkdtemp(pattern);
  if (ownFolder) setenv("VELNOR_RUNTIME_DIR", pattern, 1);
  SetLogSink([](int, const std::string&) {});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ownFolder) std::filesystem::remove_all(pattern);
  return 0;
}
