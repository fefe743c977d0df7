#include "gui/menu/menu-widget.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/toolkit/push-button.h"

namespace {

void NotBuilt(const char* what) {
  VLOG(kLogVerbose) << "MenuWidget: " << what << " not built yet";
}

}  // namespace

MenuWidget::MenuWidget(QWidget* parent)
    : ThemedWidget(parent),
      back_(new PushButton(tr("Back"), PushButton::Neutral, this)),
      stack_(new QStackedWidget(this)) {
  for (int page = kAbout; page <= kUpdate; ++page) stack_->addWidget(new QWidget(stack_));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(30, 20, 30, 20);
  layout->addWidget(back_, 0, Qt::AlignLeft);
  layout->addWidget(stack_, 1);
  connect(back_, &QPushButton::clicked, this, &MenuWidget::Back);
}

MenuWidget::~MenuWidget() = default;

void MenuWidget::ShowPage(Page page, const char* log_line) {
  if (stack_->currentIndex() == page) return;
  VLOG(kLogInfo) << log_line;
  stack_->setCurrentIndex(page);
}

void MenuWidget::ShowAboutWidget() {
  ShowPage(kAbout, "MenuWidget: About widget");
}

void MenuWidget::ShowDeviceCheckWidget() {
  ShowPage(kDeviceCheck, "MenuWidget: Device check widget");
}

void MenuWidget::ShowRemoteDesktopWidget() {
  ShowPage(kRemoteDesktop, "MenuWidget: Remote desktop widget");
}

void MenuWidget::ShowReportIssueWidget(const QString&, const QString&) {
  ShowPage(kReportIssue, "MenuWidget: Report issue widget");
}

void MenuWidget::ShowUpdateWidget() {
  ShowPage(kUpdate, "MenuWidget: Update widget");
}

void MenuWidget::SetUpdateUrl(const QString&) {
  NotBuilt("SetUpdateUrl");
}

void MenuWidget::NotifyUpdateAvailable() {
  NotBuilt("NotifyUpdateAvailable");
}

int MenuWidget::CurrentPage() const {
  return stack_->currentIndex();
}

void MenuWidget::OnNewUpdateAvailable() {
  emit NewUpdateAvailable(tr("An update is available"));
}

void MenuWidget::InDeviceCheckResult(const Json::Value&) {
  NotBuilt("InDeviceCheckResult");
}
