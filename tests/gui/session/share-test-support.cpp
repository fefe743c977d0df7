/*
 * Fixture and free helpers for GUI tests that drive sharing widgets with real pointer input. SetUp
 * scripts the service pipe and only then serves it; a test then calls StartDisplay itself, before
 * it builds widgets or clicks. While it runs, the pipe handler adds a frame segment to cores_ for
 * each extra share announced, under mutex_. The free functions build input documents, act inside a
 * menu's modal run and turn recorded signals into comparable text.
 */
#include "share-test-support.h"

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "support/test-env.h"

namespace sharetest {

// The three positions are written as given, with no check against the two screens or the window
// count, so a test can pass one that matches nothing.
Json::Value Information(const std::string& mode, int screen, int area, int window, bool follow,
                        int windows) {
  Json::Value data(Json::objectValue);
  data["grab_info"]["grab_mode"] = mode;
  data["grab_info"]["grab_type"] = "Default";
  data["grab_info"]["source_available"] = true;
  data["grab_info"]["follow_mouse"] = follow;
  data["desktop_geometry"]["screens"] = TwoScreens();
  data["desktop_geometry"]["shared_screen_index"] = screen;
  data["desktop_geometry"]["shared_screen_area_index"] = area;
  // Typed as an array from the start, so that zero windows gives an empty list and not null.
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < windows; ++i) {
    Json::Value entry(Json::objectValue);
    entry["handle"] = Json::Int64(101 + i);
    entry["title"]["short_title"] = "Window " + std::to_string(i + 1);
    entry["title"]["type"] = "window";
    entry["icon"] = testsupport::PngBase64(32, 32, Qt::red);
    list.append(entry);
  }
  data["windows_list"]["windows"] = list;
  data["windows_list"]["shared_window_index"] = window;
  return data;
}

void ShareTest::SetUp() {
  // A skip leaves SetUp here, yet TearDown still runs: displayStarted_ is then false and the pipe
  // was never served.
  if (const std::string why = testsupport::OwnDisplayRefusal(); !why.empty()) GTEST_SKIP() << why;
  service_.OnMessage([this](const Json::Value& message) {
    if (testsupport::TypeOf(message) != "prepare_extra_screen") return;
    const std::string id = message["data"]["share_id"].asString();
    auto core = std::make_unique<capturetest::CoreStandIn>(kGrabSegmentPrefix + id);
    ASSERT_TRUE(core->CreateSegment());
    std::lock_guard<std::mutex> lock(mutex_);
    cores_[id] = std::move(core);
  });
  service_.SetDefaultReply(testsupport::PipeReply::Json(testsupport::StatusReply("ok")));
  service_.SetReply("update_config_file", testsupport::StatusReply("ok"));
  service_.Serve();
}

void ShareTest::StartDisplay(const Setup& setup) {
  ASSERT_TRUE(display_.Start({.monitors = {kLeftMonitor, kRightMonitor},
                              .windowManager = setup.windowManager,
                              .compositor = setup.compositor,
                              .exportDisplay = true}));
  // The application comes after the display, because Qt connects to its display when the
  // application object is constructed.
  testsupport::App();
  displayStarted_ = true;
}

void ShareTest::TearDown() {
  if (displayStarted_) ExtraScreenGrabs::Instance()->StopAll();
  service_.Stop();
}

bool ShareTest::Xdo(const std::string& arguments) {
  return display_.Status("xdotool " + arguments + " >/dev/null 2>&1") == 0;
}

bool ShareTest::MoveTo(const QPoint& global) {
  return Xdo("mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()));
}

bool ShareTest::ClickAt(const QPoint& global, bool control) {
  if (!MoveTo(global)) return false;
  // The condition never holds, so this handles events for the full 100 ms and widgets see the
  // pointer arrive before the press.
  testsupport::ProcessEventsUntil([] { return false; }, 100ms);
  if (control) return Xdo("keydown ctrl click 1 keyup ctrl");
  return Xdo("click 1");
}

void ShareTest::SetCallState(PresenceState::InCallState state) {
  PresenceState* presence = PresenceState::Instance();
  // A state other than Host clears the session id, and one other than NativeClient clears the join
  // flag, so no earlier state lingers.
  presence->SetSessionId(state == PresenceState::Host ? QStringLiteral("session-1") : QString());
  presence->SetJoinUser(state == PresenceState::NativeClient, false, false, false, false);
}

void ShareTest::SetConfig(const char* section, const char* key, const Json::Value& value) {
  Json::Value record;
  record["configuration_type"] = section;
  record["configuration_key"] = key;
  record["configuration_value"] = value;
  ConfigManager::Instance()->ApplySetting(record);
}

bool WithMenuOpen(QWidget* menu, const std::function<void()>& open,
                  const std::function<void()>& whileOpen) {
  bool shown = false;
  // Queued before open() blocks, this fires inside the menu's own event loop. It uses this
  // function's locals by reference, so open() must run that loop before it returns.
  QTimer::singleShot(0, [&] {
    shown = testsupport::ProcessEventsUntil([&] { return testsupport::Exposed(menu); });
    if (shown) whileOpen();
    // Closing ends the modal run, also when the menu was never exposed; whileOpen may have closed
    // it already.
    if (menu->isVisible()) menu->close();
  });
  open();
  return shown;
}

QStringList Lines(const testsupport::SignalRecorder& recorder) {
  QStringList lines;
  for (const testsupport::RecordedSignal& signal : recorder.Signals()) {
    // QMenu's own signals say nothing of the share menu.
    if (signal.name.startsWith("aboutTo")) continue;
    QStringList arguments;
    for (const QVariant& argument : signal.arguments) {
      if (argument.typeId() == QMetaType::QRect) {
        const QRect r = argument.toRect();
        arguments << QStringLiteral("QRect(%1,%2 %3x%4)")
                         .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
      } else {
        arguments << testsupport::Describe(argument);
      }
    }
    QString name = signal.name;
    // Six is the length of "Signal": "pickedSignal" with one rectangle reads "picked(QRect(10,20
    // 300x200))".
    if (name.endsWith("Signal")) name.chop(6);
    lines << name + "(" + arguments.join(",") + ")";
  }
  return lines;
}

// The bound is inclusive and alpha is ignored: with tolerance 24, red 255 matches 231 but not 230.
bool Near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance &&
         std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace sharetest
