// The share menu with 4 screens and 200 windows (32 px icons), shown:
//   BM_InformationToContent: the sharing information applied to the awaiting menu (rows
//     rebuilt, the window rows' application ids read from the X server, private windows
//     marked) and the event loop run until it has laid out and painted.
//   BM_PlainMenu: beside it, in the same run on the same display, a plain QMenu cleared and
//     filled with the same rows (texts, the 200 icons decoded from the same PNGs) and painted.
//   BM_UpdateHover: one pointer move over the menu (the pointer alternates between two rows
//     outside the timing), delivered as Qt delivers it: the hover tracking finds the row under
//     the pointer, moves the hover mark and the screen label.
// Goals: information to content at most 1.5 times the plain menu; a pointer event under 1/32
// of a 60 Hz frame (0.52 ms). Wall time; 5 repetitions, medians (2,000 pointer events each).
#include <cstdio>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "figure-reporter.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/session/share-menu.h"

namespace {

constexpr int kScreens = 4;
constexpr int kWindows = 200;
constexpr double kFrameMs = 1000.0 / 60.0;

std::string IconPng(int i) {
  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(QColor::fromHsv((i * 37) % 360, 200, 220));
  QPainter(&icon).drawText(icon.rect(), Qt::AlignCenter, QString::number(i % 100));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  icon.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

Json::Value Information() {
  Json::Value data(Json::objectValue);
  data["grab_info"]["grab_mode"] = "Desktop";
  data["grab_info"]["follow_mouse"] = false;
  for (int i = 0; i < kScreens; ++i) {
    Json::Value screen(Json::objectValue);
    screen["index"] = i;
    screen["left"] = 1920 * i;
    screen["top"] = 0;
    screen["width"] = 1920;
    screen["height"] = 1080;
    screen["title"]["short_title"] = "Screen " + std::to_string(i + 1);
    data["desktop_geometry"]["screens"].append(screen);
  }
  data["desktop_geometry"]["shared_screen_index"] = 0;
  data["desktop_geometry"]["shared_screen_area_index"] = -1;
  for (int i = 0; i < kWindows; ++i) {
    Json::Value window(Json::objectValue);
    window["handle"] = Json::Int64(0x1000000 + i);
    window["title"]["short_title"] = "Window number " + std::to_string(i) + " of the benchmark";
    window["icon"] = IconPng(i);
    data["windows_list"]["windows"].append(window);
  }
  data["windows_list"]["shared_window_index"] = -1;
  return data;
}

void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

std::unique_ptr<ShareMenu> shareMenu;
std::unique_ptr<QMenu> plainMenu;
Json::Value information;

void BM_InformationToContent(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    shareMenu->ShowLoading();
    Settle();
    state.ResumeTiming();
    shareMenu->SetSharingInformation(information);
    shareMenu->repaint();
    Settle();
  }
}

void BM_PlainMenu(benchmark::State& state) {
  for (auto _ : state) {
    plainMenu->clear();
    plainMenu->addAction(QObject::tr("Voice only"));
    plainMenu->addSection(QObject::tr("Share a screen"));
    const Json::Value& screens = information["desktop_geometry"]["screens"];
    for (const Json::Value& screen : screens) {
      plainMenu->addAction(QString::fromStdString(screen["title"]["short_title"].asString()));
    }
    plainMenu->addAction(ShareMenu::FollowMouseText());
    plainMenu->addSection(QObject::tr("Share portion of screen"));
    for (int i = 0; i < kScreens; ++i) plainMenu->addAction(QObject::tr("Portion of screen %1").arg(i + 1));
    plainMenu->addSection(QObject::tr("Share a window"));
    for (const Json::Value& window : information["windows_list"]["windows"]) {
      QPixmap icon;
      icon.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(window["icon"].asString())),
                        "PNG");
      plainMenu->addAction(QIcon(icon.scaledToWidth(18, Qt::SmoothTransformation)),
                           QString::fromStdString(window["title"]["short_title"].asString()));
    }
    plainMenu->repaint();
    Settle();
  }
}

void BM_UpdateHover(benchmark::State& state) {
  QWidget* rows[2] = {shareMenu->ScreenRows()->itemAt(0)->widget(),
                      shareMenu->ScreenRows()->itemAt(1)->widget()};
  int step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QWidget* row = rows[step++ % 2];
    const QPoint global = row->mapToGlobal(row->rect().center());
    QCursor::setPos(global);
    Settle();
    QMouseEvent move(QEvent::MouseMove, shareMenu->mapFromGlobal(global), global, Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    state.ResumeTiming();
    QApplication::sendEvent(shareMenu.get(), &move);
  }
}

BENCHMARK(BM_InformationToContent)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainMenu)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_UpdateHover)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
  SetLogSink([](int, const std::string&) {});
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  information = Information();
  shareMenu = std::make_unique<ShareMenu>(false);
  shareMenu->setFixedSize(250, 700);
  shareMenu->popup(QPoint(100, 50));
  shareMenu->ShowLoading();
  shareMenu->SetSharingInformation(information);
  plainMenu = std::make_unique<QMenu>();
  plainMenu->popup(QPoint(400, 50));
  Settle();
  FigureReporter reporter(FigureReporter::Clock::kWall);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double content = reporter.Time("BM_InformationToContent/");
  const double plain = reporter.Time("BM_PlainMenu/");
  const double hover = reporter.Time("BM_UpdateHover/");
  std::printf("information to content %8.2f ms, plain QMenu %8.2f ms: ratio %.2f, goal <= 1.5 (%s)\n",
              content, plain, content / plain, content <= 1.5 * plain ? "met" : "not met");
  std::printf("one pointer event      %8.3f ms: %.4f frame, goal < 1/32 frame = %.3f ms (%s)\n",
              hover, hover / kFrameMs, kFrameMs / 32, hover < kFrameMs / 32 ? "met" : "not met");
  shareMenu.reset();
  plainMenu.reset();
  return 0;
}
