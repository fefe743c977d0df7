#pragma once

// Helpers of the bar widgets' tests: real clicks on a display of the test's own, and steps run
// once a popup is up (a menu or a box runs its own event loop).

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/pipe-names.h"
#include "common/foundation/runtime-places.h"
#include "support/child-process.h"
#include "support/json.h"
#include "support/test-env.h"
#include "support/wait-for.h"
#include "toolkit-test-support.h"

namespace bartest {

// Runs `step` once `shown()` holds, from the event loop that is running then (the one of a menu
// or a modal box included). Gives up after 15 s, so that a missing popup fails the test instead
// of hanging it.
inline void WhenShown(std::function<bool()> shown, std::function<void()> step) {
  auto* poll = new QTimer();
  auto started = std::chrono::steady_clock::now();
  QObject::connect(poll, &QTimer::timeout, [poll, shown, step, started] {
    const bool late = std::chrono::steady_clock::now() - started > std::chrono::seconds(15);
    if (!shown() && !late) return;
    poll->stop();
    poll->deleteLater();
    if (!late) step();
  });
  poll->start(10);
}

class BarDisplayTest : public toolkittest::OwnDisplayTest {
 protected:
  void SetUp() override {
    OwnDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(Xdo("mousemove --sync 0 0"));
  }

  bool Xdo(const std::string& arguments) { return toolkittest::Xdo(display_, arguments); }
  static std::string At(QWidget* widget, QPoint point) {
    const QPoint global = widget->mapToGlobal(point);
    return "mousemove --sync " + std::to_string(global.x()) + " " + std::to_string(global.y());
  }
  bool ClickAt(QWidget* widget, QPoint point) { return Xdo(At(widget, point) + " click 1"); }
  bool Click(QWidget* widget) { return ClickAt(widget, widget->rect().center()); }
  // Shows the window and waits until the window manager placed it and Qt knows where.
  bool Place(QWidget* window, QPoint position) {
    window->move(position);
    if (!toolkittest::WaitExposed(window)) return false;
    return toolkittest::ProcessEventsUntil(
        [window] { return window->mapToGlobal(QPoint(0, 0)) != QPoint(0, 0); });
  }
};

}  // namespace bartest
