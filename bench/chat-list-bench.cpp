// The private chat's message list at 1,000 bubbles, against one 60 Hz frame (16.7 ms):
//   BM_AddMessage: one received message appended (sender header every fifth message) and the
//     event loop run until the list has laid it out, scrolled to it and painted.
//   BM_Resize10px: the list made 10 px narrower or wider (alternating), laid out and painted;
//     only the rows near the view have widgets, the others' heights are estimated later.
// Beside them, in the same run on the same display, the same two steps on a floor: the same
// texts as plain wrapped text in one widget that lays out and paints only the rows in view
// (QTextLayout), the others keeping the heights they had: what any list showing these texts must
// at least do.
// Wall time; 5 repetitions, medians.
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>

#include "figure-reporter.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include "common/foundation/log-message.h"
#include "gui/chat/chat-message-bubble.h"
#include "gui/chat/contact-chat-scroll-area.h"
#include "gui/toolkit/font-manager.h"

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

// The floor. Rows are as wide as the bubbles' text and 10 px taller than it, as the bubbles'
// text areas are.
class PlainRows : public QAbstractScrollArea {
 public:
  PlainRows() : font_(FontManager::RegularFont(15)) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }

  void Append(const QString& text) {
    rows_.push_back(Row{text, 0, nullptr});
    Measure(rows_.back());
    total_ += rows_.back().height;
    UpdateRange();
  }
  void RemoveFirst() {
    total_ -= rows_.front().height;
    rows_.pop_front();
    UpdateRange();
  }
  void ScrollToBottom() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    // The rows in view at the bottom are wrapped again; the others keep their heights.
    const int fromBottom = verticalScrollBar()->maximum() - verticalScrollBar()->value();
    int covered = 0;
    for (auto row = rows_.rbegin(); row != rows_.rend() && covered < viewport()->height() + fromBottom;
         ++row) {
      total_ -= row->height;
      Measure(*row);
      total_ += row->height;
      covered += row->height;
    }
    UpdateRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum() - fromBottom);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    painter.setPen(palette().text().color());
    int y = -verticalScrollBar()->value();
    for (Row& row : rows_) {
      if (y > viewport()->height()) break;
      if (y + row.height >= 0) row.layout->draw(&painter, QPointF(kSide, y + 5));
      y += row.height;
    }
  }

 private:
  static constexpr int kSide = 20 + 7;
  struct Row {
    QString text;
    int height = 0;
    std::unique_ptr<QTextLayout> layout;
  };

  int TextWidth() const { return std::max(0, viewport()->width() - 40 - 110); }

  void Measure(Row& row) {
    row.layout = std::make_unique<QTextLayout>(row.text, font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    row.layout->setTextOption(option);
    row.layout->beginLayout();
    qreal height = 0;
    for (QTextLine line = row.layout->createLine(); line.isValid(); line = row.layout->createLine()) {
      line.setLineWidth(TextWidth());
      line.setPosition(QPointF(0, height));
      height += line.height();
    }
    row.layout->endLayout();
    row.height = static_cast<int>(std::ceil(height)) + 10;
  }

  void UpdateRange() {
    verticalScrollBar()->setRange(0, std::max(0, total_ - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    viewport()->update();
  }

  QFont font_;
  std::deque<Row> rows_;
  int total_ = 0;
};

std::unique_ptr<ContactChatScrollArea> chatList;
std::unique_ptr<PlainRows> plainList;
int nextId = kMessages;

void BuildLists() {
  chatList = std::make_unique<ContactChatScrollArea>();
  chatList->resize(600, 700);
  for (int i = 0; i < kMessages; ++i) chatList->AddMessage(Record(i), false, -1);
  chatList->move(0, 0);
  chatList->show();

  plainList = std::make_unique<PlainRows>();
  plainList->resize(600, 700);
  plainList->move(620, 0);
  plainList->show();
  for (int i = 0; i < kMessages; ++i) plainList->Append(Text(i));
  plainList->ScrollToBottom();
  Settle();
}

void BM_AddMessage(benchmark::State& state) {
  for (auto _ : state) {
    chatList->AddMessage(Record(nextId++), false, -1);
    Settle();
    state.PauseTiming();
    // Back to 1,000 rows: the oldest row goes.
    chatList->RemoveOldestMessage();
    Settle();
    state.ResumeTiming();
  }
  state.counters["widgets"] = chatList->RowWidgets();
}

void BM_AddPlainRow(benchmark::State& state) {
  for (auto _ : state) {
    plainList->Append(Text(nextId++));
    plainList->ScrollToBottom();
    Settle();
    state.PauseTiming();
    plainList->RemoveFirst();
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

void BM_Resize10px(benchmark::State& state) {
  Resize(chatList.get(), state);
  state.counters["widgets"] = chatList->RowWidgets();
}
void BM_ResizePlain10px(benchmark::State& state) { Resize(plainList.get(), state); }

// What the list spends, in 4 ms steps once a resize has stopped, to give the rows without
// widgets their heights at the new width: all 1,000 texts laid out without widgets.
void BM_EstimateAllHeights(benchmark::State& state) {
  int step = 0;
  for (auto _ : state) {
    const int width = 560 + (step++ % 2 ? 10 : 0);
    int total = 0;
    for (int i = 0; i < kMessages; ++i)
      total += ChatMessageBubble::TextHeight(Text(i), i % 10 == 0, width, chatList->font());
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK(BM_AddMessage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_AddPlainRow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Resize10px)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ResizePlain10px)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EstimateAllHeights)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  SetLogSink([](int, const std::string&) {});  // bubbles log their creation: not timed here
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  BuildLists();
  FigureReporter reporter(FigureReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [name, peer, what] :
       {std::tuple{"BM_AddMessage/", "BM_AddPlainRow/", "add a message to 1,000 bubbles"},
        std::tuple{"BM_Resize10px/", "BM_ResizePlain10px/", "one 10 px resize of 1,000 bubbles"}}) {
    const double ms = reporter.Time(name);
    std::printf("%-36s %8.2f ms  (plain rows %6.2f ms)  %.2f frame  goal <= 1 frame (%s)\n",
                what, ms, reporter.Time(peer), ms / kFrameMs, ms <= kFrameMs ? "met" : "not met");
  }
  std::printf("heights of 1,000 rows estimated for a new width %8.2f ms in all, in steps of 4 ms "
              "after a resize\n", reporter.Time("BM_EstimateAllHeights/"));
  chatList.reset();
  plainList.reset();
  return 0;
}
