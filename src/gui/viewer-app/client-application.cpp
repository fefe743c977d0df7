// The viewer controller's construction, initialisation and teardown.

#include "gui/viewer-app/client-application.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPalette>
#include <QScrollArea>
#include <QTimer>

#include "common/foundation/log-message.h"
#include "common/foundation/pipe-frame.h"
#include "common/session/session-command-sender.h"
#include "common/session/session-command.h"
#include "common/session/session-event.h"
#include "gui/app/config-manager.h"
#include "gui/app/nc-global-data.h"
#include "gui/app/presence-state.h"
#include "gui/app/viewer-output-controller.h"
#include "gui/session/audio-highlighter-widget.h"
#include "gui/session/session-window.h"
#include "gui/viewer-app/client-waiting-widget.h"
#include "gui/viewer-app/nc-swap-session-dialog.h"
#include "gui/viewer/native-client-renderer.h"
#include "gui/viewer/native-client-widget.h"
#include "gui/chat/nc-chat-panel-widget.h"
#include "gui/viewer-app/native-session-control-bar.h"
#include "gui/viewer-app/nc-session-bar-widget.h"
#include "gui/viewer/screen-share-renderer.h"
#include "gui/viewer/screen-share-windows.h"
#include "gui/viewer/share-paused-overlay.h"
#include "gui/viewer/viewer-notification-widget.h"
#include "gui/viewer/connection-timeout-dialog.h"
#include "gui/viewer/viewer-session-event-handler.h"
#include "gui/viewer-app/viewer-log-source.h"
#include "gui/viewer-app/viewer-own-share.h"
#include "common/foundation/log-file-sink.h"

namespace {

// What the session event handler holds of the controller: every call takes the link's lock and
// forwards only while the controller lives, so the destructor's clearing waits for a call in
// flight on the pipe's thread.
template <typename Link>
class LinkedRenderer : public NativeClientRenderer {
 public:
  // The link is held by shared ownership, so its mutex stays valid for a call that arrives after
  // the controller is gone.
  explicit LinkedRenderer(std::shared_ptr<Link> link)
      : NativeClientRenderer(nullptr), link_(std::move(link)) {}
  void Clear() override {
    With([](NativeClientRenderer* r) { r->Clear(); });
  }
  void EnableModifierKeys(bool enabled) override {
    With([enabled](NativeClientRenderer* r) { r->EnableModifierKeys(enabled); });
  }
  void SetHostOs(const std::string& host_os) override {
    With([&host_os](NativeClientRenderer* r) { r->SetHostOs(host_os); });
  }
  void ShowShareAudioOnlyTexture(bool audio_only) override {
    With([audio_only](NativeClientRenderer* r) { r->ShowShareAudioOnlyTexture(audio_only); });
  }
  void PushFrame(unsigned int width, unsigned int height,
                 rtc::scoped_refptr<NativeFrameBuffer> buffer) override {
    // Capturing by reference is enough, because With runs the call before it returns and keeps
    // nothing of it.
    With([&](NativeClientRenderer* r) { r->PushFrame(width, height, buffer); });
  }
  void SetFrameUpdateEnabled(bool enabled) override {
    With([enabled](NativeClientRenderer* r) { r->SetFrameUpdateEnabled(enabled); });
  }

 private:
  template <typename Call>
  void With(Call call) {
    // The lock is held for the whole forwarded call, not just the null test, so the destructor
    // cannot clear the pointer halfway. The mutex is not recursive: code reached from here must
    // not lock the link again. Until Initialize sets the renderer, calls are dropped.
    std::lock_guard<std::mutex> lock(link_->mutex);
    if (link_->renderer) call(link_->renderer);
  }
  std::shared_ptr<Link> link_;
};

// The viewer's log file as the configuration asks.
void OpenViewerLog(LogFileSink& sink) {
  ConfigManager* config = ConfigManager::Instance();
  // A value of an unexpected type is treated like a missing one: maximum_days given as the text
  // "7" is not an int and becomes 0, and a path that is not text becomes an empty folder.
  const Json::Value path = config->Setting("logging", "path");
  const Json::Value days = config->Setting("logging", "maximum_days");
  const Json::Value severity = config->Setting("logging", "severity");
  const std::string folder = path.isString() ? path.asString() : std::string();
  sink.SetPath(folder);
  sink.SetMaximumDays(days.isInt() ? days.asInt() : 0);
  sink.SetPrefix("VelnorViewer");
  sink.SetSeverity(severity.isString() ? severity.asString() : std::string());
  // Without a folder the file would land in the working folder: none is opened.
  if (folder.empty()) {
    VLOG(kLogWarning) << "ClientApplication: no folder for the viewer's log, no file is opened";
    return;
  }
  sink.Open();
}

}  // namespace

// Builds what works without a view: the timer, the share renderer, the event handler and the
// command chain; Initialize adds the view, bars and dialogs. Members are constructed in the order
// the class declares them, not the order written here, so logSource_ must stay declared before
// logSink_ and join_ before window_.
ClientApplication::ClientApplication(QWidget* parent)
    : QWidget(parent),
      link_(std::make_shared<ViewerLink>()),
      logSource_(std::make_unique<ViewerLogSource>()),
      logSink_(std::make_unique<LogFileSink>(logSource_.get())),
      window_(*this, join_) {
  // Qt can queue an argument only if its type is known to the meta-type system, and
  // OnJoinUserResultSignal carries a Json::Value from the pipe's thread to the main thread.
  RegisterJsonMetaType();
  VLOG(kLogVerbose) << "ClientApplication: create";
  setMinimumSize(800, 500);
  setWindowIcon(QIcon(":/icons/logo"));
  setAttribute(Qt::WA_NativeWindow);
  NCGlobalData::Instance();

  // The 40 ms pass runs while shares are registered: a registration starts it, and the pass
  // that finds none left stops it.
  pullTimer_ = new QTimer(this);
  pullTimer_->setInterval(40);
  connect(pullTimer_, &QTimer::timeout, this, &ClientApplication::PullScreenShares);
  screenRenderer_ = std::make_unique<ScreenShareRenderer>();
  // The callback holds the link weakly, and gives up if the link is gone or its viewer is null. It
  // is set before Start, so registrations are reported from the beginning.
  screenRenderer_->SetRegisteredCallback([weakLink = std::weak_ptr<ViewerLink>(link_)] {
    const std::shared_ptr<ViewerLink> link = weakLink.lock();
    if (!link) return;
    std::lock_guard<std::mutex> lock(link->mutex);
    ClientApplication* viewer = link->viewer;
    if (!viewer) return;
    // A QTimer may be started only in the thread it lives in, so the start is queued to the
    // viewer's thread. With the viewer as context object, Qt discards the queued call if the
    // viewer is destroyed first.
    QMetaObject::invokeMethod(
        viewer, [viewer] { if (!viewer->pullTimer_->isActive()) viewer->pullTimer_->start(); },
        Qt::QueuedConnection);
  });
  screenRenderer_->Start();
  window_.CreateScreenWindows();

  link_->viewer = this;
  pullTimer_->start();  // a share registered before the link was set
  auto renderer = std::make_shared<LinkedRenderer<ViewerLink>>(link_);
  std::weak_ptr<ViewerLink> weakLink = link_;
  auto handler = std::make_shared<ViewerSessionEventHandler>(
      // The handler keeps the forwarding renderer alive as long as it may call it.
      [renderer]() -> NativeClientRenderer* { return renderer.get(); },
      [weakLink](int code, const Json::Value& data) {
        std::shared_ptr<ViewerLink> link = weakLink.lock();
        if (!link) return;
        // Held across the emit so the viewer cannot be destroyed meanwhile. From the pipe's thread
        // the connected slot is queued, so it runs later without this lock.
        std::lock_guard<std::mutex> lock(link->mutex);
        if (link->viewer) emit link->viewer->OnJoinUserResultSignal(code, data);
      });
  // Installed once link_->viewer is set and before the sender starts, so an event that follows the
  // first command already finds its handler.
  SessionEventHandler::Install(handler);

  sender_ = std::make_unique<SessionCommandSender>();
  sender_->Start();
  // testSink_ is tested for each envelope, so a sink set after construction takes over from the
  // next command on and the sender gets none of them.
  encoder_ = std::make_unique<SessionCommandEncoder>([this](const Json::Value& envelope) {
    if (testSink_) {
      testSink_(envelope);
      return;
    }
    sender_->Send(envelope);
  });
  commands_ = std::make_unique<ViewerOutputController>(*encoder_, join_);
  ownShare_ = std::make_unique<ViewerOwnShare>(*this, *encoder_, window_);

  window_.CreateHub();
}

ClientApplication::~ClientApplication() {
  VLOG(kLogVerbose) << "ClientApplication: destroy";
  // The application object may already be gone when the viewer is destroyed, hence the test. The
  // filter goes first, so no event reaches eventFilter while the parts are taken down.
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  // Events that come later find the do-nothing handler; one in flight finishes first.
  SessionEventHandler::Install(nullptr);
  {
    std::lock_guard<std::mutex> lock(link_->mutex);
    link_->viewer = nullptr;
    link_->renderer = nullptr;
  }
  if (window_.View()) window_.View()->UnsetMainWindow(this);
  // The command travels through the encoder's callback, so sender_ must still be running here.
  if (encoder_) encoder_->CloseSession();
  // The sender drops what is still queued when it stops: let "close_session" reach the core.
  if (!testSink_ && !sender_->WaitUntilDelivered(SessionCommandSender::kStopWait)) {
    VLOG(kLogWarning) << "ClientApplication: the core did not take close_session in time";
  }
  window_.DeleteView();
  // commands_ and ownShare_ were built on a reference to the encoder and must go before it. The
  // encoder in turn goes before the sender, which its callback uses.
  commands_.reset();
  ownShare_.reset();
  encoder_.reset();
  window_.DeleteDialogsAndHub();
  logSink_.reset();
  logSource_.reset();
  screenRenderer_->Stop();
  screenRenderer_.reset();
  sender_->Stop();
  sender_.reset();
}

bool ClientApplication::Initialize() {
  VLOG(kLogInfo) << "ClientApplication: initialization of client application";
  OpenViewerLog(*logSink_);
  window_.BuildView(encoder_.get());
  {
    std::lock_guard<std::mutex> lock(link_->mutex);
    // From here on, frames and calls from the session event handler reach the real renderer. The
    // lock is needed because With may read the pointer on the pipe's thread at the same time.
    link_->renderer = window_.Renderer();
  }
  window_.ConnectViewToScreens(encoder_.get());
  encoder_->OpenSession();

  window_.BuildPages();
  connect(window_.Waiting(), &ClientWaitingWidget::OutCancelSignal, this,
          &ClientApplication::CancelNativeClientShow);
  // A zero timer fires only when control is back in the event loop, so the layout is installed
  // after the bars and the swap dialog below have been built.
  QTimer::singleShot(0, this, &ClientApplication::InstallViewerLayout);

  window_.BuildBars();
  connect(window_.PointerTimer(), &QTimer::timeout, this, &ClientApplication::CheckPointer);
  // Installed on the application, the filter sees events for other objects too, not just this
  // window; the destructor has to remove it.
  QCoreApplication::instance()->installEventFilter(this);

  // Uses the pointer as it is now, so SetSharedResourceManager has to be called before Initialize;
  // until then sharing_ is null.
  window_.BuildSwapDialog(sharing_);

  // Comes after the view, pages, bars and swap dialog are built, because the connections use
  // pointers to them.
  ConnectParts();
  window_.View()->SetMainWindow(this);
  return true;
}

// An empty function switches back to the real sender, as the callback tests the sink before using
// it.
void ClientApplication::SetCommandSinkForTesting(std::function<void(const Json::Value&)> sink) {
  testSink_ = std::move(sink);
}

void ClientApplication::Raise() {
  // raise() changes only the stacking order; activateWindow() is what asks for keyboard focus.
  raise();
  activateWindow();
}

void ClientApplication::SetUserData(const Json::Value& data) {
  VLOG(kLogVerbose) << "ClientApplication: user data kept";
  userData_ = data;
}

void ClientApplication::AudioDevices(const QMap<QString, QString>& input_audio_devices,
                                     const QMap<QString, QString>& output_audio_devices,
                                     bool alsa_adm) {
  NCSessionBarWidget* bar = window_.Bar();
  // Without a bar the device lists are dropped, not kept for one built later.
  if (bar) bar->AudioDevices(input_audio_devices, output_audio_devices, alsa_adm);
}

void ClientApplication::InToolBarShown(bool shown) { window_.Screens()->SetToolBarShown(shown); }

void ClientApplication::OnShowVideoWindow(bool show) {
  if (show) {
    window_.Hub()->show();
  } else {
    // close() sends the hub a close event, which hide() would not do.
    window_.Hub()->close();
  }
}
