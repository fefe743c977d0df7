#include "gui/main-window/application.h"

#include <QCloseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/capture-exclusion.h"
#include "gui/main-window/panel-selector-widget.h"
#include "gui/main-window/rating-widget.h"
#include "gui/signin/connection-widget.h"
#include "gui/toolkit/utils.h"

Application::Application(QWidget* parent) : QWidget(parent) {
  VLOG(kLogVerbose) << "Application: create";
  Utils::Instance()->mainWindow = this;
  setWindowTitle(QStringLiteral("Velnor"));
  setMinimumSize(360, 560);
  resize(420, 700);
  // Receivers of one signal run in the order they were connected: the presence and the rating
  // page hear a connection status before the sign-in pages.
  WirePresence();
  ratingWidget_ = new RatingWidget;
  WireRatingPage();
  showContactTabTimer_ = new QTimer(this);
  showContactTabTimer_->setSingleShot(true);
  showContactTabTimer_->setInterval(500);
  stack_ = new QStackedWidget;
  connection_ = new ConnectionWidget(nullptr);
  signedInPanel_ = new QWidget;
  panelSelector_ = new PanelSelectorWidget;
  WirePanelSelector();
  BuildSignedInPanel();
  stack_->addWidget(connection_);
  stack_->addWidget(signedInPanel_);
  stack_->setCurrentWidget(connection_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack_);

  connect(this, &Application::InSignalingUrlSignal, connection_,
          &ConnectionWidget::InSignalingUrl);
  connect(this, &Application::InConnectionStatusSignal, connection_,
          &ConnectionWidget::InConnectionStatus);
  connect(connection_, &ConnectionWidget::OutConnectionStatusSignal, this,
          &Application::OutConnectionStatusSignal);
  connect(connection_, &ConnectionWidget::OutSaveConfigurationSignal, this,
          &Application::OutSaveConfigurationSignal);
  connect(connection_, &ConnectionWidget::OpenMenuSignal, this, &Application::OpenMenu);
  // No call yet: the selector starts as a call's end leaves it (hidden, the contacts tab shown),
  // rather than with an empty share pill.
  panelSelector_->UpdateForCallState(0);
}

Application::~Application() { VLOG(kLogVerbose) << "Application: destroy"; }

void Application::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ExcludeWindowFromCapture(winId());
}

void Application::closeEvent(QCloseEvent* event) {
  VLOG(kLogInfo) << "Application: the window is closed to the tray";
  event->ignore();
  hide();
}

void Application::Quit() {
  VLOG(kLogInfo) << "Application: closing velnor";
  // The session that the quit ends is not offered for rating.
  ratingWidget_->OnApplicationClosed();
  connection_->AppClosedByUser();
  stack_->setCurrentWidget(connection_);
  emit OutConnectionStatusSignal("quit", Json::Value());
  // No session can run without the signed-in panel: quit at once.
  emit OutQuitSignal();
}

void Application::SignIn() { stack_->setCurrentWidget(connection_); }

void Application::SignOutSessionRequest() {
  VLOG(kLogInfo) << "Application: user signout";
  stack_->setCurrentWidget(connection_);
  connection_->SignOut();
}

void Application::GetUserDataFromSignalingServer() {
  stack_->setCurrentWidget(signedInPanel_);
  connection_->StopLoading();
}

void Application::OpenMenu(QWidget* /*anchor*/) { VLOG(kLogInfo) << "Application: open menu"; }
