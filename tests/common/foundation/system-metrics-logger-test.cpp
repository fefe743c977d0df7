/*
 * Checks how periodic CPU and RAM readings are logged, kept and summed up over a time window. Some
 * tests feed samples straight into a probe and compare the summary as JSON. The others start a
 * child process that records readings, or lets the real timer take them, and prints its log
 * statements followed by the summary. The parent splits that output at the first brace, so
 * statements must come first and hold no brace.
 */
#include "common/foundation/system-metrics-logger.h"

#include <gtest/gtest.h>
#include <climits>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "common/foundation/log-message.h"
#include "support/child-process.h"
#include "support/json.h"
#include "support/log-capture.h"
#include "support/test-env.h"
#include "support/wait-for.h"

namespace {

// Makes the inherited constructor, AddSample and Record public, so that tests can supply readings
// without waiting for the timer.
class MetricsLoggerProbe : public SystemMetricsLogger {
 public:
  using SystemMetricsLogger::AddSample;
  using SystemMetricsLogger::Record;
  using SystemMetricsLogger::SystemMetricsLogger;
};

using testsupport::Parse;

// The child prints its statements as "severity text" lines.
void PrintStatements(const testsupport::LogCapture& log) {
  for (const auto& line : log.Lines()) std::cout << line.severity << " " << line.text << "\n";
}

TEST(SystemMetricsLoggerTest, SummaryBeforeAnyMeasurementIsNull) {
  MetricsLoggerProbe logger(10000);
  EXPECT_TRUE(logger.Summary(60).isNull());
}

TEST(SystemMetricsLoggerTest, SummaryWindowFollowsTheInterval) {
  MetricsLoggerProbe logger(10000);
  // CPU runs from 10 to 100 and RAM from 1 to 10, oldest first, so each window length gives an
  // average of its own.
  for (int i = 1; i <= 10; ++i) logger.AddSample(i * 10, i);
  // The window divided by the interval gives the number of newest samples used, at least one. With
  // 10 s between samples, 60 s takes the CPU figures 50 to 100, average 75. INT_MAX seconds must
  // not overflow when set against an interval in milliseconds; it covers all ten, average 55.
  const struct {
    int seconds;
    const char* summary;
  } cases[] = {
      {60, R"({"cpu_pct":{"avg":75,"max":100},"ram_pct":{"max":10}})"},  // last 6
      {5, R"({"cpu_pct":{"avg":100,"max":100},"ram_pct":{"max":10}})"},  // last one
      {0, R"({"cpu_pct":{"avg":100,"max":100},"ram_pct":{"max":10}})"},
      {-30, R"({"cpu_pct":{"avg":100,"max":100},"ram_pct":{"max":10}})"},
      {INT_MAX, R"({"cpu_pct":{"avg":55,"max":100},"ram_pct":{"max":10}})"},  // all
  };
  for (const auto& c : cases)
    EXPECT_EQ(logger.Summary(c.seconds), Parse(c.summary)) << c.seconds;

  MetricsLoggerProbe zeroInterval(0);  // taken as 1 ms
  zeroInterval.AddSample(3, 4);
  zeroInterval.AddSample(5, 6);
  EXPECT_EQ(zeroInterval.Summary(1),
            Parse(R"({"cpu_pct":{"avg":4,"max":5},"ram_pct":{"max":6}})"));
}

TEST(SystemMetricsLoggerTest, AveragesSkipUnreadableFiguresAndRoundHalfUp) {
  // A figure of -1 is left out of its own column only, while 0 counts as a reading. A column
  // without readings has no member at all. CPU 1 and 2 average 1.5 and give 2; 1, 1 and 2 average
  // 1.33 and give 1.
  const struct {
    std::vector<std::pair<int, int>> samples;
    const char* summary;
  } cases[] = {
      {{{1, 10}, {2, 20}}, R"({"cpu_pct":{"avg":2,"max":2},"ram_pct":{"max":20}})"},
      {{{-1, 10}, {4, 5}}, R"({"cpu_pct":{"avg":4,"max":4},"ram_pct":{"max":10}})"},
      {{{1, -1}, {2, -1}}, R"({"cpu_pct":{"avg":2,"max":2}})"},
      {{{-1, 30}, {-1, 0}}, R"({"ram_pct":{"max":30}})"},
      {{{1, 0}, {1, 0}, {2, 0}}, R"({"cpu_pct":{"avg":1,"max":2},"ram_pct":{"max":0}})"},
      {{{0, 0}, {0, 0}}, R"({"cpu_pct":{"avg":0,"max":0},"ram_pct":{"max":0}})"},
  };
  for (const auto& c : cases) {
    MetricsLoggerProbe logger(1000);
    for (const auto& [cpu, ram] : c.samples) logger.AddSample(cpu, ram);
    EXPECT_EQ(logger.Summary(3600), Parse(c.summary)) << c.summary;
  }
  MetricsLoggerProbe unreadable(1000);
  // With both columns unreadable the summary is null, just as if nothing had been measured.
  unreadable.AddSample(-1, -1);
  EXPECT_TRUE(unreadable.Summary(3600).isNull());
}

TEST(SystemMetricsLoggerTest, KeepsTheLast1080Samples) {
  MetricsLoggerProbe logger(10000);
  logger.AddSample(100, 100);  // the one that falls out
  for (int i = 0; i < 1080; ++i) logger.AddSample(1, 2);
  // The maximum is what proves the eviction: had the first sample stayed, the average would still
  // round to 1, since 1180 / 1081 is about 1.09, but the maximum would be 100.
  EXPECT_EQ(logger.Summary(INT_MAX),
            Parse(R"({"cpu_pct":{"avg":1,"max":1},"ram_pct":{"max":2}})"));
}

// Records fixed readings; prints the log statements and the summary.
VELNOR_CHILD(metrics_record) {
  testsupport::LogCapture log;
  MetricsLoggerProbe logger(1000);
  // 339 of 1000 KB is 33.9 percent and is logged as 33, so the RAM figure is truncated.
  logger.Record(5, Parse(R"({"status":"ok","mem_total_kb":1000,"mem_used_kb":339})"));
  // The next three readings have no usable RAM figure: a total of zero, which cannot be divided
  // by, an error status, and no status at all. Their CPU figures are still handled separately.
  logger.Record(-1, Parse(R"({"status":"ok","mem_total_kb":0,"mem_used_kb":10})"));
  logger.Record(7, Parse(R"({"status":"error"})"));
  logger.Record(9, Parse(R"({"mem_total_kb":100,"mem_used_kb":10})"));
  PrintStatements(log);
  std::cout << logger.Summary(60).toStyledString();
  return 0;
}

std::string RunChildForOutput(const std::string& name) {
  const std::string output = testsupport::Dirs().root + "/" + name + ".out";
  testsupport::ChildProcess child;
  testsupport::SpawnOptions options;
  options.stdoutPath = output;
  // EXPECT is used because a fatal ASSERT returns without a value and does not compile in a
  // function returning a string.
  EXPECT_TRUE(child.StartChild(name, {}, options));
  const auto code = child.Wait(std::chrono::seconds(60));
  EXPECT_TRUE(code && *code == 0);
  return testsupport::ReadFile(output);
}

TEST(SystemMetricsLoggerTest, EachMeasurementIsLoggedAndKept) {
  const std::string output = RunChildForOutput("metrics_record");
  EXPECT_EQ(output.substr(0, output.find('{')),
            "2 [System Metrics Logger]: CPU: 5%, RAM: 33%\n"
            "2 [System Metrics Logger]: CPU: -1%, RAM: n.a.\n"
            "2 [System Metrics Logger]: CPU: 7%, RAM: n.a.\n"
            "2 [System Metrics Logger]: CPU: 9%, RAM: n.a.\n");
  // The unreadable CPU figure is skipped: 5, 7 and 9 average 7. Only the first reading had a RAM
  // figure.
  EXPECT_EQ(Parse(output.substr(output.find('{'))),
            Parse(R"({"cpu_pct":{"avg":7,"max":9},"ram_pct":{"max":33}})"));
}

// Runs the real timer until a few measurements have been logged, then stops it.
VELNOR_CHILD(metrics_timer) {
  testsupport::LogCapture log;
  SystemMetricsLogger logger(20);
  // Each failing step has its own exit code, so the code tells whether the early summary, the wait
  // for measurements or the stop went wrong.
  if (!logger.Summary(60).isNull()) return 2;
  logger.Start();
  if (!testsupport::WaitFor([&] { return log.Lines().size() >= 3; }, std::chrono::seconds(30))) {
    return 3;
  }
  logger.Stop();
  const std::size_t stopped = log.Lines().size();
  // Five intervals of 20 ms pass here, enough for a timer that is still running to add a
  // statement.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (log.Lines().size() != stopped) return 4;
  PrintStatements(log);
  std::cout << logger.Summary(60).toStyledString();
  return 0;
}

TEST(SystemMetricsLoggerTest, TimerMeasuresThisMachineUntilStopped) {
  const std::string output = RunChildForOutput("metrics_timer");
  const std::string lines = output.substr(0, output.find('{'));
  // The pattern accepts neither -1 nor n.a., so each logged measurement must have read both
  // figures.
  EXPECT_TRUE(std::regex_match(
      lines, std::regex("(2 \\[System Metrics Logger\\]: CPU: \\d{1,3}%, RAM: \\d{1,3}%\n){3,}")))
      << output;
  const Json::Value summary = Parse(output.substr(output.find('{')));
  EXPECT_TRUE(summary["cpu_pct"]["avg"].isInt()) << output;
  EXPECT_GE(summary["ram_pct"]["max"].asInt(), 0) << output;
}

}  // namespace
