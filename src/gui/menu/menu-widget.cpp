/*
 * Stacks the menu's pages inside one rounded container and relays signals between them and the
 * main window. Connect wires everything once, signal to signal or signal to slot, and the update
 * notice gets its text on the way. The Show methods prepare a page where it needs it and then
 * switch the stack through ShowPage.
 */
#include "gui/menu/menu-widget.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/menu/about-widget.h"
#include "gui/menu/device-check-widget.h"
#include "gui/menu/remote-desktop-widget.h"
#include "gui/menu/report-issue-widget.h"
#include "gui/menu/update-widget.h"
#include "gui/toolkit/color-manager.h"

MenuWidget::MenuWidget(QWidget* parent)
    : ThemedWidget(parent),
      container_(new QWidget(this)),
      about_(new AboutWidget(container_)),
      deviceCheck_(new DeviceCheckWidget(container_)),
      remoteDesktop_(new RemoteDesktopWidget(container_)),
      reportIssue_(new ReportIssueWidget(container_)),
      update_(new UpdateWidget(container_)),
      stack_(new QStackedWidget(container_)) {
  // The order here fixes each page's stack index and has to match the Page enum: update_ is added
  // fifth and gets index 4, which is kUpdate.
  for (QWidget* page : {static_cast<QWidget*>(about_), static_cast<QWidget*>(deviceCheck_),
                        static_cast<QWidget*>(remoteDesktop_), static_cast<QWidget*>(reportIssue_),
                        static_cast<QWidget*>(update_)}) {
    stack_->addWidget(page);
  }
  stack_->setCurrentWidget(about_);
  auto* inner = new QVBoxLayout(container_);
  inner->setSpacing(0);
  inner->setContentsMargins(30, 20, 30, 20);
  inner->setAlignment(Qt::AlignVCenter);
  inner->addWidget(stack_);
  auto* outer = new QHBoxLayout(this);
  // Leaves one pixel of this widget visible around the container, in the colour ApplyTheme gives
  // to MenuWidget.
  outer->setContentsMargins(1, 1, 1, 1);
  outer->addWidget(container_);
  Connect();
  ApplyTheme();
}

MenuWidget::~MenuWidget() = default;

void MenuWidget::Connect() {
  connect(about_, &AboutWidget::Back, this, &MenuWidget::Back);
  connect(deviceCheck_, &DeviceCheckWidget::Back, this, &MenuWidget::Back);
  connect(remoteDesktop_, &RemoteDesktopWidget::Back, this, &MenuWidget::Back);
  connect(reportIssue_, &ReportIssueWidget::Back, this, &MenuWidget::Back);
  connect(update_, &UpdateWidget::Back, this, &MenuWidget::Back);
  connect(remoteDesktop_, &RemoteDesktopWidget::OutContactMessageSignal, this,
          &MenuWidget::OutContactMessageSignal);
  connect(remoteDesktop_, &RemoteDesktopWidget::OutJoinUserSignal, this,
          &MenuWidget::OutJoinUserSignal);
  // Contact messages go in unfiltered; the page itself drops those that do not answer its own
  // question.
  connect(this, &MenuWidget::InMessageContactSignal, remoteDesktop_,
          &RemoteDesktopWidget::InMessageContact);
  connect(this, &MenuWidget::InIgnoreReleaseVersionSignal, update_,
          &UpdateWidget::InIgnoreReleaseVersion);
  connect(update_, &UpdateWidget::OutIgnoreReleaseVersionSignal, this,
          &MenuWidget::OutIgnoreReleaseVersionSignal);
  connect(update_, &UpdateWidget::OutNotificationUpdateSignal, this,
          &MenuWidget::OutNotificationUpdateSignal);
  // Passes through a slot, because this class's signal carries a translated text.
  connect(update_, &UpdateWidget::NewUpdateAvailable, this, &MenuWidget::OnNewUpdateAvailable);
  connect(update_, &UpdateWidget::InstallerStartedSignal, this,
          &MenuWidget::InstallerStartedSignal);
  connect(reportIssue_, &ReportIssueWidget::OutConnectionStatusSignal, this,
          &MenuWidget::OutConnectionStatusSignal);
  connect(this, &MenuWidget::InConnectionStatusSignal, reportIssue_,
          &ReportIssueWidget::InConnectionStatus);
}

// A page that is already current is neither logged nor set again. The callers' Init calls run
// before this test, so they take effect even then.
void MenuWidget::ShowPage(QWidget* page, const char* log_line) {
  if (stack_->currentWidget() == page) return;
  VLOG(kLogInfo) << log_line;
  stack_->setCurrentWidget(page);
}

void MenuWidget::ShowAboutWidget() {
  ShowPage(about_, "MenuWidget: About widget");
}

void MenuWidget::ShowDeviceCheckWidget() {
  ShowPage(deviceCheck_, "MenuWidget: Device check widget");
}

// Calling this while the page is open empties both of its fields.
void MenuWidget::ShowRemoteDesktopWidget() {
  remoteDesktop_->Init();
  ShowPage(remoteDesktop_, "MenuWidget: Remote desktop widget");
}

// Calling this again replaces a description being typed with a fresh report and enables the send
// button again.
void MenuWidget::ShowReportIssueWidget(const QString& email, const QString& name) {
  reportIssue_->Init(email, name);
  ShowPage(reportIssue_, "MenuWidget: Report issue widget");
}

void MenuWidget::ShowUpdateWidget() {
  // Runs before the switch, so the update page can still be hidden while its check starts. Its
  // error box therefore looks at the page's visibility later, from the event loop.
  update_->Initialize();
  ShowPage(update_, "MenuWidget: Update widget");
}

void MenuWidget::SetUpdateUrl(const QString& url) {
  update_->SetUpdateUrl(url);
}

void MenuWidget::NotifyUpdateAvailable() {
  update_->NotifyUpdateAvailable();
}

int MenuWidget::CurrentPage() const {
  return stack_->currentIndex();
}

void MenuWidget::OnNewUpdateAvailable() {
  emit NewUpdateAvailable(tr("An update is available"));
}

void MenuWidget::InDeviceCheckResult(const Json::Value& result) {
  deviceCheck_->InResult(result);
}

void MenuWidget::ApplyTheme() {
  ColorManager* colours = ColorManager::Instance();
  setStyleSheet(colours->ResolveTokens("MenuWidget { background-color:@panel; }"));
  // container_ is a plain QWidget, so the exact-class selector reaches it and leaves derived page
  // classes alone.
  container_->setStyleSheet(colours->ResolveTokens(
      ".QWidget { background-color:@surface; border-radius:6px; border:none; }"));
}
