#include "gui/shell/tray-application.h"

#include <cstdlib>
#include <string>

#include <QFont>
#include <QIcon>
#include <QMetaObject>

#include <json/value.h>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-checked.h"
#include "common/foundation/json-meta-type.h"
#include "common/foundation/log-forwarder.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/media/video/fake-capture-module.h"
#include "common/media/video/frame-buffer-meta-type.h"
#include "gui/app/config-manager.h"
#include "gui/app/desktop-notice.h"
#include "gui/app/input-desktop-observer.h"
#include "gui/app/presence-state.h"
#include "gui/capture/extra-screen-grabs.h"
#include "gui/clipboard/clipboard-manager-linux.h"
#include "gui/input/local-user-input-observer-linux.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/input/virtual-keys.h"
#include "gui/main/status-profile-widget.h"
#include "gui/overlays/shared-area-border-linux.h"
#include "gui/shell/hold-music-environment.h"
#include "gui/toolkit/avatar-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/interface-style.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/notification-manager.h"
#include "gui/toolkit/shortcut-editor.h"
#include "gui/toolkit/translation-manager.h"
#include "gui/toolkit/utils.h"
#include "gui/viewer-app/client-application.h"

namespace {

bool LaunchAsService() {
  return ConfigManager::Instance()->BoolSetting("misc", "launch_as_service");
}

// Tests only: VELNOR_FAKE_CAMERAS=N (1 to 8) lists N fake cameras "fake-camera-<i>" instead of
// the system's, so the camera page has something to show on a machine without one.
void InstallFakeCameras() {
  const char* value = std::getenv("VELNOR_FAKE_CAMERAS");
  if (!value) return;
  const std::string text(value);
  if (text.size() != 1 || text[0] < '1' || text[0] > '8') {
    VLOG(kLogError) << "TrayApplication: VELNOR_FAKE_CAMERAS=" << text
                    << " refused, a count from 1 to 8 is expected";
    return;
  }
  FakeCameraSet set;
  for (int i = 1; i <= text[0] - '0'; ++i) {
    set.cameras["fake-camera-" + std::to_string(i)] = "Fake camera " + std::to_string(i);
  }
  CaptureModuleFactory::SetCurrent(MakeFakeCaptureModuleFactory(std::move(set)));
  VLOG(kLogInfo) << "TrayApplication: " << text << " fake camera(s) installed for tests";
}

}  // namespace

TrayApplication::TrayApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The pictures live in this static library: pull them into the program.
  Q_INIT_RESOURCE(velnor);
  VLOG(kLogVerbose) << "TrayApplication: create";
  InstallFakeCameras();
  // Queued signal arguments; the frame buffer (media) is registered with its subsystem.
  RegisterNativeFrameBufferMetaType();
  RegisterMouseCursorMetaType();
  RegisterJsonMetaType();
  setApplicationName("Velnor");
  TranslationManager::Instance()->Install();
  setStyle(NewInterfaceStyle());
  VLOG(kLogInfo) << "TrayApplication: device pixel ratio is " << devicePixelRatio();
  application_ = std::make_unique<Application>();

  openAction_ = new QAction(tr("Open Velnor"), this);
  QFont bold = openAction_->font();
  bold.setWeight(QFont::Bold);
  openAction_->setFont(bold);
  setFont(FontManager::RegularFont(11));
  clipboardManager_ = new ClipboardManagerLinux(this);
  Utils::Instance()->SetClipboardManager(clipboardManager_);
  // The one presence state, made here; its widget shows it and draws the pictures of what is
  // shared. Every reader below is handed the model.
  PresenceState* presence = PresenceState::Instance();
  StatusProfileWidget::Instance();
  clipboardManager_->SetPresence(presence);
  connect(presence, &PresenceState::OutInCallStatusChangedSignal, clipboardManager_,
          &ClipboardManager::InCallStatusChanged);
  connect(presence, &PresenceState::UsersListCountChangedSignal, clipboardManager_,
          &ClipboardManager::UsersListCountChanged);
  viewer_ = std::make_unique<ClientApplication>();
  connect(viewer_.get(), &ClientApplication::OutOpenEmojiPickerSignal, application_.get(),
          &Application::EmojiPickerTriggered);

  quitAction_ = new QAction(tr("Quit"), this);
  trayMenu_ = new Menu();
  trayMenu_->addAction(openAction_);
  trayMenu_->addAction(quitAction_);

  trayIcon_ = std::make_unique<QSystemTrayIcon>(this);
  trayIcon_->setContextMenu(trayMenu_);
  trayIcon_->setIcon(QIcon(":/icons/logo"));
  trayIcon_->setVisible(true);

  connect(openAction_, &QAction::triggered, this, &TrayApplication::ShowApplication);
  connect(quitAction_, &QAction::triggered, application_.get(), &Application::Quit);
  connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, &TrayApplication::TrayIconActivated);
}

TrayApplication::~TrayApplication() {
  VLOG(kLogVerbose) << "TrayApplication: destroy";
  application_.reset();
  viewer_.reset();
  clipboardManager_->Release();
  delete clipboardManager_;
  clipboardManager_ = nullptr;
  // The members go in reverse order (the core watcher first), then the tray icon, then the
  // QApplication base with the two actions.
}

bool TrayApplication::Init(bool overlay_enabled, bool first_boot) {
  const bool systemLevel = LaunchAsService();
  // Known before anything can ask the window to show itself.
  application_->SetStartedAtLogOn(startedAtLogOn_);
  appServer_.StartListening(systemLevel);
  // The sharing model's worker reads the hosted session's id and reports what is shared.
  PresenceState* presence = PresenceState::Instance();
  sharedResourceManager_.SetPresence(presence);
  sharedResourceManager_.SetExtraShares(ExtraScreenGrabs::Instance());
  ExtraScreenGrabs::Instance()->SetBorderFactory(&MakeExtraShareBorder);
  VLOG(kLogVerbose) << "TrayApplication: extra shares get their borders from the overlays";
  sharedResourceManager_.Start();
  sharedResourceManager_.SetGrabManager(&grabManager_);
  privateWindowMarkers_.SetGrabManager(&grabManager_);
  connect(&grabManager_, &GrabManager::GrabberModeChangedSignal, &privateWindowMarkers_,
          &PrivateWindowMarkers::GrabberModeChanged, Qt::QueuedConnection);
  VLOG(kLogVerbose) << "TrayApplication: private window markers follow the main share";
  connect(presence, &PresenceState::OutInCallStatusChangedSignal, &privateWindowMarkers_,
          &PrivateWindowMarkers::InCallStatusChanged);
  HoldMusicController* holdMusic = HoldMusicController::Instance();
  holdMusic->Init(std::make_unique<ShellHoldMusicEnvironment>(presence));
  connect(&appServer_, &ApplicationIPCServer::PeerConnectingSignal, holdMusic,
          &HoldMusicController::InPeerConnecting, Qt::QueuedConnection);
  profileManager_.Init(&appServer_, first_boot);
  connect(&profileManager_, &ProfileManager::ProfileManagerIsStartSignal, this,
          &TrayApplication::ProfileManagerIsStart);
  if (!coreWatcher_.Init()) return false;
  connect(&coreWatcher_, &CoreProcess::QuitSignal, this, &TrayApplication::CoreEnded);
  // Notifications are shown against the main window.
  NotificationManager::Instance()->Init(application_.get());
  mouseShapeObserver_ = std::make_unique<LocalMouseShapeObserverLinux>();
  // Its two signals reach the input controller, which its Connect wires.
  if (!mouseShapeObserver_->Init()) {
    VLOG(kLogError) << "Initialization error of mouse shape observer";
    return false;
  }
  inputHandler_ = std::make_unique<InputHandlerLinux>();
  localInputObserver_ = LocalUserInputObserverLinux::Instance();
  shortcutsManager_ = ShortcutsManager::Instance();
  // A call that starts or ends forgets the keys held so far (made here, where the presence
  // state is handed out).
  connect(presence, &PresenceState::OutInCallStatusChangedSignal, shortcutsManager_,
          &ShortcutsManager::InCallStatusChanged);
  // The shortcut recorder keeps only keys that the layout produces for the event's keysym and
  // keycode; the mapper speaks virtual keys, and the keycode picks the physical key.
  ShortcutPushButton::SetKeyLayoutCheck([](int qtKey, unsigned int keysym, unsigned int keycode) {
    return ShortcutsManager::Instance()->QtKeyToNative(qtKey, KeyEventVirtualKey(keysym, keycode),
                                                       static_cast<int>(keycode));
  });
  UiInputController::Parts parts;
  parts.mainWindow = application_.get();
  parts.viewer = viewer_.get();
  parts.appServer = &appServer_;
  parts.inputServer = &inputServer_;
  parts.inputHandler = inputHandler_.get();
  parts.mice = &mouseWidgetManager_;
  parts.spotlights = &spotlightWidgetManager_;
  parts.profileManager = &profileManager_;
  parts.localInput = localInputObserver_;
  parts.sharing = &sharedResourceManager_;
  parts.grabManager = &grabManager_;
  parts.desktopObserver = DesktopChangeObserver::Instance();
  parts.mouseShapeObserver = mouseShapeObserver_.get();
  parts.shortcuts = shortcutsManager_;
  parts.outputController = &outputController_;
  parts.overlayEnabled = overlay_enabled;
  inputController_.SetParts(parts);
  // The output controller's objects: the viewer controller joins the main window, the sharing
  // model and the account thread here once it exists.
  outputController_.SetMainWindow(application_.get());
  outputController_.SetProfileManager(&profileManager_);
  outputController_.SetSharedResourceManager(&sharedResourceManager_);
  outputController_.SetPresence(presence);
  outputController_.SetViewer(viewer_.get());
  application_->SetSharedResourceManager(&sharedResourceManager_);
  viewer_->SetSharedResourceManager(&sharedResourceManager_);
  inputController_.Connect();
  outputController_.ConnectAllSignals();
  // The mirror replays every setting as signals: after the controllers are connected, so that
  // each receives every setting once (the proxy, the shortcuts and the private applications
  // follow it by themselves).
  if (!ConfigManager::Instance()->ConnectSignals(&appServer_)) {
    VLOG(kLogError) << "Config manager: failed.";
    return false;
  }
  connect(&outputController_, &UiOutputController::QuitSignal, this,
          &TrayApplication::CloseService);
  connect(&outputController_, &UiOutputController::QuitApplicationSignal, this,
          &TrayApplication::CloseApplication);
  connect(&appServer_, &ApplicationIPCServer::QuitApplicationSignal, this,
          &TrayApplication::AboutToQuit);
  connect(this, &TrayApplication::ShowMiceOnGrabberModeChangedSignal, &inputController_,
          &UiInputController::ShowMiceOnGrabberModeChanged);
  connect(this, &TrayApplication::VideoSourceNotAvailableSignal, &inputController_,
          &UiInputController::VideoSourceNotAvailable);
  // The window shows itself once the core has said how it was left and the desktop is known.
  if (!application_->Init()) VLOG(kLogError) << "Initialization error of application";
  if (!viewer_->Initialize()) VLOG(kLogError) << "Initialization error of client application";
  if (!StartInputServices(systemLevel) || !StartGrabberAndWorkers(systemLevel)) return false;

  // An absent or unreadable setting counts as an unknown word: info.
  LogForwarder::Instance()->SetSeverity(
      ConfigManager::Instance()->TextSetting("logging", "severity"));
  // The pointer widgets' name labels as configured at start.
  mouseWidgetManager_.ShowNamesAsConfigured();
  return true;
}

void TrayApplication::Release() {
  VLOG(kLogInfo) << "TrayApplication: release";
  HoldMusicController::DeleteInstance();
  coreWatcher_.Stop();
  if (localInputObserver_) {
    localInputObserver_->Stop();
    LocalUserInputObserverLinux::DeleteInstance();
    localInputObserver_ = nullptr;
  }
  DesktopChangeObserver* desktopObserver = DesktopChangeObserver::Instance();
  desktopObserver->Stop();
  desktopObserver->Release();
  if (mouseShapeObserver_) {
    mouseShapeObserver_->Stop();
    mouseShapeObserver_->Release();
    mouseShapeObserver_.reset();
  }
  NotificationManager::DeleteInstance();
  AvatarManager::DeleteInstance();
  ExtraScreenGrabs::Instance()->StopAll();
  grabManager_.Stop();
  appServer_.Stop();
  DesktopChangeObserver::DeleteInstance();
  inputServer_.Stop();
  inputServer_.StopWorker();
  if (inputHandler_) {
    inputController_.ReleaseOverlays();
    inputHandler_->StopWorker();
    inputHandler_.reset();
  }
  profileManager_.Stop();
  grabManager_.ReleaseGrabber();
  sharedResourceManager_.StopWorker();
  LogForwarder::Instance()->Close();
}

QRect TrayApplication::TrayIconGeometry() const {
  return trayIcon_ ? trayIcon_->geometry() : QRect();
}

bool TrayApplication::IsTrayIconVisible() const {
  const bool visible = trayIcon_ && trayIcon_->isVisible();
  VLOG(kLogVerbose) << "TrayApplication: tray icon is visible " << (visible ? 1 : 0);
  return visible;
}

void TrayApplication::AboutToQuit(bool to_restart) {
  VLOG(kLogInfo) << "TrayApplication: quit and restart " << (to_restart ? 1 : 0);
  // A restarted interface must not resume a window share. The new restart information reaches
  // the core on this thread, before the loop ends.
  if (to_restart) grabManager_.LeaveWindowMode();
  Terminate();
}

void TrayApplication::CloseApplication() {
  VLOG(kLogInfo) << "TrayApplication: close application and quit";
  // The sends below block the main thread until the core answers: the loop ends right after.
  if (LaunchAsService()) {
    grabManager_.LeaveWindowMode();
    Json::Value request(Json::objectValue);
    request["type"] = "gui_system_close";
    Json::Value reply;
    if (SendPipeRequest(kServicePipe, request, &reply) != PipeRequestStatus::kOk) {
      VLOG(kLogError) << "TrayApplication: connection to " << kServicePipe
                      << " pipe failed while in close application";
    }
  }
  Terminate();
}

void TrayApplication::CloseService() {
  VLOG(kLogInfo) << "TrayApplication: close service";
  // Blocks the main thread until the core answers; nothing else is waiting for it.
  Json::Value request(Json::objectValue);
  request["type"] = "stop_service";
  request["need_reply"] = true;
  Json::Value reply;
  if (SendPipeRequest(kServicePipe, request, &reply) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "TrayApplication: connection to " << kServicePipe
                    << " pipe failed while in close service";
  }
}

bool TrayApplication::StartInputServices(bool systemLevel) {
  if (!inputHandler_->Init(this)) {
    VLOG(kLogError) << "Initialization error of input handler";
    return false;
  }
  localInputObserver_->SetInputMessageServer(&inputServer_);
  if (!inputServer_.Init(DesktopChangeObserver::Instance(), inputHandler_.get(), &appServer_)) {
    VLOG(kLogError) << "Initialization error of input ipc server";
  }
  // Handlers run one at a time; an idle connection holds back no other, since each frame is
  // read whole before the server's lock is taken.
  inputServer_.Start(kInputMessagePipe, {.systemLevel = systemLevel, .verbose = true});
  return true;
}

bool TrayApplication::StartGrabberAndWorkers(bool systemLevel) {
  Json::Value request(Json::objectValue);
  request["type"] = "get_grabber_restart_info";
  Json::Value reply;
  if (SendPipeRequest(kServicePipe, request, &reply) != PipeRequestStatus::kOk ||
      !reply.isMember("first_boot") || !reply.isMember("grab_info")) {
    VLOG(kLogError) << "Receive grabber info has failed.";
    return false;
  }
  if (!StartGrabber(reply["grab_info"], systemLevel)) return false;

  DesktopChangeObserver* desktopObserver = DesktopChangeObserver::Instance();
  if (!desktopObserver->Init()) {
    VLOG(kLogError) << "Initialization error of desktop change observer";
    return false;
  }
  desktopObserver->Start();
  mouseShapeObserver_->Start();
  if (!clipboardManager_->Init()) {
    VLOG(kLogError) << "Initialization error of clipboard manager";
    return false;
  }
  // Its ProfileManagerIsStartSignal asks the core for its snapshot, now that every receiver is
  // connected.
  profileManager_.Start();
  return true;
}

bool TrayApplication::StartGrabber(const Json::Value& grabInfo, bool systemLevel) {
  if (!grabInfo.isObject()) {
    VLOG(kLogError) << "Receive grabber info has failed. \"grab_info\" is not an object";
    return false;
  }
  JsonFields info(grabInfo);
  const GrabMode mode = GrabModeFromName(info.Text("grab_mode", JsonPresence::kOptional));
  const int64_t index = static_cast<int64_t>(info.UInt64("grab_index", JsonPresence::kOptional));
  const bool followMouse = info.Bool("follow_mouse", JsonPresence::kOptional);
  JsonFields rect(info.Object("grab_rect", JsonPresence::kOptional));
  const int32_t left = rect.Int("left", JsonPresence::kOptional);
  const int32_t top = rect.Int("top", JsonPresence::kOptional);
  const int32_t right = rect.Int("right", JsonPresence::kOptional);
  const int32_t bottom = rect.Int("bottom", JsonPresence::kOptional);
  if (!info.Ok() || !rect.Ok()) {
    VLOG(kLogError) << "Receive grabber info has failed. "
                    << (info.Ok() ? rect.Problem() : info.Problem());
    return false;
  }
  if (!grabManager_.Init(this, mode, index, kGrabSegment)) {
    VLOG(kLogError) << "Initialization error of grabber manager";
    return false;
  }
  if (mode == GrabMode::kDesktop && followMouse) grabManager_.SetFollowMouse(true);
  if (mode == GrabMode::kScreenArea) grabManager_.ShareScreenArea(index, left, top, right, bottom);
  grabManager_.Start(kGrabberPipe, {.systemLevel = systemLevel, .unlocked = true, .verbose = true});
  return true;
}

void TrayApplication::RelayShowMiceOnGrabberModeChanged(bool cond) {
  emit ShowMiceOnGrabberModeChangedSignal(cond);
}

void TrayApplication::RelayVideoSourceNotAvailable(bool not_available) {
  emit VideoSourceNotAvailableSignal(not_available);
}

void TrayApplication::ShowFallbackToShareNothingModeNotification() {
  NotificationManager::Instance()->ShowNotification(
      tr("Window sharing stopped"),
      tr("The shared window is no longer available. You now share audio only."));
}

void TrayApplication::ShowScreenCaptureLostNotification(int width, int height) {
  // Without a size the capture did not outgrow the machine: the desktop session took it away.
  const QString message =
      width > 0 && height > 0
          ? tr("Your screen was captured at %1x%2, which is too large to keep up with.")
                .arg(width)
                .arg(height)
          : tr("The capture was interrupted by your desktop session.");
  NotificationManager::Instance()->ShowNotification(tr("Screen sharing stopped"), message);
}

void TrayApplication::UpdateInputHandlerMetrics(DesktopGeometry desktop_geometry,
                                                SharableResourceDescription resource_description) {
  if (inputHandler_) inputHandler_->SetSharedResource(desktop_geometry, resource_description);
  inputServer_.UpdateMetrics(desktop_geometry, resource_description);
  mouseWidgetManager_.SetDesktopGeometry(desktop_geometry);
  spotlightWidgetManager_.SetDesktopGeometry(desktop_geometry);
  inputController_.UpdateMetrics(desktop_geometry, resource_description);
}

void TrayApplication::Terminate() {
  // Called from any thread: the loop ends on its own.
  QMetaObject::invokeMethod(this, [] { QCoreApplication::exit(0); }, Qt::AutoConnection);
}

void TrayApplication::CoreEnded() {
  if (!coreEndNoticed_ && PresenceState::Instance()->CallState() != PresenceState::None) {
    coreEndNoticed_ = true;
    // Our windows go with us: the desktop's own notice stays to say what happened.
    PostDesktopNotice(tr("Velnor has stopped"),
                      tr("The Velnor service ended during your session, so the session has "
                         "ended. Start Velnor again to reconnect."));
  }
  Terminate();
}

void TrayApplication::ShowApplication() {
  // Out of the tray or back from a minimised state alike.
  application_->showNormal();
  application_->raise();
  application_->activateWindow();
}

void TrayApplication::TrayIconActivated(QSystemTrayIcon::ActivationReason activation_reason) {
  if (activation_reason == QSystemTrayIcon::Trigger) ShowApplication();
}

void TrayApplication::ProfileManagerIsStart() {
  VLOG(kLogInfo) << "TrayApplication: request for status";
  if (!appServer_.GetUseStatus()) VLOG(kLogError) << "Receive status has failed";
  // The core answers on its pipe by now: the participants, invitations and chat are fetched.
  inputController_.Init();
}

void TrayApplication::NotifyCore(const char* type, const char* failedWhile) {
  // Waits on the main thread for the core's answer: these notices are rare and brief.
  Json::Value request(Json::objectValue);
  request["type"] = type;
  Json::Value reply;
  if (SendPipeRequest(kServicePipe, request, &reply) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "TrayApplication: connection to " << kServicePipe << " pipe failed while "
                    << failedWhile;
  }
}

void TrayApplication::ComputerWillSleep() {
  VLOG(kLogInfo) << "TrayApplication: computer will sleep";
  NotifyCore("computer_will_sleep", "handling event on computer sleep");
}

void TrayApplication::ComputerDidWake() {
  VLOG(kLogInfo) << "TrayApplication: computer did wake";
  NotifyCore("computer_did_wake", "handling event on computer wake");
}

void TrayApplication::SystemQuitRequested() {
  VLOG(kLogInfo) << "TrayApplication: system quit requested";
  if (!application_) {
    VLOG(kLogError) << "TrayApplication: system quit requested but application is NULL";
    return;
  }
  application_->close();
}
