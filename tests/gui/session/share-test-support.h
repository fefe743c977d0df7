#pragma once

// Helpers of the share menu, share button and area selector tests: two monitors of a private
// display (1920 x 1080 at 0, 1280 x 1024 at 1920), the core's Service pipe in the test (extra
// shares get their frame segments as velnor-core makes them, configuration saves are recorded),
// the sharing information documents, and real clicks.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include <ostream>

#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/toolkit/color-manager.h"
#include "support/capture-test-support.h"
#include "support/json.h"
#include "support/process-events.h"
#include "support/recording-pipe.h"
#include "support/signal-recorder.h"
#include "support/widget-app.h"
#include "support/qt-printers.h"

// Readable texts in test failures.
inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << "{";
  for (const QString& text : list) *out << "\n  \"" << text.toStdString() << '"';
  *out << " }";
}
inline void PrintTo(const QPoint& point, std::ostream* out) {
  *out << "(" << point.x() << ", " << point.y() << ")";
}
inline void PrintTo(const QRect& rect, std::ostream* out) {
  *out << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << "x" << rect.height();
}

namespace sharetest {

using namespace std::chrono_literals;

inline const QRect kLeftMonitor(0, 0, 1920, 1080);
inline const QRect kRightMonitor(1920, 0, 1280, 1024);

// Two screens as the sharing model describes them.
inline Json::Value TwoScreens() {
  return testsupport::Parse(R"([
    {"index":0,"left":0,"top":0,"width":1920,"height":1080,
     "title":{"short_title":"Screen 1","index_screen":0,"type":"screen"}},
    {"index":1,"left":1920,"top":0,"width":1280,"height":1024,
     "title":{"short_title":"Screen 2","index_screen":1,"type":"screen"}}])");
}

// A sharing information document: `mode` with the given shared positions, the two screens and
// `windows` (handles 101, 102, ... titled "Window 1", ...; the icons are red 32 px PNGs).
Json::Value Information(const std::string& mode, int screen, int area, int window,
                        bool follow = false, int windows = 3);

class ShareTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  struct Setup {
    bool compositor = false;
    bool windowManager = true;
  };
  // Starts the display; SetUp calls it with the defaults unless a test asks first.
  void StartDisplay(const Setup& setup);

  // xdotool on the test's display; true when it succeeded.
  bool Xdo(const std::string& arguments);
  // Moves the pointer to the global point and clicks, with Control held when asked.
  bool ClickAt(const QPoint& global, bool control = false);
  bool ClickOn(const QWidget* widget, bool control = false) {
    return ClickAt(widget->mapToGlobal(widget->rect().center()), control);
  }
  bool MoveTo(const QPoint& global);
  // The process-wide in-call state as the core link would set it.
  static void SetCallState(PresenceState::InCallState state);
  // One configuration value in the mirror, as the core's change record brings it.
  void SetConfig(const char* section, const char* key, const Json::Value& value);

  testsupport::PrivateDisplay display_;
  testsupport::RecordingPipe service_{kServicePipe};
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<capturetest::CoreStandIn>> cores_;
  bool displayStarted_ = false;
};

inline void ResetScheme(int scheme) {
  ColorManager* colors = ColorManager::Instance();
  if (colors->Scheme() != scheme) colors->SetScheme(scheme);
}

// Runs `open`, which returns only once the menu has closed (its modal run), and `whileOpen`
// inside that run as soon as the menu shows; false when it never showed.
bool WithMenuOpen(QWidget* menu, const std::function<void()>& open,
                  const std::function<void()>& whileOpen);

// Lists compared as text, so failures read.
inline std::string Joined(const QStringList& list) { return list.join("\n").toStdString(); }

// The recorder's lines, with rectangles written "QRect(x,y wxh)" and QMenu's show and hide
// notices left out.
QStringList Lines(const testsupport::SignalRecorder& recorder);

// Near in each channel, for antialiased pictures.
bool Near(const QColor& a, const QColor& b, int tolerance = 24);

}  // namespace sharetest
