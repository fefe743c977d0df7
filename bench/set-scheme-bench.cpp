// A scheme change with 1,000 live themed widgets under one shown window: ColorManager::SetScheme
// (each widget's ApplyTheme builds and resolves its sheet and sets it) against setting the same
// resolved sheets directly on the same widgets. Each iteration switches to dark and back to
// light. Both run in the same process, one after the other, on the same widgets; the sheets of
// both ways are checked equal before timing.
//   --events: also let the event loop run after each switch (re-layout and repaint), in both.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "figure-reporter.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include "common/foundation/log-message.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/themed-widget.h"

// A card as the program's widgets are: a rounded themed box with a label, hover and border
// rules all written with tokens.
class SchemeCard : public ThemedWidget {
  Q_OBJECT

 public:
  explicit SchemeCard(int number, QWidget* parent) : ThemedWidget(parent) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(new QLabel(QString::number(number), this), 0, 0);
    ApplyTheme();
  }

  static QString Extra() {
    return QStringLiteral(
        "SchemeCard { border:1px solid @border; border-radius:6px; } "
        "SchemeCard:hover { background-color:@controlBgHover; border-color:@accentHover; } "
        "QLabel { color:@textPrimary; background-color:transparent; } "
        "QLabel:disabled { color:@textSecondary; }");
  }

 protected:
  void ApplyTheme() override { SetThemedStyleSheet(Extra()); }
};

namespace {

constexpr int kWidgets = 1000;
bool runEvents = false;

struct Scene {
  QWidget window;
  std::vector<SchemeCard*> cards;
  // The resolved sheets of every card, light and dark.
  std::vector<QString> light, dark;
};

Scene* scene = nullptr;

void Settle() {
  if (runEvents) QApplication::processEvents();
}

void BM_SetScheme(benchmark::State& state) {
  ColorManager* colors = ColorManager::Instance();
  for (auto _ : state) {
    colors->SetScheme(ColorManager::kDark);
    Settle();
    colors->SetScheme(ColorManager::kLight);
    Settle();
  }
}

void BM_SetSheetsDirectly(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kWidgets; ++i) scene->cards[i]->setStyleSheet(scene->dark[i]);
    Settle();
    for (int i = 0; i < kWidgets; ++i) scene->cards[i]->setStyleSheet(scene->light[i]);
    Settle();
  }
}

BENCHMARK(BM_SetScheme)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SetSheetsDirectly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public FigureReporter {
 public:
  RatioReporter() : FigureReporter(Clock::kCpu) {}

  void PrintRatio() const {
    const double scheme = Time("BM_SetScheme"), direct = Time("BM_SetSheetsDirectly");
    if (scheme <= 0 || direct <= 0) return;
    std::printf("\nSetScheme / sheets set directly (CPU time per dark+light switch, %s)\n",
                runEvents ? "event loop run after each switch" : "the calls alone");
    std::printf("  %.2f ms vs %.2f ms  %.2fx   goal <= 1.25x %s\n", scheme, direct,
                scheme / direct, scheme / direct <= 1.25 ? "(met)" : "(not met)");
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--events") == 0) {
      runEvents = true;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  SetLogSink([](int, const std::string&) {});
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Scene built;
  scene = &built;
  auto* grid = new QGridLayout(&built.window);
  grid->setSpacing(1);
  for (int i = 0; i < kWidgets; ++i) {
    auto* card = new SchemeCard(i, &built.window);
    grid->addWidget(card, i / 40, i % 40);
    built.cards.push_back(card);
  }
  ColorManager* colors = ColorManager::Instance();
  for (int scheme : {ColorManager::kDark, ColorManager::kLight}) {
    colors->SetScheme(scheme);
    for (SchemeCard* card : built.cards) {
      (scheme == ColorManager::kDark ? built.dark : built.light).push_back(card->styleSheet());
      if (card->styleSheet() != ThemedStyleSheet(card, SchemeCard::Extra())) {
        std::fprintf(stderr, "set-scheme-bench: a card's sheet is not the resolved one\n");
        return 1;
      }
    }
  }
  if (built.light.front() == built.dark.front()) {
    std::fprintf(stderr, "set-scheme-bench: the light and dark sheets are the same\n");
    return 1;
  }
  built.window.resize(1600, 900);
  built.window.show();
  QApplication::processEvents();
  std::printf("set-scheme-bench: %d themed widgets under one shown window (%s); goal: SetScheme "
              "<= 1.25x the sheets set directly\n",
              kWidgets, qPrintable(QApplication::platformName()));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  return 0;
}

#include "set-scheme-bench.moc"
