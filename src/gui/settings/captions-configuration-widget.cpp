/*
 * Ties two combo boxes to the "quality" and "language" keys of the "captions" section, and a
 * button to the transcripts folder. Each choice keeps its code as item data, apart from the
 * translated label, and both directions work by that code: a change record looks up the item to
 * select, and a user's pick emits a document with one key. Selecting from code does not fire
 * activated, so an incoming record is not saved back.
 */
#include "gui/settings/captions-configuration-widget.h"

#include <algorithm>

#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QUrl>

#include "common/foundation/log-message.h"
#include "gui/captions/captions-manager.h"
#include "gui/toolkit/combo-box-style.h"
#include "gui/toolkit/push-button.h"

CaptionsConfigurationWidget::CaptionsConfigurationWidget(QWidget* parent)
    : ConfigurationDialogTab(parent),
      quality_(new QComboBox),
      qualityNote_(new QLabel(tr(
          "High accuracy transcribes your voice more faithfully, but downloads a large model\n"
          "and uses much more of your computer's power. If your computer cannot keep up,\n"
          "Velnor switches back to Standard during the session."))),
      language_(new QComboBox),
      openFolder_(new PushButton(tr("Open folder"), PushButton::Plain)) {
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  quality_->setObjectName(QStringLiteral("captions_quality"));
  language_->setObjectName(QStringLiteral("captions_language"));
  openFolder_->setObjectName(QStringLiteral("open_transcripts"));
  quality_->addItem(tr("Automatic (recommended)"), QStringLiteral("auto"));
  quality_->addItem(tr("Standard"), QStringLiteral("standard"));
  quality_->addItem(tr("High accuracy"), QStringLiteral("high"));
  for (const auto& [label, code] : CaptionsManager::LanguageChoices()) language_->addItem(label, code);
  // Sets the first two choices apart from the rest. The separator takes an index of its own, so
  // the third choice moves from 2 to 3; this does no harm because items are found by data, not by
  // position.
  if (language_->count() > 2) language_->insertSeparator(2);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  const auto space = [&](int row, int height) {
    grid->addItem(new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed), row, 0);
  };
  grid->addWidget(new QLabel(tr("Quality:")), 0, 0, Qt::AlignRight);
  grid->addWidget(quality_, 0, 1, Qt::AlignLeft);
  space(1, 6);
  grid->addWidget(qualityNote_, 2, 0, 1, 2);
  space(3, 10);
  grid->addWidget(new QLabel(tr("Language of my voice:")), 4, 0, Qt::AlignRight);
  grid->addWidget(language_, 4, 1, Qt::AlignLeft);
  space(5, 10);
  grid->addWidget(new QLabel(tr("Transcripts:")), 6, 0, Qt::AlignRight);
  grid->addWidget(openFolder_, 6, 1, Qt::AlignLeft);

  // Both boxes share one slot, which tells them apart by sender(); it therefore has to be reached
  // through these connections.
  connect(quality_, &QComboBox::activated, this, &CaptionsConfigurationWidget::SaveConfiguration);
  connect(language_, &QComboBox::activated, this, &CaptionsConfigurationWidget::SaveConfiguration);
  connect(openFolder_, &QPushButton::clicked, this,
          &CaptionsConfigurationWidget::OpenTranscriptsFolder);
  ApplyTheme();
}

void CaptionsConfigurationWidget::ConfigurationUpdated(const Json::Value& configuration) {
  const ChangeRecord record(configuration);
  if (record.section_ != "captions") return;
  // An unknown key leaves the pointer null, and the record is then dropped below together with
  // values that are not readable as a string.
  QComboBox* box = record.key_ == "quality"    ? quality_
                   : record.key_ == "language" ? language_
                                               : nullptr;
  std::string value;
  if (!box || !RecordString(record.value_, &value)) return;
  // A value no item has shows the first item.
  const int index = std::max(box->findData(QString::fromStdString(value)), 0);
  if (index != box->currentIndex()) box->setCurrentIndex(index);
}

// Without a combo box as the sender, as in a direct call, nothing is saved. Picking "High
// accuracy" emits {"captions": {"quality": "high"}}.
void CaptionsConfigurationWidget::SaveConfiguration() {
  auto* box = qobject_cast<QComboBox*>(sender());
  if (!box) return;
  const char* key = box == quality_ ? "quality" : "language";
  Json::Value document;
  document["captions"][key] = box->currentData().toString().toStdString();
  emit OutSaveConfigurationSignal(document);
}

void CaptionsConfigurationWidget::OpenTranscriptsFolder() {
  const QString folder = CaptionsManager::TranscriptsFolder();
  // The empty check comes first, so the desktop is asked to open a folder only when there is a
  // path. Either failure is just logged; the user sees no message.
  if (folder.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
    VLOG(kLogInfo) << "CaptionsConfigurationWidget: cannot open the transcripts";
  }
}

void CaptionsConfigurationWidget::ApplyTheme() {
  setStyleSheet(PageStyleSheet(QStringLiteral("CaptionsConfigurationWidget")));
  // Set on the label itself, so it takes precedence over the page's style sheet where the two
  // conflict.
  qualityNote_->setStyleSheet(DescriptionLabelStyleSheet());
  ApplyComboBoxStyle(this);
}
