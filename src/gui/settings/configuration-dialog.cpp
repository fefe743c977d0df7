#include "gui/settings/configuration-dialog.h"

#include <QTabBar>
#include <QVBoxLayout>

#include "common/foundation/log-message.h"
#include "gui/app/capture-exclusion.h"
#include "gui/toolkit/excluded-from-capture.h"

namespace {

void NotBuilt(const char* what) {
  VLOG(kLogVerbose) << "ConfigurationDialog: " << what << " not built yet";
}

}  // namespace

ConfigurationDialog::ConfigurationDialog(QWidget* parent)
    : ThemedDialog(parent), tabBar_(new QTabBar(this)), page_(new QWidget(this)) {
  VLOG(kLogVerbose) << "ConfigurationDialog: create";
  setAttribute(Qt::WA_NativeWindow);
  setWindowTitle(tr("Preferences"));
  setFixedWidth(730);
  setModal(false);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  static const char* const kTitles[] = {
      QT_TR_NOOP("General"),        QT_TR_NOOP("Audio && Video"), QT_TR_NOOP("Captions"),
      QT_TR_NOOP("Screen sharing"), QT_TR_NOOP("Private apps"),   QT_TR_NOOP("Remote Control"),
      QT_TR_NOOP("Shortcuts"),      QT_TR_NOOP("Advanced")};
  for (const char* title : kTitles) tabBar_->addTab(tr(title));
  page_->setMinimumHeight(240);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->addWidget(tabBar_);
  layout->addWidget(page_);
  connect(tabBar_, &QTabBar::currentChanged, this, &ConfigurationDialog::ChangePage);
  tabBar_->setCurrentIndex(kGeneral);
}

ConfigurationDialog::~ConfigurationDialog() {
  VLOG(kLogVerbose) << "ConfigurationDialog: destroy";
}

int ConfigurationDialog::CurrentTab() const {
  return tabBar_->currentIndex();
}

// The values below reach the pages once they exist; the level meter and the configuration
// replay come many at a time, so they are dropped without a line each.
void ConfigurationDialog::AudioDevices(const QMap<QString, QString>&,
                                       const QMap<QString, QString>&, bool) {
  NotBuilt("AudioDevices");
}

void ConfigurationDialog::InputVuMeter(float) {}

void ConfigurationDialog::SetVuMeterAudioInputDevice(const QString&, const QString&, bool) {
  NotBuilt("SetVuMeterAudioInputDevice");
}

void ConfigurationDialog::ConfigurationUpdated(const Json::Value&) {}

void ConfigurationDialog::Init() {
  VLOG(kLogInfo) << "ConfigurationDialog: initialization of settings";
}

void ConfigurationDialog::Show() {
  setModal(false);
  show();
  raise();
  activateWindow();
}

void ConfigurationDialog::ShowVideoTab() {
  tabBar_->setCurrentIndex(kVideo);
}

void ConfigurationDialog::ShowCaptionsTab() {
  tabBar_->setCurrentIndex(kCaptions);
}

void ConfigurationDialog::ShowPrivateAppsTab() {
  tabBar_->setCurrentIndex(kPrivateApps);
}

void ConfigurationDialog::ShowAdvancedTab() {
  tabBar_->setCurrentIndex(kAdvanced);
}

void ConfigurationDialog::ConfigManagerError() {
  ExcludedFromCaptureQMessageBox::critical(this, tr("Configuration modification"),
                                           tr("Error while modifying configuration."));
}

void ConfigurationDialog::ConfigManagerOk() {}

void ConfigurationDialog::SetRemoteDesktopEnabled(const bool&) {
  NotBuilt("SetRemoteDesktopEnabled");
}

void ConfigurationDialog::SetSentryCanBeEnabled(bool) {
  NotBuilt("SetSentryCanBeEnabled");
}

void ConfigurationDialog::ChangePage(int) {
  // No page is built yet: the tab bar alone shows the choice.
}

void ConfigurationDialog::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "ConfigurationDialog: show event";
  ExcludeWindowFromCapture(winId());
  ThemedDialog::showEvent(event);
}
