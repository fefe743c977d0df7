// The chat's per-keystroke and per-load costs against one 60 Hz frame (16.7 ms):
// - ReplaceEmojiShortcodes over a 16,384-unit text, as each keystroke runs it (goal: 1/16 frame),
//   alone and with the editor's conversions around it (QString -> UTF-8 -> scan -> compare);
//   a text of colons only (every span looked up) as the worst case;
// - ChatHistoryStore::ReadDay of 1,000 sealed messages of 1 KB (goal: 1 frame);
// - ChatHistoryStore::RewritePending of 100 messages (goal: 1 frame).
// Steady state, in one process; the goals and ratios are printed at the end.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QString>

#include "figure-reporter.h"
#include "gui/chat/chat-history-store.h"
#include "gui/chat/emoji-shortcodes.h"

namespace {

constexpr double kFrameMs = 16.7;
constexpr int kUnits = 16384;

// A long message as a user types it: words, punctuation with colons, emoji already replaced,
// and a shortcode that is not closed yet at the end (the usual state while typing).
QString TypedText() {
  const QString piece = QString::fromUtf8(
      "Meeting notes: agenda 10:30, see item 3: budget \xF0\x9F\x98\x84 ok :+1 and ");
  QString text;
  while (text.size() + piece.size() <= kUnits - 6) text += piece;
  text += QString(kUnits - 6 - text.size(), 'x');
  text += ":smile";
  return text;
}

void BM_ReplaceEmojiShortcodes(benchmark::State& state) {
  const std::string text = TypedText().toStdString();
  for (auto _ : state) {
    std::string result = ReplaceEmojiShortcodes(text, true);
    benchmark::DoNotOptimize(result);
  }
}

void BM_KeystrokePath(benchmark::State& state) {
  const QString text = TypedText();
  for (auto _ : state) {
    const std::string utf8 = text.toStdString();
    const std::string result = ReplaceEmojiShortcodes(utf8, true);
    bool same = result == utf8;
    benchmark::DoNotOptimize(same);
  }
}

void BM_ReplaceEmojiShortcodesColonsOnly(benchmark::State& state) {
  std::string text;
  while (text.size() < kUnits) text += ":ab";
  text.resize(kUnits);
  for (auto _ : state) {
    std::string result = ReplaceEmojiShortcodes(text, true);
    benchmark::DoNotOptimize(result);
  }
}

std::string Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/chat-history-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp") + "/ada@example.org/bob@example.org";
  }();
  return folder;
}

const std::string kKey(32, '\x42');
const std::string kBinding = "ada@example.org\nbob@example.org";

Json::Value Message(int i) {
  Json::Value record(Json::objectValue);
  record["id"] = "message-" + std::to_string(i);
  record["timestamp"] = Json::Int64(1709640000 + i);
  record["sent"] = i % 2 == 0;
  record["message"] = std::string(1024, static_cast<char>('a' + i % 26));
  record["code_block"] = false;
  return record;
}

void BM_ReadDay(benchmark::State& state) {
  ChatHistoryStore store(Folder(), kBinding, kKey);
  std::filesystem::remove(Folder() + "/05_03_24.chat");
  for (int i = 0; i < 1000; ++i) store.AppendToDay("05_03_24", Message(i));
  for (auto _ : state) {
    auto records = store.ReadDay("05_03_24");
    if (records.size() != 1000) state.SkipWithError("not every message came back");
    benchmark::DoNotOptimize(records);
  }
}

void BM_RewritePending(benchmark::State& state) {
  ChatHistoryStore store(Folder(), kBinding, kKey);
  std::vector<Json::Value> records;
  for (int i = 0; i < 100; ++i) {
    Json::Value queued = Message(i);
    queued["type"] = "chat_contact_message";
    records.push_back(queued);
  }
  for (auto _ : state) {
    if (!store.RewritePending(records)) state.SkipWithError("rewrite failed");
  }
}

}  // namespace

BENCHMARK(BM_ReplaceEmojiShortcodes)->Unit(benchmark::kMicrosecond)->MinTime(1);
BENCHMARK(BM_KeystrokePath)->Unit(benchmark::kMicrosecond)->MinTime(1);
BENCHMARK(BM_ReplaceEmojiShortcodesColonsOnly)->Unit(benchmark::kMicrosecond)->MinTime(1);
BENCHMARK(BM_ReadDay)->Unit(benchmark::kMicrosecond)->MinTime(1);
BENCHMARK(BM_RewritePending)->Unit(benchmark::kMicrosecond)->MinTime(1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  FigureReporter reporter(FigureReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  struct Goal {
    const char* name;
    double limitMs;
  };
  const Goal goals[] = {
      {"BM_ReplaceEmojiShortcodes/", kFrameMs / 16},
      {"BM_KeystrokePath/", kFrameMs / 16},
      {"BM_ReplaceEmojiShortcodesColonsOnly/", kFrameMs / 16},
      {"BM_ReadDay/", kFrameMs},
      {"BM_RewritePending/", kFrameMs},
  };
  std::printf("\n%-40s %10s %10s %8s\n", "benchmark", "ms", "goal ms", "of goal");
  for (const Goal& goal : goals) {
    const double ms = reporter.Time(goal.name) / 1000.0;
    std::printf("%-40s %10.3f %10.3f %7.1f%% %s\n", goal.name, ms, goal.limitMs,
                100.0 * ms / goal.limitMs, ms <= goal.limitMs ? "(met)" : "(NOT met)");
  }
  std::filesystem::remove_all(std::filesystem::path(Folder()).parent_path().parent_path());
  benchmark::Shutdown();
  return 0;
}
