#include "contacts-test-support.h"

#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "support/process-events.h"
#include "support/widget-app.h"

namespace contactstest {

QColor PixelAt(QWidget* widget, int x, int y) {
  QPixmap pixmap = widget->grab();
  pixmap.setDevicePixelRatio(1.0);
  return pixmap.toImage().pixelColor(x, y);
}

void OwnDisplayTest::SetUp() {
  if (QCoreApplication::instance()) {
    GTEST_SKIP() << "needs a display of its own: run it in a process of its own (as ctest does)";
  }
  ASSERT_TRUE(display_.Start({.exportDisplay = true}));
  App();
}

bool OwnDisplayTest::Xdo(const std::string& arguments) const {
  return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
}

bool OwnDisplayTest::ClickAt(QWidget* widget, const QPoint& local) const {
  const QPoint global = widget->mapToGlobal(local);
  // No --sync: it waits for a motion that never comes when the pointer is already there; the
  // server takes the motion and the click in order anyway.
  return Xdo("mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) +
             " click 1");
}

bool OwnDisplayTest::ShowActive(QWidget* window) const {
  window->show();
  window->raise();
  window->activateWindow();
  return testsupport::ProcessEventsUntil(
      [&] { return testsupport::Exposed(window) && window->isActiveWindow(); });
}

void OwnDisplayTest::CloseNextBoxWithKey(SeenBox* seen) const {
  auto* poll = new QTimer();
  const testsupport::PrivateDisplay* display = &display_;
  QObject::connect(poll, &QTimer::timeout, [poll, seen, display] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || !box->isActiveWindow()) return;
    poll->stop();
    poll->deleteLater();
    seen->title = box->windowTitle();
    seen->text = box->text();
    seen->format = box->textFormat();
    seen->seen = true;
    display->Status("xdotool key Return >/dev/null 2>&1");
  });
  poll->start(10);
}

}  // namespace contactstest
