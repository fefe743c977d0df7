// The private chat's message list at 1,000 bubbles, against one 60 Hz frame (16.7 ms):
//   BM_AddMessage: one received message appended (sender header every fifth message) and the
//     event loop run until the list has laid it out, scrolled to it and painted.
//   BM_Resize10px: the list made 10 px narrower or wider (alternating), laid out and painted;
//     rows away from the view are laid out later (when near the view, or once resizing stops).
// Beside them, in the same run on the same display, the same two steps on a plain column of
// 1,000 QLabels with the same texts, as a floor of what Qt's layout and painting cost.
// Wall time; 5 repetitions, medians.
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>

#include "figure-reporter.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/chat/contact-chat-scroll-area.h"

namespace {

constexpr int kMessages = 1000;
constexpr double kFrameMs = 1000.0 / 60.0;

QString Text(int i) {
  return QString("Message %1: the build is green again, the flaky test was a missing wait. "
                 "See **the log** and https://example.com/run/%1")
      .arg(i);
}

Json::Value Record(int i) {
  Json::Value record(Json::objectValue);
  record["id"] = "m" + std::to_string(i);
  record["message"] = Text(i).toStdString();
  record["email"] = (i / 5) % 2 ? "ann@example.com" : "bob@example.com";
  record["username"] = (i / 5) % 2 ? "Ann" : "Bob";
  record["timestamp"] = static_cast<Json::Int64>(1700000000 + i * 60);
  record["code_block"] = i % 10 == 0;
  return record;
}

void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

std::unique_ptr<ContactChatScrollArea> chatList;
std::unique_ptr<QScrollArea> plainList;
QVBoxLayout* plainColumn = nullptr;
int nextId = kMessages;

void BuildLists() {
  chatList = std::make_unique<ContactChatScrollArea>();
  chatList->resize(600, 700);
  for (int i = 0; i < kMessages; ++i) chatList->AddMessage(Record(i), false, -1);
  chatList->move(0, 0);
  chatList->show();

  plainList = std::make_unique<QScrollArea>();
  plainList->setWidgetResizable(true);
  auto* content = new QWidget;
  plainColumn = new QVBoxLayout(content);
  for (int i = 0; i < kMessages; ++i) {
    auto* label = new QLabel(Text(i));
    label->setWordWrap(true);
    plainColumn->addWidget(label);
  }
  plainList->setWidget(content);
  plainList->resize(600, 700);
  plainList->move(620, 0);
  plainList->show();
  Settle();
}

void BM_AddMessage(benchmark::State& state) {
  for (auto _ : state) {
    chatList->AddMessage(Record(nextId++), false, -1);
    Settle();
    state.PauseTiming();
    // Back to 1,000 rows: the oldest row goes.
    QLayoutItem* item = chatList->MessageColumn()->takeAt(0);
    delete item->widget();
    delete item;
    Settle();
    state.ResumeTiming();
  }
}

void BM_AddPlainLabel(benchmark::State& state) {
  for (auto _ : state) {
    auto* label = new QLabel(Text(nextId++));
    label->setWordWrap(true);
    plainColumn->addWidget(label);
    plainList->verticalScrollBar()->setValue(plainList->verticalScrollBar()->maximum());
    Settle();
    state.PauseTiming();
    QLayoutItem* item = plainColumn->takeAt(0);
    delete item->widget();
    delete item;
    Settle();
    state.ResumeTiming();
  }
}

void Resize(QWidget* list, benchmark::State& state) {
  int step = 0;
  for (auto _ : state) {
    list->resize(list->width() + (step++ % 2 ? 10 : -10), list->height());
    Settle();
  }
}

void BM_Resize10px(benchmark::State& state) { Resize(chatList.get(), state); }
void BM_ResizePlain10px(benchmark::State& state) { Resize(plainList.get(), state); }

BENCHMARK(BM_AddMessage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_AddPlainLabel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Resize10px)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ResizePlain10px)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  SetLogSink([](int, const std::string&) {});  // bubbles log their creation: not timed here
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  BuildLists();
  FigureReporter reporter(FigureReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [name, peer, what] :
       {std::tuple{"BM_AddMessage/", "BM_AddPlainLabel/", "add a message to 1,000 bubbles"},
        std::tuple{"BM_Resize10px/", "BM_ResizePlain10px/", "one 10 px resize of 1,000 bubbles"}}) {
    const double ms = reporter.Time(name);
    std::printf("%-36s %8.2f ms  (plain labels %6.2f ms)  %.2f frame  goal <= 1 frame (%s)\n",
                what, ms, reporter.Time(peer), ms / kFrameMs, ms <= kFrameMs ? "met" : "not met");
  }
  chatList.reset();
  plainList.reset();
  return 0;
}
