#include "common/foundation/log-message.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "common/foundation/ipc-server.h"
#include "common/foundation/log-forwarder.h"
#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "support/child-process.h"
#include "support/recording-pipe.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

using testsupport::ChildProcess;
using testsupport::Dirs;
using testsupport::WaitFor;

// velnor-core's side of the log pipe: keeps every record and counts the connections.
class LogPipeStandIn : public testsupport::RecordingPipe {
 public:
  LogPipeStandIn() : RecordingPipe(kLogPipe) {
    // This process's own forwarder exists before the stand-in, so it never joins it.
    LogForwarder::Instance();
    Serve(/*unlocked=*/true);
  }
  // The connections served and ended, once `count` of them have ended (or the deadline has
  // passed) and the server has stopped: a connection still in the listen queue would otherwise
  // be dropped by the stop and not counted.
  int ConnectionsAfterStop(int count) {
    WaitFor([&] { return Disconnects() >= count; });
    Stop();
    return Disconnects();
  }
};

std::vector<std::string> Texts(const std::vector<Json::Value>& records) {
  std::vector<std::string> texts;
  for (const auto& record : records) texts.push_back(record["msg"].asString());
  return texts;
}

int RunChild(const std::string& name, const std::vector<std::string>& args = {}) {
  ChildProcess child;
  EXPECT_TRUE(child.StartChild(name, args));
  return child.Wait(std::chrono::seconds(30)).value_or(-1);
}

// One statement of each severity 0 to 4, after setting the threshold from the word given
// ("-" keeps the threshold the forwarder starts with).
VELNOR_CHILD(log_each_severity) {
  if (args.at(0) != "-") LogForwarder::Instance()->SetSeverity(args.at(0));
  for (int severity = kLogSensitive; severity <= kLogError; ++severity) {
    VLOG(severity) << "Child: severity " << severity;
  }
  return 0;
}

TEST(LogForwarderTest, RecordsAtAndAboveTheThresholdReachTheLogPipe) {
  const struct {
    const char* word;
    std::vector<int> forwarded;
  } kCases[] = {
      {"-", {1, 2, 3, 4}},
      {"sensitive", {0, 1, 2, 3, 4}},
      {"verbose", {1, 2, 3, 4}},
      {"info", {2, 3, 4}},
      {"warning", {3, 4}},
      {"error", {4}},
      {"none", {}},
      {"Error", {2, 3, 4}},
  };
  for (const auto& c : kCases) {
    LogPipeStandIn core;
    ASSERT_EQ(RunChild("log_each_severity", {c.word}), 0) << c.word;
    ASSERT_TRUE(core.WaitForCount(c.forwarded.size())) << c.word;
    EXPECT_EQ(core.ConnectionsAfterStop(1), 1) << c.word;
    const std::vector<Json::Value> records = core.Received();
    ASSERT_EQ(records.size(), c.forwarded.size()) << c.word;
    for (std::size_t i = 0; i < records.size(); ++i) {
      Json::Value expected(Json::objectValue);
      expected["type"] = "log";
      expected["msg"] = "Child: severity " + std::to_string(c.forwarded[i]);
      expected["severity"] = c.forwarded[i];
      EXPECT_EQ(records[i], expected) << c.word << " " << records[i].toStyledString();
    }
  }
}

TEST(LogForwarderTest, SeverityWords) {
  LogForwarder* forwarder = LogForwarder::Instance();
  const int before = forwarder->Threshold();
  const struct {
    const char* word;
    int threshold;
  } kCases[] = {
      {"sensitive", 0}, {"verbose", 1}, {"info", 2}, {"warning", 3}, {"error", 4}, {"none", 5},
      {"Error", 2},     {"debug", 2},   {"", 2},     {"NONE", 2},    {" info", 2}, {"error ", 2},
  };
  for (const auto& c : kCases) {
    forwarder->SetSeverity("none");
    forwarder->SetSeverity(c.word);
    EXPECT_EQ(forwarder->Threshold(), c.threshold) << "'" << c.word << "'";
    EXPECT_EQ(SeverityFromWord(c.word), c.threshold) << "'" << c.word << "'";
  }
  forwarder->SetSeverity(before == kLogVerbose ? "verbose" : "info");
}

VELNOR_CHILD(log_bool) {
  VLOG(kLogInfo) << "Child: shown " << true << ", hidden " << false;
  LogMessage(kLogInfo).Stream() << false;
  return 0;
}

TEST(LogForwarderTest, BooleansTravelAsWords) {
  LogPipeStandIn core;
  ASSERT_EQ(RunChild("log_bool"), 0);
  ASSERT_TRUE(core.WaitForCount(2));
  EXPECT_EQ(Texts(core.Received()),
            (std::vector<std::string>{"Child: shown true, hidden false", "false"}));
}

// Statement, close, statement: the second one is dropped without a word.
VELNOR_CHILD(log_after_close) {
  VLOG(kLogInfo) << "Child: before close";
  LogForwarder::Instance()->Close();
  VLOG(kLogError) << "Child: after close";
  Json::Value record(Json::objectValue);
  record["type"] = "log";
  record["msg"] = "Child: sent after close";
  record["severity"] = kLogError;
  return LogForwarder::Instance()->Send(record) ? 1 : 0;
}

TEST(LogForwarderTest, StatementsAfterCloseAreDropped) {
  LogPipeStandIn core;
  ASSERT_EQ(RunChild("log_after_close"), 0) << "Send after Close must fail";
  ASSERT_TRUE(core.WaitForCount(1));
  EXPECT_EQ(core.ConnectionsAfterStop(1), 1);
  EXPECT_EQ(Texts(core.Received()), std::vector<std::string>{"Child: before close"});
}

// Several threads end the first statements of the process at the same moment.
VELNOR_CHILD(log_first_statements_at_once) {
  constexpr int kThreads = 8;
  std::latch ready(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&ready, i] {
      ready.arrive_and_wait();
      VLOG(kLogInfo) << "Thread: " << i;
    });
  }
  for (auto& thread : threads) thread.join();
  return 0;
}

TEST(LogForwarderTest, FirstStatementsOfManyThreadsShareOneConnection) {
  for (int round = 0; round < 5; ++round) {
    LogPipeStandIn core;
    ASSERT_EQ(RunChild("log_first_statements_at_once"), 0);
    ASSERT_TRUE(core.WaitForCount(8));
    EXPECT_EQ(core.ConnectionsAfterStop(1), 1) << "round " << round;
    std::vector<std::string> texts = Texts(core.Received());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Thread: 0", "Thread: 1", "Thread: 2", "Thread: 3",
                                        "Thread: 4", "Thread: 5", "Thread: 6", "Thread: 7"}));
  }
}

// A plain listening socket at the log pipe's place, as another program would serve it.
class RawLogPipe {
 public:
  RawLogPipe() {
    const std::string path = PipePath(kLogPipe);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ >= 0 && (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
                     listen(fd_, 16) != 0)) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawLogPipe() {
    if (fd_ >= 0) close(fd_);
  }
  bool Listening() const { return fd_ >= 0; }

  // A connection made and maybe already closed by the peer; -1 when none was ever made.
  int TakeConnection() { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_ = -1;
};

std::string ReceiveToEnd(int fd) {
  std::string bytes;
  char chunk[4096];
  ssize_t got;
  while ((got = recv(fd, chunk, sizeof(chunk), 0)) > 0)
    bytes.append(chunk, static_cast<size_t>(got));
  return bytes;
}

VELNOR_CHILD(log_shared_memory_init) {
  VLOG(kLogVerbose) << "SharedMemory: init";
  return 0;
}

TEST(LogForwarderTest, RecordTravelsAsOneFramedJsonMessage) {
  LogForwarder::Instance();
  RawLogPipe core;
  ASSERT_TRUE(core.Listening());
  ASSERT_EQ(RunChild("log_shared_memory_init"), 0);
  const int connection = core.TakeConnection();
  ASSERT_GE(connection, 0);
  const std::string bytes = ReceiveToEnd(connection);
  close(connection);

  const std::string text = R"({"msg":"SharedMemory: init","severity":1,"type":"log"})";
  const std::string length{static_cast<char>(text.size() + 1), 0, 0, 0};
  EXPECT_EQ(bytes, length + text + std::string(1, '\0'));
  EXPECT_EQ(core.TakeConnection(), -1) << "one connection only";
}

// The first statement ends before the log pipe exists; later ones after it was created.
VELNOR_CHILD(log_before_pipe) {
  VLOG(kLogError) << "Child: no pipe yet";
  testsupport::WriteFile(args.at(0), "done");
  if (!WaitFor([&] { return access(args.at(1).c_str(), F_OK) == 0; })) return 2;
  VLOG(kLogError) << "Child: pipe is there now";
  LogForwarder::Instance()->SetSeverity("sensitive");
  VLOG(kLogSensitive) << "Child: still nothing";
  return 0;
}

TEST(LogForwarderTest, ProcessStartedBeforeThePipeForwardsNothing) {
  LogForwarder::Instance();
  const std::string firstDone = Dirs().root + "/first-statement-done";
  const std::string pipeUp = Dirs().root + "/pipe-up";
  ChildProcess child;
  ASSERT_TRUE(child.StartChild("log_before_pipe", {firstDone, pipeUp}));
  ASSERT_TRUE(WaitFor([&] { return access(firstDone.c_str(), F_OK) == 0; }));
  RawLogPipe core;
  ASSERT_TRUE(core.Listening());
  testsupport::WriteFile(pipeUp, "up");
  ASSERT_EQ(child.Wait(std::chrono::seconds(30)), 0);
  // A connection the child made would wait here even after the child ended.
  EXPECT_EQ(core.TakeConnection(), -1);
}

}  // namespace
