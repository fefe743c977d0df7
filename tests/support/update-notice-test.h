#pragma once

// The road of an update that comes while velnor-gui's window is closed to the tray, as the
// end-to-end tests walk it against a real velnor-updater: the window closed, the installer
// recorded in the background, the notice clicked open to the update page, then Update and
// Continue. `Fixture` is a GuiProgramsTest.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "support/updater-harness.h"
#include "support/wait-for.h"
#include "support/widget-app.h"

namespace updatetest {

// The Update button: the widest run of a saturated colour (the accent) in the top of the window.
inline std::optional<QPoint> AccentButton(const QImage& picture) {
  int best = 60;
  std::optional<QPoint> centre;
  for (int y = 0; y < std::min(picture.height(), 120); ++y) {
    int start = 0;
    for (int x = 1; x <= picture.width(); ++x) {
      if (x < picture.width() && picture.pixel(x, y) == picture.pixel(start, y)) continue;
      const QColor colour = picture.pixelColor(start, y);
      if (x - start > best && colour.hsvSaturation() > 100) {
        best = x - start;
        centre = QPoint((start + x) / 2, y);
      }
      start = x;
    }
  }
  return centre;
}

template <class Fixture>
class UpdateNoticeTest : public Fixture {
 protected:
  // After the fixture's own end: velnor-updater's service stopped when it still runs.
  void TearDown() override {
    Fixture::TearDown();
    if (updater_.Process().Running()) {
      updatertest::Send(updatertest::Message(R"({"type":"stop_service"})"));
      updater_.Wait();
    }
  }

  QImage Window() const {
    const std::string picture = this->ShootMainWindow();
    return picture.empty() ? QImage() : QImage(QString::fromStdString(picture));
  }

  // Closed, the window goes to the tray.
  void CloseMainWindow() {
    using namespace std::chrono_literals;
    const std::string main = this->MainWindowId();
    ASSERT_FALSE(main.empty());
    ASSERT_EQ(this->display_.Status("wmctrl -i -c " + main), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return this->MainWindowId().empty(); }, 30s, 100ms));
  }

  // Downloaded and checked in the background, and recorded by velnor-updater.
  void WaitForRecordedInstaller() {
    using namespace std::chrono_literals;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          return updatertest::ReadUpdaterKey(updater_.Places())["PendingUpdate"].asUInt() == 1u;
        },
        60s, 200ms))
        << "velnor-updater recorded no installer";
  }

  // The notice's card once it is on the screen (a tray's icon is a window of velnor-gui too):
  // its place and its window.
  void WaitForNotice(std::pair<QRect, std::string>* notice) {
    using namespace std::chrono_literals;
    std::vector<std::pair<QRect, std::string>> notices;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return !(notices = this->GuiWindowsOfSize(QSize(356, 171))).empty(); }, 30s, 100ms))
        << "no notice on screen";
    *notice = notices.front();
  }

  // A click on the notice opens the update page (saved as the screenshot `name`); then Update,
  // and Continue (the confirmation's default button).
  void UpdateFromNotice(const std::string& notice, const std::string& name) {
    using namespace std::chrono_literals;
    // Inside the card's rounded surface, 28 px within the window: without a compositor the
    // window is cut to it, and the margin around takes no clicks.
    ASSERT_TRUE(this->Xdo("mousemove --window " + notice + " 60 60 click 1"));
    ASSERT_TRUE(this->WaitForLog("Application: Showing update widget from notification"));
    ASSERT_TRUE(this->WaitForLog("UpdateWidget: release 3.8.0 against 3.7.2, verdict 1"));
    std::optional<QPoint> update;
    QImage page;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return !(page = Window()).isNull() && (update = AccentButton(page)).has_value(); },
        30s, 200ms))
        << "no Update button on the update page";
    testsupport::SaveScreenshot(page, name);
    const std::string id = this->MainWindowId();
    ASSERT_TRUE(this->Xdo("mousemove --window " + id + " " + std::to_string(update->x()) + " " +
                          std::to_string(update->y()) + " click 1"));
    ASSERT_TRUE(this->Xdo("sleep 1 key Return"));
  }

  updatertest::Updater updater_;
};

}  // namespace updatetest
