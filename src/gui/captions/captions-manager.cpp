/*
 * Holds the state of live captions on this computer and drives the captions window from it.
 * InMessage sorts messages by type; the handlers change the lines, the status text or the download
 * progress and then call RefreshWindow, which shows the whole state. The lines on screen are few
 * and change while someone speaks, whereas the transcript takes final lines and outlives the
 * captions being switched off. While a model downloads, most status changes hold back so that the
 * percentage stays visible.
 */
#include "gui/captions/captions-manager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "common/foundation/ipc-client.h"
#include "common/foundation/json-read.h"
#include "common/foundation/log-message.h"
#include "common/foundation/pipe-names.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/captions/caption-model-downloader.h"
#include "gui/captions/captions-window.h"
#include "gui/toolkit/translation-manager.h"

namespace {

// "id" may be a string or a number; either is used as text.
QString IdMember(const Json::Value& message) {
  // For a message that is not an object the null value fails the tests below, and the id is empty.
  const Json::Value& value = message.isObject() ? message["id"] : Json::Value::nullSingleton();
  if (value.isString()) return QString::fromStdString(value.asString());
  // The integer tests come before isDouble, which accepts integers too: as a double, 12345678
  // would become "1.23457e+07" and neighbouring ids would share one text.
  if (value.isInt64()) return QString::number(value.asInt64());
  if (value.isUInt64()) return QString::number(value.asUInt64());
  if (value.isDouble()) return QString::number(value.asDouble());
  return {};
}

bool TranscribeOwnVoice() {
  const Json::Value value = ConfigManager::Instance()->Setting("captions", "transcribe_own_voice");
  // A missing setting or one of another type counts as on.
  return value.isBool() ? value.asBool() : true;
}

bool SendToCore(const Json::Value& message) {
  return SendPipeRequest(kServicePipe, message, nullptr) == PipeRequestStatus::kOk;
}

QString OwnName() { return PresenceState::Instance()->Username(); }

}  // namespace

CaptionsManager* CaptionsManager::Instance() {
  static CaptionsManager* instance = new CaptionsManager;
  return instance;
}

CaptionsManager::CaptionsManager() : lookup_(FindCaptionModelDefinition) {
  downloader_ = new CaptionModelDownloader(this);
  connect(downloader_, &CaptionModelDownloader::ProgressSignal, this, [this](int percent) {
    statusText_ = tr("Downloading the captions model: %1%").arg(percent);
    // Kept apart from the text for the window's progress display; -1 stands for no download.
    downloadProgress_ = percent;
    RefreshWindow();
  });
  connect(downloader_, &CaptionModelDownloader::FinishedSignal, this,
          &CaptionsManager::OnModelDownloaded);
}

void CaptionsManager::InMessage(const Json::Value& message, QWidget* anchor) {
  const QString type = JsonMembers(message).QStringOf("type");
  if (type == QLatin1String("captions_state")) {
    HandleCaptionsState(message, anchor);
  } else if (type == QLatin1String("caption")) {
    HandleCaption(message);
  } else if (type == QLatin1String("captions_model_needed")) {
    // A model that the lookup does not know is ignored.
    if (const CaptionModelDefinition* entry =
            lookup_(JsonMembers(message).QStringOf("model").toStdString())) {
      StartModelDownload(entry);
    }
  } else if (type == QLatin1String("captions_preparing") ||
             type == QLatin1String("captions_ready")) {
    // The flag is kept up to date even during a download, whose success handler then builds the
    // status text from it.
    preparing_ = type == QLatin1String("captions_preparing");
    if (!downloader_->IsDownloading()) {
      statusText_ = DefaultStatusText();
      RefreshWindow();
    }
  } else if (type == QLatin1String("captions_downgraded")) {
    // This text gives way to the default after a while, unlike the two failure texts below, which
    // have no timer of their own.
    ShowNotice(tr("Your computer was too slow for high accuracy, switched to Standard"));
  } else if (type == QLatin1String("captions_unsupported")) {
    statusText_ = tr("This computer cannot transcribe your voice");
    RefreshWindow();
  } else if (type == QLatin1String("captions_error")) {
    preparing_ = false;
    statusText_ = JsonMembers(message).QStringOf("reason") == QLatin1String("too_slow")
                      ? tr("This computer is too slow to transcribe your voice")
                      : tr("Your voice could not be transcribed");
    RefreshWindow();
  }
}

void CaptionsManager::HandleCaptionsState(const Json::Value& message, QWidget* anchor) {
  const bool isOn = JsonMembers(message).Bool("enabled", false);
  const bool ended = JsonMembers(message).Bool("ended", false);
  const bool wasOn = enabled_;
  if (ended) {
    // The list is just marked, so the participants can still be read after the session until
    // AddParticipant gets the first one of the next.
    participantsStale_ = true;
    // The flag keeps a repeated end message from announcing the same transcript twice. An empty
    // transcript is not announced.
    if (!transcriptReported_ && !transcriptLines_.isEmpty()) {
      transcriptReported_ = true;
      sessionEnd_ = QDateTime::currentDateTime();
      emit TranscriptReadySignal(static_cast<int>(transcriptLines_.size()));
    }
  } else if (isOn && (transcriptReported_ || !sessionStart_.isValid())) {
    // Reached after a reported transcript or when no start is set. Captions switched off and on
    // again before that keep their lines and their start time.
    transcriptLines_.clear();
    transcriptReported_ = false;
    sessionStart_ = QDateTime::currentDateTime();
    sessionEnd_ = QDateTime();
  }
  // Made at the first switching on and kept from then on. Hiding it changes shownHere_ alone;
  // captions stay enabled.
  if (isOn && !window_) {
    window_ = new CaptionsWindow(nullptr);
    connect(window_, &CaptionsWindow::HideSignal, this, [this] { SetShownHere(false); });
  }
  if (window_) {
    QScreen* screen = nullptr;
    if (anchor && anchor->window()) screen = anchor->window()->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // The second argument is true just on the change from off to on, so a repeated state message
    // does not pass for a new start.
    window_->SetScreen(screen, isOn && !wasOn);
  }
  if (isOn != wasOn) {
    // Set before EnabledSignal, so that listeners already read the new state.
    enabled_ = isOn;
    onScreenLines_.clear();
    if (!isOn) preparing_ = false;
    if (!downloader_->IsDownloading()) statusText_ = DefaultStatusText();
    emit EnabledSignal(isOn);
    // Switching on brings back a window hidden earlier. A repeated "enabled" message does not get
    // here and leaves it hidden.
    if (isOn) SetShownHere(true);
  }
  RefreshWindow();
}

void CaptionsManager::HandleCaption(const Json::Value& message) {
  if (!enabled_) return;
  CaptionLine line;
  // Ids may repeat between speakers, so the sender is part of the key: a message with id 7 and no
  // "from" gets "me:7".
  line.key = JsonMembers(message).QStringOf("from", "me") + QLatin1Char(':') + IdMember(message);
  line.senderName = JsonMembers(message).QStringOf("from_name");
  if (line.senderName.isEmpty()) line.senderName = OwnName();
  if (JsonMembers(message).Bool("mine", false)) {
    line.senderEmail = QString::fromStdString(
        ConfigManager::Instance()->TextSetting("server", "user_email"));
    // "You" is for the screen; senderName keeps the real name for the transcript.
    line.speakerLabel = tr("You");
  } else {
    line.senderEmail = JsonMembers(message).QStringOf("from_email");
    line.speakerLabel = line.senderName;
  }
  line.text = JsonMembers(message).QStringOf("text");
  line.time = QDateTime::currentDateTime();
  const bool final = JsonMembers(message).Bool("final", false);

  auto found = std::find_if(onScreenLines_.begin(), onScreenLines_.end(),
                            [&](const CaptionLine& shown) { return shown.key == line.key; });
  if (!line.text.isEmpty()) {
    if (found == onScreenLines_.end()) {
      onScreenLines_.append(line);
      while (onScreenLines_.size() > kMaxLines) onScreenLines_.removeFirst();
    } else {
      // Rewritten in place: the line keeps its place and its first time.
      line.time = found->time;
      *found = line;
    }
  } else if (found != onScreenLines_.end()) {
    // An empty text withdraws a line that is on screen; for an unknown key it does nothing.
    onScreenLines_.erase(found);
  }
  // Partial texts never enter the transcript. A line that was on screen brings the time of its
  // first partial text, not that of the final one.
  if (final && !line.text.isEmpty()) transcriptLines_.append(line);
  RefreshWindow();
}

QString CaptionsManager::DefaultStatusText() const {
  // Preparation comes before the setting. An empty result means that there is nothing to report.
  if (preparing_) return tr("Preparing the transcription of your voice...");
  return TranscribeOwnVoice() ? QString() : tr("Your voice is not transcribed");
}

void CaptionsManager::OnTranscribeOwnVoiceChanged(bool on) {
  // Works from the argument, not from the stored setting. During a download the text is left
  // alone, and OnModelDownloaded replaces it at the end.
  if (!on) preparing_ = false;
  if (downloader_->IsDownloading()) return;
  statusText_ = on ? QString() : tr("Your voice is not transcribed");
  RefreshWindow();
}

void CaptionsManager::SetShownHere(bool shown) {
  // The early return keeps ShownHereSignal to real changes.
  if (shown == shownHere_) return;
  shownHere_ = shown;
  emit ShownHereSignal(shown);
  RefreshWindow();
}

void CaptionsManager::ShowNotice(const QString& text) {
  statusText_ = text;
  RefreshWindow();
  const int generation = ++noticeGeneration_;
  QTimer::singleShot(noticeMs_, this, [this, generation] {
    // A newer notice makes older timers harmless: the first notice takes 1, the second 2, and the
    // first timer then finds 2 and leaves the second text to its own timer.
    if (generation != noticeGeneration_ || downloader_->IsDownloading()) return;
    statusText_ = DefaultStatusText();
    RefreshWindow();
  });
}

void CaptionsManager::StartModelDownload(const CaptionModelDefinition* entry) {
  if (downloader_->IsDownloading()) return;
  // Set before Start, which can fail and emit FinishedSignal before it returns; set afterwards,
  // these values would cover the failure text.
  statusText_ = tr("Downloading the captions model: %1%").arg(0);
  downloadProgress_ = 0;
  RefreshWindow();
  downloader_->Start(entry);
}

void CaptionsManager::OnModelDownloaded(bool succeeded) {
  // Cleared for both outcomes, before RefreshWindow passes it on.
  downloadProgress_ = -1;
  if (succeeded) {
    statusText_ = DefaultStatusText();
    RefreshWindow();
    Json::Value refresh(Json::objectValue);
    refresh["type"] = "captions_refresh";
    // A failed send is logged and not tried again; the model stays in place.
    if (!SendToCore(refresh)) {
      VLOG(kLogError) << "CaptionsManager: the core was not told the model is there";
    }
    return;
  }
  statusText_ = tr("The captions model could not be downloaded. Your voice is not transcribed");
  RefreshWindow();
}

void CaptionsManager::RefreshWindow() {
  if (!window_) return;
  // Both are needed: enabled_ is the captions' own state, shownHere_ this screen's choice.
  if (!enabled_ || !shownHere_) {
    window_->hide();
    return;
  }
  QList<QPair<QString, QString>> lines;
  for (const CaptionLine& line : onScreenLines_) lines.append({line.speakerLabel, line.text});
  window_->SetLines(lines);
  // With neither lines nor status the window would be blank, so a title stands in. Once there are
  // lines, an empty status stays empty.
  window_->SetStatus(lines.isEmpty() && statusText_.isEmpty() ? tr("Live captions") : statusText_);
  window_->SetProgress(downloadProgress_);
  window_->show();
}

// Sends the wish and leaves enabled_ alone, which changes when a "captions_state" message arrives.
// A failed send therefore leaves the state as it was.
void CaptionsManager::SendEnabled(bool enabled) {
  Json::Value message(Json::objectValue);
  message["type"] = "captions_enable";
  message["enabled"] = enabled;
  if (!SendToCore(message)) {
    VLOG(kLogError) << "CaptionsManager: the switch did not reach the core";
  }
}

void CaptionsManager::SendAppLanguage() {
  Json::Value message(Json::objectValue);
  message["type"] = "captions_app_language";
  message["language"] = TranslationManager::Instance()->CurrentLanguage().toStdString();
  if (!SendToCore(message)) {
    VLOG(kLogError) << "CaptionsManager: the core was not told the app language";
  }
}

void CaptionsManager::AddParticipant(const QString& sessionToken, const QString& userName,
                                     const QString& email, bool web) {
  // The first participant after a session's end clears the old list; later ones add to the new
  // list.
  if (participantsStale_) {
    participants_.clear();
    participantsStale_ = false;
  }
  for (CaptionParticipant& participant : participants_) {
    if (participant.sessionToken != sessionToken) continue;
    participant.userName = userName;
    // An empty email does not wipe out a known one. The web flag stays as first given.
    if (!email.isEmpty()) participant.email = email;
    return;
  }
  participants_.append({sessionToken, userName, email, web});
}

QList<QPair<QString, QString>> CaptionsManager::LanguageChoices() {
  const QString current = TranslationManager::Instance()->CurrentLanguage();
  const QList<QPair<QString, QString>> available = TranslationManager::AvailableLanguages();
  // The code itself serves as the name if the current language is not in the list.
  QString name = current;
  for (const auto& [code, displayName] : available) {
    if (code == current) name = displayName;
  }
  QList<QPair<QString, QString>> choices;
  // The pairs here are (display name, code), the reverse of AvailableLanguages.
  choices.append({tr("Same as the app (%1)").arg(name), QStringLiteral("app")});
  choices.append({tr("Automatic"), QStringLiteral("auto")});
  for (const auto& [code, displayName] : available) {
    if (code != QLatin1String("system")) choices.append({displayName, code});
  }
  return choices;
}

// Adds to the transcript alone: the line has no key, is not shown and can not be rewritten. An
// invalid time is replaced by the current one.
void CaptionsManager::AddTranscriptLine(const QString& senderName, const QString& senderEmail,
                                        const QString& text, const QDateTime& time) {
  CaptionLine line;
  line.senderName = senderName;
  line.senderEmail = senderEmail;
  line.speakerLabel = senderName;
  line.text = text;
  line.time = time.isValid() ? time : QDateTime::currentDateTime();
  transcriptLines_.append(line);
}

void CaptionsManager::ClearTranscript() {
  transcriptLines_.clear();
  transcriptReported_ = false;
  // Without a valid start, the next "enabled" state that does not also end the session begins a
  // new transcript.
  sessionStart_ = QDateTime();
  sessionEnd_ = QDateTime();
}

void CaptionsManager::ResetForTests() {
  enabled_ = false;
  shownHere_ = true;
  preparing_ = false;
  statusText_.clear();
  downloadProgress_ = -1;
  // Raised, not zeroed, so that a notice timer still pending can not match a later notice. The
  // members are set directly, so no signal goes out.
  ++noticeGeneration_;
  onScreenLines_.clear();
  participants_.clear();
  participantsStale_ = false;
  noticeMs_ = kNoticeMs;
  lookup_ = FindCaptionModelDefinition;
  ClearTranscript();
  if (window_) window_->hide();
}
