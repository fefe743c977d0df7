/*
 * Keeps two device boxes, two voice switches and a level meter in step with the core. Showing the
 * page sends a request for the devices and starts metering; the lists come in through
 * AudioDevices, which refills each box and selects the configured guid. That guid is set by
 * ConfigurationUpdated alone, so a record and a list may arrive in either order. A user's pick or
 * click goes through Save, which emits a document holding just the changed keys. Hiding or
 * destroying the page stops the metering.
 */
#include "gui/settings/audio-configuration-widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/foundation/ipc-client.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/toolkit/combo-box-style.h"
#include "gui/toolkit/vu-meter-widget.h"

namespace {

// Each device item carries its guid and its plain name beside the shown text, which may be
// translated or prefixed and so cannot serve for lookups or messages.
constexpr int kGuidRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;
// One step below the meter's floor: nothing lit.
constexpr float kMeterOff = -61.0f;
// The widest a device box grows: beside its label it still fits the dialog.
constexpr int kLongestBox = 420;

// Sent without reading an answer: the answers come back on the application pipe.
void SendToCore(const Json::Value& message) {
  SendPipeRequest(kServicePipe, message, nullptr);
}

}  // namespace

AudioConfigurationWidget::AudioConfigurationWidget(QWidget* parent)
    : ConfigurationDialogTab(parent),
      output_(new QComboBox),
      input_(new QComboBox),
      agc_(new QCheckBox(tr("Keep my voice level steady"))),
      dfn_(new QCheckBox(tr("Remove background noise"))),
      hint_(new QLabel(
          tr("If your voice sounds altered, your headset may already remove noise: turn this "
             "off."))),
      meter_(new VuMeterWidget) {
  VLOG(kLogVerbose) << "AudioConfigurationWidget: create";
  output_->setObjectName(QStringLiteral("audio_output"));
  input_->setObjectName(QStringLiteral("audio_input"));
  agc_->setObjectName(QStringLiteral("agc"));
  dfn_->setObjectName(QStringLiteral("dfn"));
  meter_->setObjectName(QStringLiteral("input_meter"));
  agc_->setToolTip(
      tr("Keeps your voice at an even level as you move closer to or further from the "
         "microphone. In a noisy room, setting the level yourself can sound better."));
  hint_->setWordWrap(true);
  // The lists arrive after the page first shows, and again whenever a device comes or goes: the
  // boxes follow their longest entry, up to what the page has room for.
  for (QComboBox* box : {output_, input_}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setMaximumWidth(kLongestBox);
  }
  // Rebuild and SelectGuid reach the boxes through these pointers, so both are set before a record
  // or a list can arrive.
  outputs_.box = output_;
  inputs_.box = input_;

  // Installed on the page, the grid makes the page the parent of the widgets added to it, those in
  // the nested input column included; the page deletes them with itself.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setAlignment(Qt::AlignTop | Qt::AlignCenter);
  grid->addWidget(new QLabel(tr("Sound output:")), 0, 0, Qt::AlignRight);
  grid->addWidget(output_, 0, 1);
  // Odd rows hold nothing but a fixed gap, 10 or 6 pixels high, so the controls and the hint sit
  // on the even rows 0 to 8.
  grid->addItem(new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0);
  grid->addWidget(new QLabel(tr("Sound input:")), 2, 0, Qt::AlignRight);
  auto* inputColumn = new QVBoxLayout;
  inputColumn->setContentsMargins(0, 0, 0, 0);
  inputColumn->setSpacing(4);
  inputColumn->addWidget(input_);
  inputColumn->addWidget(meter_);
  grid->addLayout(inputColumn, 2, 1);
  grid->addItem(new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 3, 0);
  grid->addWidget(new QLabel(tr("Microphone volume:")), 4, 0, Qt::AlignRight);
  grid->addWidget(agc_, 4, 1);
  grid->addItem(new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 5, 0);
  grid->addWidget(new QLabel(tr("Noise suppression:")), 6, 0, Qt::AlignRight);
  grid->addWidget(dfn_, 6, 1);
  grid->addItem(new QSpacerItem(0, 6, QSizePolicy::Minimum, QSizePolicy::Fixed), 7, 0);
  grid->addWidget(hint_, 8, 0, 1, 2);

  // Only the user's own picks and clicks save: a record moving a control sends nothing back.
  for (QComboBox* box : {output_, input_}) {
    // activated also fires when the user picks the item that is already current, so such a pick is
    // saved again.
    connect(box, &QComboBox::activated, this, [this, box] { Save(box); });
  }
  for (QCheckBox* box : {agc_, dfn_}) {
    connect(box, &QCheckBox::clicked, this, [this, box] { Save(box); });
  }
  // Called last because it styles the hint and measures both boxes, which must exist by then.
  ApplyTheme();
}

AudioConfigurationWidget::~AudioConfigurationWidget() {
  VLOG(kLogVerbose) << "AudioConfigurationWidget: destroy";
  // The meter is still alive here: child widgets go later, in the QWidget destructor. The stop
  // message is sent even if hideEvent has already sent one.
  StopInputMetering();
}

void AudioConfigurationWidget::Init() {
  VLOG(kLogInfo) << "AudioConfigurationWidget: initialization of audio configuration widget";
}

// Leaves the box alone when no item carries the guid, as happens when the record comes before the
// device list; Rebuild then makes the selection from the remembered guid.
void AudioConfigurationWidget::SelectGuid(QComboBox* box, const QString& guid) {
  const int index = box->findData(guid, kGuidRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0 && index != box->currentIndex()) box->setCurrentIndex(index);
}

// Takes one change record at a time. Records of other sections or keys, and values that cannot be
// read as the expected type, leave the controls as they are.
void AudioConfigurationWidget::ConfigurationUpdated(const Json::Value& configuration) {
  const ChangeRecord record(configuration);
  if (record.section_ != "audio") return;
  if (record.key_ == "audio_input_device_guid" || record.key_ == "audio_output_device_guid") {
    std::string guid;
    if (!RecordString(record.value_, &guid)) return;
    Direction& direction = record.key_ == "audio_input_device_guid" ? inputs_ : outputs_;
    // Remembered even if the box has no such item yet: the next list that holds the device selects
    // it.
    direction.configured = QString::fromStdString(guid);
    SelectGuid(direction.box, direction.configured);
  } else if (record.key_ == "agc_enabled" || record.key_ == "dfn_enabled") {
    bool enabled = false;
    if (!RecordBool(record.value_, &enabled)) return;
    QCheckBox* box = record.key_ == "agc_enabled" ? agc_ : dfn_;
    if (box->isChecked() != enabled) box->setChecked(enabled);
  }
}

// Detects the loss of a configured device by comparing its presence in this list with the previous
// one. If it goes from true to false, the loss is signalled once; a further list without it moves
// false into wasPresent and stays silent.
void AudioConfigurationWidget::AudioDevices(const QMap<QString, QString>& input_devices,
                                            const QMap<QString, QString>& output_devices,
                                            bool alsa_adm) {
  const bool inputPresent = input_devices.contains(inputs_.configured);
  const bool outputPresent = output_devices.contains(outputs_.configured);
  // exchange returns true for the first list only. Both flags then start equal, so a device
  // already missing at the start is not reported as lost.
  if (firstList_.exchange(false)) {
    inputs_.wasPresent = inputs_.present = inputPresent;
    outputs_.wasPresent = outputs_.present = outputPresent;
  } else {
    // The pairs hold pointers, so the assignments reach the members although each pair is copied.
    for (auto [direction, present] :
         {std::pair{&inputs_, inputPresent}, std::pair{&outputs_, outputPresent}}) {
      direction->wasPresent = direction->present;
      direction->present = present;
    }
  }
  const bool inputLost = inputs_.wasPresent && !inputs_.present;
  const bool outputLost = outputs_.wasPresent && !outputs_.present;
  Rebuild(inputs_, input_devices, alsa_adm, inputPresent);
  // Emitted after the rebuild, so a receiver finds the box already showing its fallback item.
  if (inputLost) emit OutAudioInputDeviceFallbackedToSameAsSystemSignal();
  Rebuild(outputs_, output_devices, alsa_adm, outputPresent);
  if (outputLost) emit OutAudioOutputDeviceFallbackedToSameAsSystemSignal();
}

// Refills one box and selects its device. Neither clearing nor selecting from code fires
// activated, so nothing is saved by it.
void AudioConfigurationWidget::Rebuild(Direction& direction, const QMap<QString, QString>& devices,
                                       bool alsa_adm, bool present) {
  QComboBox* box = direction.box;
  box->clear();
  // QMap walks its keys in ascending order: the guid order.
  for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
    QString text;
    // The two system entries are known by their names and shown translated. With alsa_adm another
    // device gets its guid in front: key "hw:1" and name "Mic" read "[hw:1] Mic".
    if (it.value() == QLatin1String("System")) {
      text = tr("Same as System");
    } else if (it.value() == QLatin1String("System_Communication")) {
      text = tr("Same as System communication device");
    } else if (alsa_adm) {
      text = QStringLiteral("[") + it.key() + QStringLiteral("] ") + it.value();
    } else {
      text = it.value();
    }
    box->addItem(text);
    // The untouched guid and name go into the roles: Save and showEvent send these, not the text.
    box->setItemData(box->count() - 1, it.key(), kGuidRole);
    box->setItemData(box->count() - 1, it.value(), kNameRole);
  }
  // A missing device falls back to the item with guid "0". If the list has no such item either,
  // findData gives -1 and the box shows no selection.
  box->setCurrentIndex(
      box->findData(present ? direction.configured : QStringLiteral("0"), kGuidRole,
                    Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void AudioConfigurationWidget::UpdateVuMeter(float value) {
  // Levels measured before the stop may still arrive after it: a hidden page keeps its meter
  // empty.
  if (!isVisible()) return;
  meter_->SetValue(value);
}

// While the page is hidden the given device is not kept: showEvent meters whatever the input box
// then has as current.
void AudioConfigurationWidget::SetVuMeterAudioInputDevice(const QString& guid,
                                                          const QString& name, bool) {
  if (isVisible()) StartInputMetering(guid, name);
}

void AudioConfigurationWidget::StartInputMetering(const QString& guid, const QString& name) {
  Json::Value message(Json::objectValue);
  message["type"] = "start_input_metering";
  message["device_guid"] = guid.toStdString();
  message["device_name"] = name.toStdString();
  SendToCore(message);
}

void AudioConfigurationWidget::StopInputMetering() {
  // Emptied at once, without waiting for the core; UpdateVuMeter refuses late levels while the
  // page is hidden, so the meter is still empty at the next show.
  meter_->SetValue(kMeterOff);
  Json::Value message(Json::objectValue);
  message["type"] = "stop_input_metering";
  SendToCore(message);
}

void AudioConfigurationWidget::showEvent(QShowEvent* event) {
  VLOG(kLogVerbose) << "AudioConfigurationWidget: show event";
  ConfigurationDialogTab::showEvent(event);
  Json::Value refresh(Json::objectValue);
  refresh["type"] = "get_audio_devices";
  refresh["force_refresh"] = true;
  SendToCore(refresh);
  // The refreshed list arrives later, so metering begins with the item current now. Before the
  // first list the box has no item, and both texts are empty.
  StartInputMetering(input_->currentData(kGuidRole).toString(),
                     input_->currentData(kNameRole).toString());
}

void AudioConfigurationWidget::hideEvent(QHideEvent* event) {
  VLOG(kLogVerbose) << "AudioConfigurationWidget: close event";
  ConfigurationDialogTab::hideEvent(event);
  StopInputMetering();
}

// sender() names a control only while a signal is being delivered. In a direct call it is null,
// which matches no branch in Save, so nothing is emitted.
void AudioConfigurationWidget::SaveConfiguration(bool force_save) {
  if (!force_save) Save(sender());
}

// Builds a document with the "audio" section and the keys of this one control, so the other
// settings are not sent along. A device pick also emits the signal of its direction, after the
// general one.
void AudioConfigurationWidget::Save(QObject* control) {
  Json::Value document;
  Json::Value& audio = document["audio"];
  if (control == output_ || control == input_) {
    auto* box = static_cast<QComboBox*>(control);
    const QString guid = box->currentData(kGuidRole).toString();
    const QString name = box->currentData(kNameRole).toString();
    // For the output box the keys become "audio_output_device_guid" and
    // "audio_output_device_name", the same guid key that ConfigurationUpdated listens for.
    const char* prefix = control == output_ ? "audio_output_device_" : "audio_input_device_";
    audio[std::string(prefix) + "guid"] = guid.toStdString();
    audio[std::string(prefix) + "name"] = name.toStdString();
    emit OutSaveConfigurationSignal(document);
    if (control == output_) {
      emit OutSaveOutputAudioConfigurationSignal(guid, name);
    } else {
      emit OutSaveInputAudioConfigurationSignal(guid, name);
    }
  } else if (control == agc_ || control == dfn_) {
    audio[control == agc_ ? "agc_enabled" : "dfn_enabled"] =
        static_cast<QCheckBox*>(control)->isChecked();
    emit OutSaveConfigurationSignal(document);
  }
}

void AudioConfigurationWidget::ApplyTheme() {
  setStyleSheet(PageStyleSheet(QStringLiteral("AudioConfigurationWidget")));
  hint_->setStyleSheet(DescriptionLabelStyleSheet());
  // Must come before the loop below: a size hint is computed with the style in force at that
  // moment.
  ApplyComboBoxStyle(this);
  // The meter below the input list must not squeeze it: both lists keep their full height.
  for (QComboBox* box : {output_, input_}) box->setMinimumHeight(box->sizeHint().height());
}
