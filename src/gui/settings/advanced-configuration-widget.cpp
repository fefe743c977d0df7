/*
 * Builds a settings page with a logging severity list and a crash report checkbox, and keeps both
 * in step with the configuration. A user's choice travels out through SaveConfiguration as a small
 * JSON document. Changes come back one record at a time through ConfigurationUpdated, which sets
 * the matching control. The crash report row and the restart notice stay hidden until
 * SetSentryCanBeEnabled(true) is called.
 */
#include "gui/settings/advanced-configuration-widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "common/foundation/log-message.h"
#include "gui/toolkit/combo-box-style.h"

AdvancedConfigurationWidget::AdvancedConfigurationWidget(QWidget* parent)
    : ConfigurationDialogTab(parent),
      severityLabel_(new QLabel(tr("Logging severity:"))),
      severity_(new QComboBox),
      sentryLabel_(new QLabel(tr("Send crash reports:"))),
      sentry_(new QCheckBox(tr("Enable"))),
      restartNotice_(new QLabel(tr("Restart Velnor to apply."))) {
  VLOG(kLogVerbose) << "AdvancedConfigurationWidget: create";
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  severity_->setObjectName(QStringLiteral("severity"));
  sentry_->setObjectName(QStringLiteral("sentry"));
  // The second argument is the value stored and looked up; the translated text is display only, so
  // these strings must match the configuration's.
  severity_->addItem(tr("Verbose"), QStringLiteral("verbose"));
  severity_->addItem(tr("Info"), QStringLiteral("info"));
  severity_->addItem(tr("Warning"), QStringLiteral("warning"));
  severity_->addItem(tr("Error"), QStringLiteral("error"));
  severity_->addItem(tr("None"), QStringLiteral("none"));
  sentry_->setToolTip(tr("Automatically send reports to the Velnor team when the app crashes."));

  // The controls were created without a parent; adding them to this widget's layout makes the
  // widget their owner, so nothing deletes them by hand.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setAlignment(Qt::AlignTop | Qt::AlignCenter);
  grid->addWidget(severityLabel_, 0, 0, Qt::AlignRight);
  grid->addWidget(severity_, 0, 1, 1, 4, Qt::AlignLeft);
  grid->addWidget(sentryLabel_, 1, 0, Qt::AlignRight);
  grid->addWidget(sentry_, 1, 1, 1, 3, Qt::AlignLeft);
  grid->addItem(new QSpacerItem(0, 6, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 0);
  grid->addWidget(restartNotice_, 3, 0, 1, 5);
  SetSentryCanBeEnabled(false);

  // Both activated and clicked fire on user action only, not on setCurrentIndex or setChecked, so
  // applying an incoming change doesn't save it again.
  connect(severity_, &QComboBox::activated, this, &AdvancedConfigurationWidget::SaveConfiguration);
  connect(sentry_, &QCheckBox::clicked, this, &AdvancedConfigurationWidget::SaveConfiguration);
  ApplyTheme();
}

AdvancedConfigurationWidget::~AdvancedConfigurationWidget() {
  VLOG(kLogVerbose) << "AdvancedConfigurationWidget: destroy";
}

void AdvancedConfigurationWidget::Init() {
  VLOG(kLogInfo) << "AdvancedConfigurationWidget: initialization of advanced settings";
}

void AdvancedConfigurationWidget::ConfigurationUpdated(const Json::Value& configuration) {
  const ChangeRecord record(configuration);
  if (record.Is("logging", "severity")) {
    std::string value;
    if (!RecordString(record.value_, &value)) return;
    // An unknown value gives -1, which clears the selection: "debug", for example, leaves the list
    // blank.
    const int index = severity_->findData(QString::fromStdString(value));
    if (index != severity_->currentIndex()) severity_->setCurrentIndex(index);
  } else if (record.Is("sentry", "enabled")) {
    bool enabled = false;
    if (!RecordBool(record.value_, &enabled)) return;
    if (sentry_->isChecked() != enabled) sentry_->setChecked(enabled);
  }
}

void AdvancedConfigurationWidget::SetSentryCanBeEnabled(bool can_enable) {
  sentryLabel_->setVisible(can_enable);
  sentry_->setVisible(can_enable);
  restartNotice_->setVisible(can_enable);
}

void AdvancedConfigurationWidget::SaveConfiguration() {
  Json::Value document;
  // sender() is set only while a signal is being delivered, so a direct call saves nothing. The
  // document carries just the setting that changed, such as {"logging":{"severity":"info"}}.
  if (sender() == severity_) {
    document["logging"]["severity"] = severity_->currentData().toString().toStdString();
  } else if (sender() == sentry_) {
    document["sentry"]["enabled"] = sentry_->isChecked();
  } else {
    return;
  }
  emit OutSaveConfigurationSignal(document);
}

void AdvancedConfigurationWidget::ApplyTheme() {
  setStyleSheet(PageStyleSheet(QStringLiteral("AdvancedConfigurationWidget")));
  restartNotice_->setStyleSheet(DescriptionLabelStyleSheet());
  ApplyComboBoxStyle(this);
}
