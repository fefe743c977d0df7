/*
 * Runs SessionCommandSender against a fake core on the session pipe and checks what arrives, in
 * which order, and what is logged. Send only queues; a worker, active between Start and Stop,
 * writes a command and waits for its reply before the next. The tests therefore wait on the pipe's
 * count or on log lines. Each test declares its LogCapture first, so that it is destroyed last and
 * still catches what the sender logs while it ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "common/foundation/pipe-names.h"
#include "common/session/session-command-sender.h"
#include "support/log-capture.h"
#include "support/recording-pipe.h"
#include "support/wait-for.h"

using testsupport::LogCapture;

namespace {

using testsupport::WaitFor;
using namespace std::chrono_literals;

// Compared with whole log lines, so these must match the sender's wording exactly.
const char kNotDelivered[] = "SessionCommandSender: a session command did not reach the core";
const char kDropping[] =
    "SessionCommandSender: the core is not taking its commands, dropping them from here on";
const char kTakingAgain[] = "SessionCommandSender: the core is taking its commands again";

Json::Value Command(int n) {
  Json::Value command(Json::objectValue);
  command["type"] = "session_command";
  command["command"] = "send_stats";
  // The number makes each command distinct, so order, repeats and losses show when the received
  // commands are compared.
  command["payload"]["session_token"] = std::to_string(n);
  return command;
}

// Stands in for velnor-core's session pipe: records every command and answers it, or not.
class FakeSessionPipe : public testsupport::RecordingPipe {
 public:
  enum class Mode { kAnswer, kHold, kCloseFirst, kGarbageFirst, kNeverAnswer };

  explicit FakeSessionPipe(Mode mode = Mode::kAnswer) : RecordingPipe(kSessionPipe) {
    // Set before Serve, so that the first command already finds the replier.
    SetReplier(
        [this, mode](const Json::Value&, std::size_t number) { return Reply(mode, number); });
    Serve({.unlocked = true, .verbose = true});
  }
  ~FakeSessionPipe() override {
    // Release comes first, since a replier held by kHold would otherwise keep waiting. Stop is
    // called here and not left to the base class, because the replier uses mutex_ and changed_,
    // which are gone by then.
    Release();
    Stop();
  }

  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::size_t Count() const { return Received().size(); }

 private:
  testsupport::PipeReply Reply(Mode mode, std::size_t number) {
    using testsupport::PipeReply;
    if (mode == Mode::kHold) {
      std::unique_lock<std::mutex> lock(mutex_);
      // released_ stays true, so after one Release later commands are answered without waiting.
      changed_.wait(lock, [&] { return released_; });
    }
    if (mode == Mode::kNeverAnswer) return PipeReply::None();
    // Commands are numbered from 1, so only the first one fails and its retry, number 2, is
    // answered.
    if (number == 1 && mode == Mode::kCloseFirst) return PipeReply::Close();
    if (number == 1 && mode == Mode::kGarbageFirst) {
      const char garbage[] = "{not json";
      // sizeof counts the closing zero byte too, so 10 bytes are sent for the 9 characters.
      return PipeReply::Bytes(std::string(garbage, sizeof(garbage)));
    }
    // Either counts as delivered.
    return PipeReply::Json(testsupport::StatusReply(number % 2 ? "ok" : "error"));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

TEST(SessionCommandSenderTest, DeliversInOrderOnOneConnection) {
  LogCapture log;
  FakeSessionPipe core;
  SessionCommandSender sender;
  sender.Start();
  for (int i = 0; i < 20; ++i) sender.Send(Command(i));
  ASSERT_TRUE(WaitFor([&] { return core.Count() == 20; }));
  const auto received = core.Received();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(received[i], Command(i));
  EXPECT_EQ(core.Disconnects(), 0);
  sender.Stop();
  // The connection is kept open between commands and is closed by Stop.
  ASSERT_TRUE(WaitFor([&] { return core.Disconnects() == 1; }));
  EXPECT_EQ(log.Count(kNotDelivered), 0);
  EXPECT_EQ(log.Count("SessionCommandSender: create"), 1);
}

TEST(SessionCommandSenderTest, QueueIsBoundedWhileTheCoreStalls) {
  LogCapture log;
  FakeSessionPipe core(FakeSessionPipe::Mode::kHold);
  SessionCommandSender sender;
  sender.Start();
  sender.Send(Command(-1));
  ASSERT_TRUE(WaitFor([&] { return core.Count() == 1; }));  // the worker now waits for a reply

  // One command is in flight and 512 fit in the queue, so of these 600 the last 88 are dropped.
  // The whole run of drops gives a single log line.
  for (int i = 0; i < 600; ++i) sender.Send(Command(i));
  EXPECT_EQ(log.Count(kDropping), 1);
  EXPECT_EQ(log.Count(kTakingAgain), 0);

  core.Release();
  // The command in flight plus the 512 queued.
  ASSERT_TRUE(WaitFor([&] { return core.Count() == 513; }, 30s));
  sender.Send(Command(1000));
  sender.Send(Command(1001));
  ASSERT_TRUE(WaitFor([&] { return core.Count() == 515; }, 30s));
  // The recovery is logged once, when commands are taken again, and not for each command.
  EXPECT_EQ(log.Count(kTakingAgain), 1);
  EXPECT_EQ(log.Count(kDropping), 1);

  const auto received = core.Received();
  // Index 0 is Command(-1). What follows is 0 to 511 without a gap: a full queue refuses new
  // commands and keeps the old ones.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(received[1 + i], Command(i));
  EXPECT_EQ(received[513], Command(1000));
  EXPECT_EQ(received[514], Command(1001));
  EXPECT_EQ(log.Count(kNotDelivered), 0);
}

TEST(SessionCommandSenderTest, WithoutACoreEachCommandFailsOnce) {
  LogCapture log;
  SessionCommandSender sender;
  sender.Start();
  for (int i = 0; i < 3; ++i) sender.Send(Command(i));
  ASSERT_TRUE(WaitFor([&] { return log.Count(kNotDelivered) == 3; }));
  sender.Stop();
  EXPECT_EQ(log.Count(kNotDelivered), 3);
  // The client's own failure lines stay silent.
  EXPECT_EQ(log.CountPrefix(kSessionPipe), 0);
}

TEST(SessionCommandSenderTest, AFailedReplyIsRetriedOnceOnANewConnection) {
  for (auto mode : {FakeSessionPipe::Mode::kCloseFirst, FakeSessionPipe::Mode::kGarbageFirst}) {
    LogCapture log;
    FakeSessionPipe core(mode);
    SessionCommandSender sender;
    sender.Start();
    sender.Send(Command(7));
    sender.Send(Command(8));
    // Command 7 arrives twice, on the failed connection and on the new one, then 8 once. The core
    // may therefore see a command again whose reply was lost.
    ASSERT_TRUE(WaitFor([&] { return core.Count() == 3; }));
    const auto received = core.Received();
    EXPECT_EQ(received[0], Command(7));
    EXPECT_EQ(received[1], Command(7));
    EXPECT_EQ(received[2], Command(8));
    sender.Stop();
    EXPECT_EQ(log.Count(kNotDelivered), 0);
  }
}

TEST(SessionCommandSenderTest, ACoreThatWentAwayIsReconnectedOnce) {
  LogCapture log;
  SessionCommandSender sender;
  sender.Start();
  {
    // The block ends this core while the sender still holds its connection, so Command(2) first
    // meets a dead pipe and must reach the new core without a "not delivered" line.
    FakeSessionPipe core;
    sender.Send(Command(1));
    ASSERT_TRUE(WaitFor([&] { return core.Count() == 1; }));
  }
  FakeSessionPipe restarted;
  sender.Send(Command(2));
  ASSERT_TRUE(WaitFor([&] { return restarted.Count() == 1; }));
  EXPECT_EQ(restarted.Received()[0], Command(2));
  sender.Stop();
  EXPECT_EQ(log.Count(kNotDelivered), 0);
}

TEST(SessionCommandSenderTest, StartAndStopAreIdempotentAndCommandsWaitForTheNextStart) {
  LogCapture log;
  FakeSessionPipe core;
  SessionCommandSender sender;
  sender.Stop();  // before Start: nothing
  sender.Send(Command(0));
  sender.Start();
  sender.Start();
  // The command sent before Start was kept, and the second Start added no second delivery.
  ASSERT_TRUE(WaitFor([&] { return core.Count() == 1; }));
  sender.Stop();
  sender.Stop();
  sender.Send(Command(1));
  sender.Send(Command(2));
  std::this_thread::sleep_for(100ms);  // nothing may go out while stopped
  EXPECT_EQ(core.Count(), 1u);
  sender.Start();
  ASSERT_TRUE(WaitFor([&] { return core.Count() == 3; }));
  EXPECT_EQ(core.Received()[1], Command(1));
  EXPECT_EQ(core.Received()[2], Command(2));
}

TEST(SessionCommandSenderTest, DestroyingDiscardsQueuedCommands) {
  LogCapture log;
  FakeSessionPipe core(FakeSessionPipe::Mode::kHold);
  {
    SessionCommandSender sender;
    sender.Start();
    sender.Send(Command(0));
    ASSERT_TRUE(WaitFor([&] { return core.Count() == 1; }));
    // These nine wait behind the command in flight and must vanish with the sender.
    for (int i = 1; i < 10; ++i) sender.Send(Command(i));
  }
  core.Release();  // the answer reaches a worker that has been told to stop
  ASSERT_TRUE(WaitFor([&] { return core.Disconnects() == 1; }));
  // The disconnect shows that the worker has ended, so the count can no longer grow.
  EXPECT_EQ(core.Count(), 1u);
  EXPECT_EQ(log.Count("SessionCommandSender: destroy"), 1);
  EXPECT_EQ(log.Count(kNotDelivered), 0);
}

TEST(SessionCommandSenderTest, StopDoesNotWaitForeverOnACoreThatNeverAnswers) {
  LogCapture log;
  FakeSessionPipe core(FakeSessionPipe::Mode::kNeverAnswer);
  {
    SessionCommandSender sender;
    sender.Start();
    sender.Send(Command(0));
    sender.Send(Command(1));
    ASSERT_TRUE(WaitFor([&] { return core.Count() == 1; }));
  }  // returns although the worker is still in its read
  EXPECT_EQ(core.Count(), 1u);
  core.Stop();  // the left worker's read fails now and it ends
  // One line, for the command that was being read for. The queued one is discarded without a line
  // of its own.
  ASSERT_TRUE(WaitFor([&] { return log.Count(kNotDelivered) == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(core.Count(), 1u);  // the queued command was not written after the stop
}

}  // namespace
