#pragma once

// Helpers of the link statistics tests: samples fed to the link store and a window's picture as
// the X server shows it; the widget kit's helpers under this namespace.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "gui/app/link-metrics-store.h"
#include "support/json.h"
#include "support/process-events.h"
#include "toolkit-test-support.h"

namespace statstest {

using toolkittest::App;
using toolkittest::OwnDisplayTest;
using toolkittest::SaveScreenshot;
using toolkittest::WaitExposed;

// One "link_metrics" element per sample for the link side/token, in order.
inline void Feed(const char* side, const char* token, const std::vector<std::string>& samples) {
  Json::Value links(Json::arrayValue);
  for (const std::string& sample : samples) {
    Json::Value element(Json::objectValue);
    element["side"] = side;
    element["session_token"] = token;
    element["sample"] = testsupport::Parse(sample);
    links.append(element);
  }
  LinkMetricsStore::Instance()->Add(links);
}

inline void ClearStore() {
  LinkMetricsStore::Instance()->ClearSide("guest");
  LinkMetricsStore::Instance()->ClearSide("host");
}

// The window with its frame as the X server shows it. The whole screen is grabbed and cut: an
// area reaching past the screen's edge (a frame placed partly off it) makes the X server refuse
// the grab, where a cut fills the missing part instead.
// Qt works the frame out from the window manager's parent window once; read while the manager is
// still reparenting on a loaded machine, it can stay wrong (a 1x1 frame around a whole dialog):
// then the window without its frame.
inline QRect ShotArea(QWidget* window) {
  const QRect frame = window->frameGeometry();
  return frame.contains(window->geometry()) ? frame : window->geometry();
}
inline QImage ScreenShotOf(QWidget* window) {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(ShotArea(window));
}

}  // namespace statstest
