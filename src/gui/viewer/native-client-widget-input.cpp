// The remote screen view's input half: the local mouse over the picture and the keys the
// keyboard observer captures become the viewer's session commands.

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QWheelEvent>

#include "common/foundation/log-message.h"
#include "common/session/session-command.h"
#include "gui/viewer/native-client-input-observer.h"
#include "gui/viewer/mouse-button-code.h"
#include "gui/viewer/native-client-widget.h"

namespace {

// Holds a position to the range 0 to 1, so that rounding at the picture's edge can't send a
// fraction outside it.
float Clamped(float value) { return std::clamp(value, 0.0f, 1.0f); }

// The description of a key that the frame callback judges. The session commands don't use it: they
// get the plain values.
Json::Value KeyEvent(const char* type, int key, bool special, const Json::Value& modifiers) {
  Json::Value event(Json::objectValue);
  event["type"] = type;
  event["key"] = key;
  event["special_key"] = special;
  event["modifiers_json"] = modifiers;
  return event;
}

}  // namespace

void NativeClientWidget::SetFrameCallback(FrameCallback callback) {
  frameCallback_ = std::move(callback);
}

void NativeClientWidget::SetSteeredRemotely(bool steered) { steeredRemotely_ = steered; }

// Without a callback no key is held back. With one, a true result ends the key's handling, so no
// session command follows.
bool NativeClientWidget::Intercepted(const Json::Value& keyEvent) const {
  return frameCallback_ && frameCallback_(keyEvent);
}

// Runs ahead of the widget's own handlers. True means the event is used up, which includes mouse
// events over the black bars; other event kinds return false and take their normal course.
bool NativeClientWidget::FilterMouse(QEvent* event) {
  const QEvent::Type type = event->type();
  QPointF position;
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
      type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove) {
    position = static_cast<QMouseEvent*>(event)->position();
  } else if (type == QEvent::Wheel) {
    position = static_cast<QWheelEvent*>(event)->position();
  } else {
    return false;
  }
  const QRect picture = pictureRect_;
  const int x = static_cast<int>(std::lround(position.x()));
  const int y = static_cast<int>(std::lround(position.y()));
  // The right and bottom edges are exclusive: with left 100 and width 800, x from 100 to 899 is
  // inside and 900 is not. Refusing an empty picture here also keeps the divisions below from
  // dividing by zero.
  const bool inside = picture.width() > 0 && picture.height() > 0 && x >= picture.left() &&
                      x < picture.left() + picture.width() && y >= picture.top() &&
                      y < picture.top() + picture.height();
  if (!inside) {
    if (type == QEvent::MouseButtonRelease) {
      pressedButtons_.erase(MouseButtonCode(static_cast<QMouseEvent*>(event)->button()));
    }
    return true;
  }
  if (steeredRemotely_ && type != QEvent::MouseButtonRelease) return true;

  // Positions go out as fractions of the picture, independent of the view's scale: x = 500 in a
  // picture 800 wide starting at 100 gives 0.5.
  const float nx = Clamped(static_cast<float>(x - picture.left()) / picture.width());
  const float ny = Clamped(static_cast<float>(y - picture.top()) / picture.height());
  switch (type) {
    case QEvent::MouseMove:
      OnMouseMoved(x, y);
      return true;
    // Qt reports the second press of a double click as MouseButtonDblClick in place of a press, so
    // it has to send a button-down as well.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const int button = MouseButtonCode(static_cast<QMouseEvent*>(event)->button());
      if (button == 0) return true;
      pressedButtons_.insert(button);
      if (commands_) commands_->MouseDown(button, nx, ny, modifiers_);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      const int button = MouseButtonCode(static_cast<QMouseEvent*>(event)->button());
      if (button == 0) return true;
      const bool wasPressed = pressedButtons_.erase(button) > 0;
      // The release of a press sent before the steering began still goes out.
      if (!wasPressed && steeredRemotely_) return true;
      if (commands_) commands_->MouseUp(button, nx, ny, modifiers_);
      return true;
    }
    case QEvent::Wheel: {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      // pixelDelta is null when the device reports no pixel distance. The angle is sent then, in
      // eighths of a degree: 120 for a common wheel notch of 15 degrees.
      const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() : wheel->pixelDelta();
      // Starts from the unrounded position and cuts to a whole pixel: 350.7 with left 100 and
      // width 800 gives 250 / 800 = 0.3125.
      const float wx =
          Clamped(std::trunc(static_cast<float>(position.x() - picture.left())) / picture.width());
      const float wy =
          Clamped(std::trunc(static_cast<float>(position.y() - picture.top())) / picture.height());
      if (commands_) commands_->MouseWheel(delta.x(), delta.y(), wx, wy, modifiers_);
      return true;
    }
    default:
      return false;
  }
}

// Reached from FilterMouse and directly from the observer's signal, so the steering and bounds
// checks are made here too. The first move of a burst goes out at once, later ones at most once
// per throttle interval, and the timer delivers the last one held back.
void NativeClientWidget::OnMouseMoved(int x, int y) {
  const QRect picture = pictureRect_;
  if (steeredRemotely_ || picture.width() <= 0 || picture.height() <= 0 || x < picture.left() ||
      x >= picture.left() + picture.width() || y < picture.top() ||
      y >= picture.top() + picture.height()) {
    return;
  }
  const float nx = Clamped(static_cast<float>(x - picture.left()) / picture.width());
  const float ny = Clamped(static_cast<float>(y - picture.top()) / picture.height());
  // Hiding the view pauses the stopwatch, so the first move after it is sent without waiting.
  if (stopwatch_.Paused()) {
    stopwatch_.Resume();
  } else if (stopwatch_.ElapsedSeconds() >= kMouseMoveThrottleMs / 1000.0f) {
    stopwatch_.Restart();
  } else {
    // Held back: the latest position follows when the burst pauses.
    throttleTimer_.Stop();
    SessionCommandEncoder* commands = commands_;
    const std::atomic<bool>* steered = &steeredRemotely_;
    // The position is captured by value, but the steering flag is read again when the timer fires:
    // steering that began during the wait cancels the move.
    throttleTimer_.SetCallback([commands, steered, nx, ny] {
      if (commands && !*steered) commands->MouseMove(nx, ny);
    });
    throttleTimer_.Start();
    return;
  }
  // Drops an older held-back position, which would otherwise arrive after this newer one and pull
  // the remote pointer back.
  throttleTimer_.Stop();
  if (commands_) commands_->MouseMove(nx, ny);
}

void NativeClientWidget::OnModifiersJson(const Json::Value& modifiers_json) {
  // Mouse events bring no modifier document of their own, so the mouse commands send this latest
  // one.
  modifiers_ = modifiers_json;
}

void NativeClientWidget::OnKeyDown(int key, bool special_key, const Json::Value& modifiers_json) {
  // Stored even while steered remotely, so mouse commands sent once the steering ends have the
  // current modifiers.
  modifiers_ = modifiers_json;
  if (steeredRemotely_) return;
  if (Intercepted(KeyEvent("keydown", key, special_key, modifiers_json))) return;
  // Packs code and flag into one number: key 65 is stored as 130, or 131 when special, so the two
  // don't cancel each other. An intercepted key-down returns before this and is not recorded.
  pressedKeys_.insert(key * 2 + (special_key ? 1 : 0));
  if (commands_) commands_->KeyDown(key, special_key, modifiers_json);
}

void NativeClientWidget::OnKeyUp(int key, bool special_key, const Json::Value& modifiers_json) {
  modifiers_ = modifiers_json;
  if (Intercepted(KeyEvent("keyup", key, special_key, modifiers_json))) return;
  // A key whose down was sent gets its up even after the steering began.
  const bool wasDown = pressedKeys_.erase(key * 2 + (special_key ? 1 : 0)) > 0;
  // Without steering, an up is sent even when no down was recorded.
  if ((wasDown || !steeredRemotely_) && commands_) commands_->KeyUp(key, special_key, modifiers_json);
}

// Leaves pressedKeys_ alone, since a key press has no matching release.
void NativeClientWidget::OnKeyPress(int key, const Json::Value& modifiers_json) {
  modifiers_ = modifiers_json;
  if (steeredRemotely_) return;
  Json::Value event(Json::objectValue);
  event["type"] = "keypress";
  event["char"] = key;
  event["modifiers_json"] = modifiers_json;
  if (Intercepted(event)) return;
  if (commands_) commands_->KeyPress(key, modifiers_json);
}

void NativeClientWidget::InputShown() {
  shown_ = true;
  StartInputObserver();
}

// Stops the timer first, so no held-back move goes out from a hidden view. shown_ must be false
// before the idle check, which reads it.
void NativeClientWidget::InputHidden() {
  VLOG(kLogVerbose) << "NativeClientWidget: hide event";
  throttleTimer_.Stop();
  stopwatch_.Pause();
  shown_ = false;
  StopInputObserverIfIdle();
}

void NativeClientWidget::SetMainWindow(QWidget* window) {
  VLOG(kLogVerbose) << "NativeClientWidget: affect main window to input observer";
  observer_->AttachWindow(window);
}

void NativeClientWidget::UnsetMainWindow(QWidget* window) {
  VLOG(kLogVerbose) << "NativeClientWidget: unset main window";
  observer_->DetachWindow(window);
}

// The count keeps the observer running while the view itself is hidden, so each attach needs
// exactly one detach.
void NativeClientWidget::AttachInputSource(QWidget* source) {
  ++inputSourceCount_;
  observer_->AddInputSource(source);
  StartInputObserver();
}

void NativeClientWidget::DetachInputSource(QWidget* source) {
  observer_->RemoveInputSource(source);
  --inputSourceCount_;
  StopInputObserverIfIdle();
}

void NativeClientWidget::SetInputSourceActive(QWidget* source, bool active) {
  observer_->SetInputSourceActive(source, active);
}

// Showing the view and attaching a source both come here. Start does nothing but return false when
// already running.
void NativeClientWidget::StartInputObserver() { observer_->Start(); }

// Stop joins the observer's worker thread, so this must not be reached from that thread.
void NativeClientWidget::StopInputObserverIfIdle() {
  if (!shown_ && inputSourceCount_ <= 0) observer_->Stop();
}
