/*
 * Turns one HostSessionControlBar into the signals and slots that the session works with. The
 * constructor builds the control bar, copies pointers to its widgets and actions, then connects
 * them, so a click or menu choice leaves as a signal. State comes back through setters and the
 * In... signals, which are passed on to the control bar or its children. Device menus are refilled
 * when they are about to open: cameras are listed on the spot, while audio devices are requested
 * over the service pipe and arrive later through AudioDevices. The current choices are read from
 * ConfigManager each time, not kept here.
 */
#include "gui/host-session/session-bar-widget.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "common/media/hold-music-controller.h"
#include "common/media/video/webcam-capturer-singleton.h"
#include "gui/app/config-manager.h"
#include "gui/host-session/host-session-control-bar.h"
#include "gui/host-session/interaction-mode-widget.h"
#include "gui/input/shortcuts-manager.h"
#include "gui/main/onboarding.h"
#include "gui/toolkit/bar-helpers.h"
#include "gui/session/device-split-button.h"
#include "gui/session/session-control-bar-window.h"
#include "gui/toolkit/avatar-widget.h"
#include "gui/session/share-buttons.h"
#include "gui/toolkit/menu.h"
#include "gui/toolkit/push-button.h"
#include "gui/viewer/interaction-mode-widget.h"

namespace {

// A position handed to ViewerShortcutSequence for the mute action; it has to keep matching the row
// order used there.
constexpr int kAudioStateRow = 6;

// A text setting; absent or of another JSON type reads as empty.
QString TextSetting(const char* section, const char* key) {
  // The type is checked first because asString would turn a number into text and fail on an array
  // or object.
  const Json::Value value = ConfigManager::Instance()->Setting(section, key);
  return value.isString() ? QString::fromStdString(value.asString()) : QString();
}

// A boolean setting; absent or of another JSON type reads as the fallback.
bool FlagSetting(const char* section, const char* key, bool fallback) {
  // asBool reads a null value as false, so without the type check an absent setting could never
  // yield a fallback of true.
  const Json::Value value = ConfigManager::Instance()->Setting(section, key);
  return value.isBool() ? value.asBool() : fallback;
}

// Wraps the changed keys under their section name, so a save carries nothing else:
// Section("audio", {"agc_enabled": false}) gives {"audio": {"agc_enabled": false}}.
Json::Value Section(const char* section, const Json::Value& members) {
  Json::Value document(Json::objectValue);
  document[section] = members;
  return document;
}

}  // namespace

// The order matters: the control bar comes first, then the copied pointers, then the Connect...
// methods that use them. Connecting through a pointer that is still null would only log a Qt
// warning and leave the button dead.
SessionBarWidget::SessionBarWidget(bool standalone, QWidget* parent)
    : QWidget(parent), standalone_(standalone) {
  VLOG(kLogVerbose) << "SessionBarWidget: create";
  setFixedHeight(48);
  // Made inside the bar: a control bar (it has a sheet of its own) that joins a parent later is
  // restyled, widget by widget, once more.
  controlBar_ = new HostSessionControlBar(standalone_, this);
  // A docked bar stretches over the width it is given; a standalone one does not, and is aligned
  // left in the layout below.
  controlBar_->SetExpanding(!standalone_);
  // The 48 pixels above are only the starting height. Later changes come from the control bar, and
  // the new height is fixed on this widget before the signal goes out, so a listener already finds
  // it applied.
  connect(controlBar_, &SessionControlBar::HeightChangedSignal, this, [this](int height) {
    setFixedHeight(height);
    emit HeightChangedSignal(height);
  });

  // These pointers are borrowed from the control bar and are not deleted here; they serve as
  // shortcuts for the methods of this class.
  avatar_ = controlBar_->ProductAvatar();
  nameLabel_ = controlBar_->TitleLabel();
  recordingDot_ = controlBar_->RecordingDot();
  recordingTime_ = controlBar_->DurationLabel();
  recordingStatus_ = controlBar_->RecordingPill();
  waitingWidget_ = controlBar_->WaitingWidget();
  interactionMode_ = controlBar_->InteractionMode();
  shareButton_ = controlBar_->ShareButton();
  micButton_ = controlBar_->MicButton();
  camButton_ = controlBar_->CamButton();
  moreButton_ = controlBar_->MoreButton();
  endButton_ = controlBar_->EndButton();
  addParticipants_ = controlBar_->AddParticipantsAction();
  meetingLink_ = controlBar_->MeetingLinkAction();
  userList_ = controlBar_->UserListAction();
  hubAction_ = controlBar_->SessionHubAction();
  chatAction_ = controlBar_->ChatEntryAction();
  toolbarAction_ = controlBar_->ToolbarAction();
  preferences_ = controlBar_->PreferencesAction();
  recordAction_ = controlBar_->RecordAction();
  drawMenu_ = controlBar_->DrawSettingsMenu();
  fadeAway_ = controlBar_->FadeAwayAction();
  eraseMine_ = controlBar_->EraseMineAction();
  eraseAll_ = controlBar_->EraseAllAction();
  moreMenu_ = controlBar_->MoreMenu();

  ConnectInteractionAndShare();
  muteAction_ = new QAction(this);
  muteAction_->setShortcut(ViewerShortcutSequence(kAudioStateRow));
  // With the application context the shortcut is not tied to the window that holds the bar: it can
  // also fire while another window of the application is active.
  muteAction_->setShortcutContext(Qt::ApplicationShortcut);
  // The same signal as the microphone button's, so whoever handles muting needs no separate path
  // for the keyboard.
  connect(muteAction_, &QAction::triggered, this, &SessionBarWidget::OutAudioInputMutedSignal);
  ConnectControlBar();
  ConnectEntries();
  // Lets eventFilter see the menu's events before the menu itself does.
  moreMenu_->installEventFilter(this);

  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  if (standalone_) layout_->setAlignment(Qt::AlignLeft);
  layout_->addWidget(controlBar_);
  connect(ShortcutsManager::Instance(), &ShortcutsManager::ShortcutSignal, this,
          &SessionBarWidget::Shortcuts);

  // A docked bar hides the avatar, the title and the recording pill. This comes last, when the
  // widgets are connected and in the layout.
  avatar_->setVisible(standalone_);
  controlBar_->SetTitleVisible(standalone_);
  recordingStatus_->setVisible(standalone_);
}

void SessionBarWidget::SetSharingPresenceUpdatedByOwner() {
  shareButton_->SetPresenceUpdatedByOwner(true);
}

// The control bar, the layout and the mute action are children of this widget, so Qt deletes them
// after this body has run.
SessionBarWidget::~SessionBarWidget() {
  VLOG(kLogVerbose) << "SessionBarWidget: destroy";
}

// Connects both directions: In... signals emitted on this bar go down to the share button and the
// mode widget, and their requests go up as Out... signals. Signals are chained to signals, so
// nothing is stored on the way.
void SessionBarWidget::ConnectInteractionAndShare() {
  // The same share button signal is also forwarded further down. Qt calls receivers in the order
  // of connection, so the onboarding step is completed before the request leaves the bar.
  connect(shareButton_, &ShareButtonBase::RequestSharingInformationSignal, this,
          [] { Onboarding::Complete(QStringLiteral("host_select_share")); });
  connect(interactionMode_, &InteractionModeWidget::MenuShownSignal, this,
          [] { Onboarding::Complete(QStringLiteral("host_interaction_mode")); });

  connect(this, &SessionBarWidget::InHostInteractionChangedSignal, interactionMode_,
          &InteractionModeWidget::InHostInteractionChanged);
  connect(this, &SessionBarWidget::InHostInteractionEscapedSignal, interactionMode_,
          &InteractionModeWidget::InEscapeCurrentInteractionMode);
  connect(interactionMode_, &InteractionModeWidget::OutHostInteractionModeChangedSignal, this,
          &SessionBarWidget::OutHostInteractionModeChangedSignal);
  connect(this, &SessionBarWidget::InResetDefaultInteractionModeSignal, interactionMode_,
          &InteractionModeWidget::InResetDefaultInteractionMode);
  connect(this, &SessionBarWidget::InCurrentSharingStateSignal, shareButton_,
          &ShareButtonBase::SetCurrentSharingState);
  // The sharing state has two receivers: the share button shows it, and the mode widget is told
  // right after it.
  connect(this, &SessionBarWidget::InCurrentSharingStateSignal, interactionMode_,
          &InteractionModeWidget::InCurrentSharingState);
  connect(this, &SessionBarWidget::InAllSharingInformationSignal, shareButton_,
          &ShareButtonBase::SetSharingInformation);

  connect(shareButton_, &ShareButtonBase::RequestCurrentSharingStateSignal, this,
          &SessionBarWidget::OutGetCurrentSharingStateSignal);
  connect(shareButton_, &ShareButtonBase::RequestSharingInformationSignal, this,
          &SessionBarWidget::OutGetAllSharingInformationSignal);
  connect(shareButton_, &ShareButtonBase::SwitchToShareNothingModeSignal, this,
          &SessionBarWidget::OutSwitchToShareNothingModeSignal);
  connect(shareButton_, &ShareButtonBase::ChangeSharedScreenIndexSignal, this,
          &SessionBarWidget::OutChangeSharedScreenIndexSignal);
  connect(shareButton_, &ShareButtonBase::SaveScreenAreaRectsSignal, this,
          &SessionBarWidget::OutSaveScreenAreaRectsSignal);
  connect(shareButton_, &ShareButtonBase::ChangeSharedScreenAreaSignal, this,
          &SessionBarWidget::OutChangeSharedScreenAreaSignal);
  connect(shareButton_, &ShareButtonBase::ChangeSharedWindowIndexSignal, this,
          &SessionBarWidget::OutChangeSharedWindowIndexSignal);
}

void SessionBarWidget::ConnectControlBar() {
  connect(controlBar_, &SessionControlBar::MicToggledSignal, this,
          &SessionBarWidget::OutAudioInputMutedSignal);
  connect(controlBar_, &SessionControlBar::CamToggledSignal, this,
          &SessionBarWidget::OutWebcamMutedSignal);
  // The camera list is built inside this call, so the fresh entries are handed over before the
  // signal returns.
  connect(controlBar_, &SessionControlBar::CamMenuAboutToOpenSignal, this,
          &SessionBarWidget::RefreshVideoDevices);
  connect(controlBar_, &SessionControlBar::VideoDeviceSelectedSignal, this,
          &SessionBarWidget::OnVideoDeviceSelected);
  connect(controlBar_, &SessionControlBar::CamBackgroundSelectedSignal, this,
          &SessionBarWidget::OnCamBackgroundSelected);
  // Choosing an image leads to the video preferences; a background picked directly in the menu
  // goes through OnCamBackgroundSelected instead.
  connect(controlBar_, &SessionControlBar::CamChooseImageSignal, this,
          &SessionBarWidget::OutShowVideoPreferencesSignal);
  // Opening the microphone menu starts two things: a device request whose answer comes later, and
  // a refresh of the processing options that is done at once. Until the answer comes, the menu
  // keeps its earlier device list.
  connect(controlBar_, &SessionControlBar::MicMenuAboutToOpenSignal, this,
          &SessionBarWidget::RequestAudioDevices);
  connect(controlBar_, &SessionControlBar::MicMenuAboutToOpenSignal, this,
          &SessionBarWidget::RefreshAudioProcessingOptions);
  connect(controlBar_, &SessionControlBar::AudioDeviceSelectedSignal, this,
          &SessionBarWidget::OnAudioDeviceSelected);
  connect(controlBar_, &SessionControlBar::AudioProcessingToggledSignal, this,
          &SessionBarWidget::OnAudioProcessingToggled);
}

void SessionBarWidget::ConnectEntries() {
  connect(moreButton_, &QPushButton::clicked, this, &SessionBarWidget::OpenMenu);
  connect(endButton_, &QPushButton::clicked, this, &SessionBarWidget::OutEndSessionSignal);
  connect(addParticipants_, &QAction::triggered, this, &SessionBarWidget::InviteMorePeople);
  connect(meetingLink_, &QAction::triggered, this, &SessionBarWidget::InstantMeeting);
  connect(userList_, &QAction::triggered, this, &SessionBarWidget::ShowOrHideUserListSignal);
  connect(hubAction_, &QAction::triggered, this,
          &SessionBarWidget::OutHideOrShowSessionWindowSignal);
  connect(chatAction_, &QAction::triggered, this,
          &SessionBarWidget::OutHideOrShowChatSessionWidgetSignal);
  // The hub button and the chat action on the bar have signals of their own, distinct from those
  // of the similar menu entries above; do not merge them.
  connect(controlBar_->HubButton(), &QPushButton::clicked, this,
          &SessionBarWidget::OutToggleSessionHubSignal);
  connect(controlBar_->ChatAction(), &QAction::triggered, this,
          &SessionBarWidget::OutToggleChatDockSignal);
  connect(toolbarAction_, &QAction::triggered, this, &SessionBarWidget::HideOrShowToolBar);
  connect(recordAction_, &QAction::triggered, this, &SessionBarWidget::OutSessionRecord);
  connect(fadeAway_, &QAction::triggered, this, &SessionBarWidget::OutFadeAwayDrawingsSignal);
  // No loop arises between this and the line above: QAction emits triggered when the user
  // activates it, not when setChecked is called.
  connect(this, &SessionBarWidget::InFadeAwayDrawingsSignal, fadeAway_, &QAction::setChecked);
  connect(eraseMine_, &QAction::triggered, this, &SessionBarWidget::OutEraseDrawingSignal);
  connect(eraseAll_, &QAction::triggered, this, &SessionBarWidget::OutEraseAllDrawingsSignal);
  connect(preferences_, &QAction::triggered, this, &SessionBarWidget::OutShowPreferencesSignal);
}

// Entries follow QMap's key order, so guids sort as text and "10" comes before "2". The system
// names are tested before alsa_adm, so they get no brackets even with ALSA. With ALSA, key "hw:1"
// and value "Mic" give the label "[hw:1] Mic"; the key stays the identifier in every case.
SessionBarWidget::DeviceEntries SessionBarWidget::BuildAudioDeviceEntries(
    const QMap<QString, QString>& devices, bool alsa_adm) {
  DeviceEntries entries;
  for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
    QString label;
    if (it.value() == QLatin1String("System")) {
      label = tr("Same as System");
    } else if (it.value() == QLatin1String("System_Communication")) {
      label = tr("Same as System communication device");
    } else if (alsa_adm) {
      label = "[" + it.key() + "] " + it.value();
    } else {
      label = it.value();
    }
    entries.append({it.key(), label});
  }
  return entries;
}

void SessionBarWidget::AudioDevices(const QMap<QString, QString>& input_audio_devices,
                                    const QMap<QString, QString>& output_audio_devices,
                                    bool alsa_adm) {
  SessionControlBar::DeviceList inputs;
  for (const auto& entry : BuildAudioDeviceEntries(input_audio_devices, alsa_adm)) {
    inputs.append({entry.first, entry.second});
  }
  SessionControlBar::DeviceList outputs;
  for (const auto& entry : BuildAudioDeviceEntries(output_audio_devices, alsa_adm)) {
    outputs.append({entry.first, entry.second});
  }
  // The stored guid marks the current choice and is read now, so a selection saved since the last
  // list counts. It is empty when nothing is stored.
  controlBar_->SetMicrophoneDevices(inputs, TextSetting("audio", "audio_input_device_guid"));
  controlBar_->SetSpeakerDevices(outputs, TextSetting("audio", "audio_output_device_guid"));
}

// Sends the request only; the devices are not taken from this call but arrive through
// AudioDevices. If sending fails, the error is logged and the menu keeps what it had.
void SessionBarWidget::RequestAudioDevices() {
  Json::Value message(Json::objectValue);
  message["type"] = "get_audio_devices";
  message["force_refresh"] = true;
  if (SendPipeRequest(kServicePipe, message, nullptr) != PipeRequestStatus::kOk) {
    VLOG(kLogError) << "SessionBarWidget: get audio devices failed";
  }
}

void SessionBarWidget::OnAudioDeviceSelected(const QString& section_id, const QString& guid,
                                             const QString& name) {
  // The name may be a translated label, so the two system defaults are stored under fixed names,
  // which BuildAudioDeviceEntries recognises in any language. Guid "0" shown as "Same as System"
  // is stored as "System"; other guids keep the given name.
  QString stored = name;
  if (guid == QLatin1String("0")) stored = QStringLiteral("System");
  if (guid == QLatin1String("1")) stored = QStringLiteral("System_Communication");
  // Any section other than "mic" counts as output.
  const bool input = section_id == QLatin1String("mic");
  Json::Value audio(Json::objectValue);
  audio[input ? "audio_input_device_guid" : "audio_output_device_guid"] = guid.toStdString();
  audio[input ? "audio_input_device_name" : "audio_output_device_name"] = stored.toStdString();
  emit OutSaveConfigurationSignal(Section("audio", audio));
  if (input) {
    emit OutSaveInputAudioConfigurationSignal(guid, stored);
  } else {
    emit OutSaveOutputAudioConfigurationSignal(guid, stored);
  }
}

void SessionBarWidget::RefreshAudioProcessingOptions() {
  controlBar_->SetAudioProcessingOptions(FlagSetting("audio", "agc_enabled", true),
                                         FlagSetting("audio", "dfn_enabled", true));
  // The raw stored value is handed over and HoldMusicController decides how it reads, so the rule
  // for absent values stays in one place instead of being a fallback here.
  controlBar_->SetHoldMusicOption(HoldMusicController::ReadsAsEnabled(
      ConfigManager::Instance()->StoredSetting("audio", "hold_music_enabled")));
}

// The option id is used unchanged as the key in the "audio" section, so the ids the control bar
// emits must equal the setting names, such as "agc_enabled".
void SessionBarWidget::OnAudioProcessingToggled(const QString& option_id, bool enabled) {
  Json::Value audio(Json::objectValue);
  audio[option_id.toStdString()] = enabled;
  emit OutSaveConfigurationSignal(Section("audio", audio));
}

void SessionBarWidget::RefreshVideoDevices() {
  SessionControlBar::DeviceList cameras;
  const Json::Value devices = WebcamCapturerSingleton::ListDevices();
  // Anything but an array leaves the list empty, and the menu is still updated, so cameras from an
  // earlier opening do not linger.
  if (devices.isArray()) {
    for (const Json::Value& device : devices) {
      const JsonMembers members(device);
      const QString guid = members.QStringOf("device_guid");
      // A camera without a guid is left out: the guid is what gets saved and later marks the
      // current choice.
      if (!guid.isEmpty()) cameras.append({guid, members.QStringOf("device_name")});
    }
  }
  controlBar_->SetCameraDevices(cameras, TextSetting("webcam", "webcam_device_guid"));
  controlBar_->SetCameraBackground(TextSetting("webcam", "webcam_background_path"),
                                   TextSetting("webcam", "webcam_background_image_path"));
}

void SessionBarWidget::OnVideoDeviceSelected(const QString& guid, const QString& name) {
  Json::Value webcam(Json::objectValue);
  webcam["webcam_device_guid"] = guid.toStdString();
  webcam["webcam_device_name"] = name.toStdString();
  emit OutSaveConfigurationSignal(Section("webcam", webcam));
  emit OutSaveWebcamConfigurationSignal(guid, name);
}

// Two settings are involved: the background in use and the last image chosen. Picking blur while
// "a.png" is stored saves only the first and still passes "a.png" to the menu; picking "b.png"
// saves both.
void SessionBarWidget::OnCamBackgroundSelected(const QString& path) {
  QString custom = TextSetting("webcam", "webcam_background_image_path");
  Json::Value webcam(Json::objectValue);
  webcam["webcam_background_path"] = path.toStdString();
  if (path != QLatin1String(":/webcam_backgrounds/none") &&
      path != QLatin1String(":/webcam_backgrounds/blur")) {
    custom = path;
    webcam["webcam_background_image_path"] = path.toStdString();
  }
  emit OutSaveConfigurationSignal(Section("webcam", webcam));
  emit OutSaveWebcamBackgroundConfigurationSignal(path);
  // Uses the local values rather than reading the settings again, so the menu is right even if the
  // emitted change has not been stored yet.
  controlBar_->SetCameraBackground(path, custom);
}

void SessionBarWidget::SetMicMuted(bool muted) {
  controlBar_->SetMicMuted(muted);
}

void SessionBarWidget::SetWebcamMuted(bool muted) {
  controlBar_->SetCameraMuted(muted);
}

void SessionBarWidget::SetInSession() {
  controlBar_->SetInSession(true);
}

// The window is not owned: window_ is a QPointer and turns null by itself when the window is
// destroyed.
void SessionBarWidget::SetControlBarWindow(SessionControlBarWindow* window) {
  window_ = window;
}

void SessionBarWidget::SetChatOpen(bool open) {
  controlBar_->SetChatOpen(open);
}

void SessionBarWidget::OpenMenu() {
  // popup returns at once, unlike exec, so the hover is cleared while the menu is open. The open
  // menu takes the mouse, and the button might otherwise stay highlighted.
  moreMenu_->popup(MenuPointBelow(moreButton_, moreMenu_));
  ClearButtonHover(moreButton_);
}

void SessionBarWidget::InviteMorePeople() {
  emit OutShowApplicationSignal("contact");
}

void SessionBarWidget::InStatusSessionBar(const Json::Value&) {}
