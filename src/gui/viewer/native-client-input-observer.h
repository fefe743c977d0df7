#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <json/value.h>

#include "common/foundation/json-meta-type.h"

// The viewer's keyboard observer: while the viewer window or one of the attached screen-share
// windows is in front, it captures the local keyboard and turns each key into key-down, key-up
// and key-press signals for the remote side, with a document of the modifier state. The
// platform half (Run and the window routing) lives in the derived class; this one owns the worker
// thread, the flags and the list of input sources.
class NativeClientInputObserver : public QObject {
  Q_OBJECT

 public:
  // The platform's observer for `main_window` (the viewer window whose foreground state enables
  // capture), stopped.
  static std::unique_ptr<NativeClientInputObserver> Create(QWidget* main_window);

  explicit NativeClientInputObserver(QWidget* main_window);
  ~NativeClientInputObserver() override;

  // GUI thread. False when already running.
  bool Start();
  // Any thread but the worker's (it joins it). False when already stopped.
  bool Stop();

  void AddInputSource(QWidget* widget);
  void RemoveInputSource(QWidget* widget);
  void SetInputSourceActive(QWidget* widget, bool active);
  // Hook thread: whether a registered source has this native window.
  bool IsInputSourceWindow(uint64_t window) const;

  void SetModifierKeysEnabled(bool enabled);
  void SetHostOs(const std::string& host_os);

  // The window's key events are routed to the observer (kept from the toolkit) while it is
  // active.
  virtual void AttachWindow(QWidget* widget);
  virtual void DetachWindow(QWidget* widget);

 signals:
  void ModifiersJsonSignal(const Json::Value& modifiers_json);
  void KeyDownSignal(int key, bool special_key = false,
                     const Json::Value& modifiers_json = Json::Value());
  void KeyUpSignal(int key, bool special_key = false,
                   const Json::Value& modifiers_json = Json::Value());
  void KeyPressSignal(int key, const Json::Value& modifiers_json = Json::Value());
  void MouseMovedSignal(int x, int y);

 protected:
  virtual void RequestStop();
  virtual void Run() = 0;
  virtual void OnInputSourceAdded(QWidget* widget);
  virtual void OnInputSourceRemoved(QWidget* widget);
  // The sources, the modifier-key flag or a popup changed what the capture may do.
  virtual void OnCaptureConditionsChanged();

  struct InputSource {
    QPointer<QWidget> widget;
    uint64_t window = 0;
    bool active = false;
  };
  // The native window of the widget's top-level window; GUI thread.
  static uint64_t NativeWindowOf(QWidget* widget);

  bool IsStopped() const { return stopped_.load(); }
  bool ModifierKeysEnabled() const { return modifierKeysEnabled_.load(); }
  QWidget* MainWindow() const { return mainWindow_; }
  // The main window's native window, as Start found it.
  uint64_t MainWindowHandle() const { return mainWindowHandle_.load(); }

 private:
  std::thread worker_;
  std::atomic<bool> stopped_{true};
  QPointer<QWidget> mainWindow_;
  std::atomic<uint64_t> mainWindowHandle_{0};
  std::string hostOs_;
  std::mutex hostOsMutex_;
  std::atomic<bool> modifierKeysEnabled_{false};

 protected:
  // The keys whose key-down was left to the local system: their key-up is left local too.
  std::vector<uint16_t> leftLocalKeys_;
  mutable std::mutex sourcesMutex_;
  std::vector<InputSource> inputSources_;
};
