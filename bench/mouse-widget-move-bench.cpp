// MouseWidget::Move for 10 participants beside bare xcb_configure_window moves of 10 plain
// windows of the same size along the same paths, on the same X server ($DISPLAY) in the same run: blocks of each alternate, every block
// ends with one round trip on its connection so the server has carried out all of it, and our
// block also lets Qt take the ConfigureNotify events the moves cause. Goal: our rate at least
// half the bare one.
//   bench/mouse-widget-move-bench [blocks] [moves per block]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>

#include <xcb/xcb.h>

#include "gui/overlays/mouse-widget-linux.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void RoundTrip(xcb_connection_t* connection) {
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Each participant's pointer wanders in a box of its own (5 × 2 boxes of 300 × 400 pixels),
// as people's pointers mostly do; BENCH_CROWDED puts them on top of each other, so that every
// move uncovers another pointer that must be painted again.
QPoint PathPoint(int step, int participant) {
  if (std::getenv("BENCH_CROWDED")) {
    return QPoint(100 + (step * 7 + participant * 53) % 1500,
                  100 + (step * 5 + participant * 31) % 800);
  }
  return QPoint(100 + (participant % 5) * 300 + (step * 3) % 150,
                100 + (participant / 5) * 400 + (step * 2) % 200);
}

}  // namespace

int main(int argc, char** argv) {
  const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int movesPerBlock = argc > 2 ? std::max(10, std::atoi(argv[2])) : 5000;
  constexpr int kParticipants = 10;
  QApplication app(argc, argv);
  auto* native = app.nativeInterface<QNativeInterface::QX11Application>();
  if (!native || !native->connection()) {
    std::fprintf(stderr, "needs an X server in DISPLAY\n");
    return 1;
  }

  std::vector<std::unique_ptr<MouseWidgetLinux>> widgets;
  for (int i = 0; i < kParticipants; ++i) {
    widgets.push_back(std::make_unique<MouseWidgetLinux>(
        QString::number(i), QString("Participant %1").arg(i), QColor::fromHsv(i * 36, 200, 220),
        MouseWidget::kDisplayCursors, false, nullptr));
    widgets.back()->Move(200, 200);
    widgets.back()->Show();
  }

  // The plain window: its own connection, as a bare client would have, and the size of a
  // pointer window with its name.
  app.processEvents();
  const QSize size = widgets[0]->size() * widgets[0]->devicePixelRatioF();
  xcb_connection_t* bare = xcb_connect(nullptr, nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(bare)).data;
  std::vector<xcb_window_t> plainWindows;
  for (int i = 0; i < kParticipants; ++i) {
    const xcb_window_t window = xcb_generate_id(bare);
    const uint32_t attributes[] = {1};  // override-redirect, as ours
    xcb_create_window(bare, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                      static_cast<uint16_t>(size.width()), static_cast<uint16_t>(size.height()),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT, attributes);
    xcb_map_window(bare, window);
    plainWindows.push_back(window);
  }
  RoundTrip(bare);
  app.processEvents();

  // Diagnostic: the bare moves applied to our pointer windows instead.
  if (std::getenv("BENCH_BARE_ON_OURS")) {
    for (int i = 0; i < kParticipants; ++i) {
      plainWindows[i] = static_cast<xcb_window_t>(widgets[i]->winId());
    }
  }
  std::vector<double> ours;
  std::vector<double> plain;
  int step = 0;
  for (int block = 0; block < blocks + 1; ++block) {
    const auto oursStart = Clock::now();
    for (int move = 0; move < movesPerBlock; ++move, ++step) {
      const int participant = move % kParticipants;
      const QPoint point = PathPoint(step, participant);
      widgets[participant]->Move(point.x(), point.y());
      if (participant == kParticipants - 1) app.processEvents();
    }
    RoundTrip(native->connection());
    app.processEvents();
    const double oursSeconds = std::chrono::duration<double>(Clock::now() - oursStart).count();

    const auto plainStart = Clock::now();
    for (int move = 0; move < movesPerBlock; ++move, ++step) {
      const QPoint point = PathPoint(step, move % kParticipants);
      const uint32_t values[] = {static_cast<uint32_t>(point.x()), static_cast<uint32_t>(point.y())};
      xcb_configure_window(bare, plainWindows[move % kParticipants], XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
      xcb_flush(bare);
    }
    RoundTrip(bare);
    const double plainSeconds = std::chrono::duration<double>(Clock::now() - plainStart).count();
    if (block == 0) continue;  // warm-up
    ours.push_back(movesPerBlock / oursSeconds);
    plain.push_back(movesPerBlock / plainSeconds);
  }

  const double oursRate = Median(ours);
  const double plainRate = Median(plain);
  std::printf("blocks %d x %d moves, %d participants, windows %dx%d\n", blocks, movesPerBlock,
              kParticipants, size.width(), size.height());
  std::printf("MouseWidget::Move          %10.0f moves/s (median of blocks)\n", oursRate);
  std::printf("bare xcb_configure_window  %10.0f moves/s (median of blocks)\n", plainRate);
  std::printf("ratio ours / bare          %10.2f   goal >= 0.50: %s\n", oursRate / plainRate,
              oursRate / plainRate >= 0.5 ? "met" : "not met");
  xcb_disconnect(bare);
  return 0;
}
