#pragma once

#include <memory>

#include <QAction>
#include <QApplication>
#include <QRect>
#include <QSystemTrayIcon>

#include "gui/account/profile-manager.h"
#include "gui/app/application-ipc-server.h"
#include "gui/app/core-watcher.h"
#include "gui/shell/ui-input-controller.h"
#include "gui/shell/ui-output-controller.h"
#include "gui/main-window/application.h"
#include "gui/capture/grab-manager.h"
#include "gui/capture/grabber-owner.h"
#include "gui/capture/local-mouse-shape-observer-linux.h"
#include "gui/capture/sharing-model.h"
#include "gui/toolkit/menu.h"
#include "gui/input/input-handler-linux.h"
#include "gui/input/input-message-ipc-server.h"
#include "gui/overlays/mouse-widget-manager.h"
#include "gui/overlays/private-window-markers.h"
#include "gui/overlays/spotlight-widget-manager.h"

class ClientApplication;
class ClipboardManagerLinux;
class LocalUserInputObserverLinux;
class ShortcutsManager;

// The application object of velnor-gui in its interface role. It owns every top-level object of
// the interface, wires them together in Init and stops them in a fixed order in Release. Runs on
// the main thread.
class TrayApplication : public QApplication, public GrabberOwner, public InputHandlerOwner {
  Q_OBJECT

 public:
  TrayApplication(int& argc, char** argv);

  UiInputController& InputController() { return inputController_; }
  ~TrayApplication() override;

  // The start-up sequence. overlay_enabled is the launcher's "--overlay" choice, first_boot
  // whether "--first-boot" was given. False at the first failure; what started keeps running
  // until Release.
  bool Init(bool overlay_enabled, bool first_boot);
  // The launcher's log-on start, for the main window's first display; before Init.
  void SetStartedAtLogOn(bool started_at_log_on) { startedAtLogOn_ = started_at_log_on; }
  // The shutdown sequence: ends every thread before the destructor frees what they use.
  void Release();

  // InputHandlerOwner: the replay keeps participants off the tray icon.
  QRect TrayIconGeometry() const override;
  bool IsTrayIconVisible() const override;

  // Power and session-end notices for the core; nothing in the program calls them yet.
  void ComputerWillSleep();
  void ComputerDidWake();
  void SystemQuitRequested();

  // GrabberOwner: the main share's grabber reaches the main thread through this object; the two
  // relays re-emit as the signals below.
  QObject* OwnerContext() override { return this; }
  void RelayShowMiceOnGrabberModeChanged(bool cond) override;
  void RelayVideoSourceNotAvailable(bool not_available) override;

 signals:
  // Relays of the main share's grabber to the input controller.
  void ShowMiceOnGrabberModeChangedSignal(bool cond);
  void VideoSourceNotAvailableSignal(bool not_available);

 public slots:
  // The core's "quit" message.
  void AboutToQuit(bool to_restart);
  // The output controller's quit request: the core is told when it runs as a service.
  void CloseApplication();
  // The output controller's request to stop the core's service; the loop ends later, with it.
  void CloseService();
  // Reached by the main share's grabber, queued on the main thread (GrabberOwner).
  void ShowFallbackToShareNothingModeNotification() override;
  void ShowScreenCaptureLostNotification(int width, int height) override;
  void UpdateInputHandlerMetrics(DesktopGeometry desktop_geometry,
                                 SharableResourceDescription resource_description) override;

 private slots:
  void ShowApplication();
  void TrayIconActivated(QSystemTrayIcon::ActivationReason activation_reason);
  // Runs once the account thread has started: the core's status snapshot is applied, now that
  // every receiver is connected.
  void ProfileManagerIsStart();
  // Ends the event loop with code 0; safe from any thread.
  void Terminate();
  // The core has gone: a user in a session is told why everything went away, then we quit.
  void CoreEnded();

 private:
  // Init's last steps, once the settings are replayed; each returns false (logged) on a failure
  // that stops the start. First the input handler, then the input pipe server and its pipe.
  bool StartInputServices(bool systemLevel);
  // Asks the core how the grabber was left, then starts the grabber, the observers, the
  // clipboard and the account thread.
  bool StartGrabberAndWorkers(bool systemLevel);
  // Initialises the main share's grabber from the core's "grab_info" and starts its pipe.
  bool StartGrabber(const Json::Value& grabInfo, bool systemLevel);
  // Sends one notice to the core and waits for its reply, whose content is not looked at.
  static void NotifyCore(const char* type, const char* failedWhile);

  // Freed after the members below and before the QApplication base: on X11 the icon's own
  // window must go while the platform still exists.
  std::unique_ptr<QSystemTrayIcon> trayIcon_;
  // The main window; freed first in the destructor, before the objects it talks to.
  std::unique_ptr<Application> application_;
  // The viewer controller, freed right after the main window.
  std::unique_ptr<ClientApplication> viewer_;

  // Members in construction order; destroyed in the reverse order:
  GrabManager grabManager_;  // 1: the main share's grabber and the grabber pipe server
  ApplicationIPCServer appServer_;  // 2
  InputMessageIPCServer inputServer_;  // 3: the input pipe server
  UiInputController inputController_;  // 4: the core link's receiving controller
  UiOutputController outputController_;  // 5
  ProfileManager profileManager_;        // 6: the account worker thread
  SharedResourceManager sharedResourceManager_;  // 7: the sharing model
  MouseWidgetManager mouseWidgetManager_;          // 8: the participants' pointers
  SpotlightWidgetManager spotlightWidgetManager_;  // 9: the click ripples
  PrivateWindowMarkers privateWindowMarkers_;      // 10
  CoreProcess coreWatcher_;  // 11

  // Child of this object, made by the constructor; released and deleted by the destructor.
  ClipboardManagerLinux* clipboardManager_ = nullptr;

  QAction* openAction_ = nullptr;
  QAction* quitAction_ = nullptr;
  Menu* trayMenu_ = nullptr;  // no parent: lives until the process ends
  // Made by Init, stopped and freed by Release.
  std::unique_ptr<InputHandlerLinux> inputHandler_;
  std::unique_ptr<LocalMouseShapeObserverLinux> mouseShapeObserver_;
  // Process-wide instances, taken by Init; the observer is deleted by Release.
  LocalUserInputObserverLinux* localInputObserver_ = nullptr;
  ShortcutsManager* shortcutsManager_ = nullptr;
  bool startedAtLogOn_ = false;
  bool coreEndNoticed_ = false;
};
