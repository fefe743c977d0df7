#pragma once

#include <functional>
#include <string>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <json/value.h>

#include "common/foundation/caption-models.h"
#include "common/foundation/singleton.h"
#include "gui/captions/captions-window.h"

class CaptionModelDownloader;
class QWidget;

// One caption line, on screen and in the transcript.
struct CaptionLine {
  QString key;           // the sender's "from", ":" and the message's "id"
  QString speakerLabel;  // "You" for the user's own lines, else the sender's name
  QString senderName;
  QString senderEmail;
  QString text;
  QDateTime time;  // when a line with this key first appeared
};

// One participant of the session, for the transcript.
struct CaptionParticipant {
  QString sessionToken;
  QString userName;
  QString email;
  bool web = false;
};

// The process-wide consumer of the core's caption messages, from the Application pipe (sharing)
// and from the viewer's in-session messages (viewing): follows the session's captions state,
// keeps the last three lines in the floating captions window, shows the status of the own
// voice's transcription, downloads the speech model the core asks for, collects and saves
// transcripts, and tells the core the user's switches. Main thread only.
class CaptionsManager : public QObject, public Singleton<CaptionsManager> {
  Q_OBJECT

 public:
  static constexpr int kMaxLines = 3;
  static constexpr int kNoticeMs = 8000;

  static CaptionsManager* Instance();

  // One message of the core ("captions_state", "caption", "captions_model_needed", ...).
  // `anchor` (may be null) names the screen of the captions window.
  void InMessage(const Json::Value& message, QWidget* anchor);
  void AddParticipant(const QString& sessionToken, const QString& userName, const QString& email,
                      bool web);
  // Asks the core to switch captions for everyone; the state follows the core's answer.
  void SendEnabled(bool enabled);
  void SetShownHere(bool shown);
  // After "captions"/"transcribe_own_voice" was saved as `on`.
  void OnTranscribeOwnVoiceChanged(bool on);
  static void SendAppLanguage();
  // (label, code) pairs: "app", "auto", then the interface's languages.
  static QList<QPair<QString, QString>> LanguageChoices();

  bool IsEnabled() const { return enabled_; }
  bool IsShownHere() const { return shownHere_; }

  // Transcripts (captions-transcript.cpp).
  static QString TranscriptsFolder();
  bool SaveTranscript();

  // What tests and the transcript panel look at.
  const QList<CaptionLine>& OnScreenLines() const { return onScreenLines_; }
  const QList<CaptionLine>& TranscriptLines() const { return transcriptLines_; }
  const QList<CaptionParticipant>& Participants() const { return participants_; }
  int TranscriptLineCount() const { return static_cast<int>(transcriptLines_.size()); }
  QString StatusText() const { return statusText_; }
  int DownloadProgress() const { return downloadProgress_; }
  CaptionsWindow* Window() const { return window_; }
  CaptionModelDownloader* Downloader() const { return downloader_; }

  // One final line dated now, and forgetting the transcript, for the transcript panel's tests.
  void AddTranscriptLine(const QString& senderName, const QString& senderEmail,
                         const QString& text, const QDateTime& time = QDateTime());
  void ClearTranscript();
  // Test seams: the notice's duration, the catalogue lookup, and the session's times.
  void SetNoticeMsForTests(int ms) { noticeMs_ = ms; }
  void SetCatalogueForTests(
      std::function<const CaptionModelDefinition*(const std::string&)> lookup) {
    lookup_ = std::move(lookup);
  }
  void SetSessionTimesForTests(const QDateTime& start, const QDateTime& end) {
    sessionStart_ = start;
    sessionEnd_ = end;
  }
  // Back to the state of a fresh process (the window, if any, is hidden and kept).
  void ResetForTests();

 signals:
  void EnabledSignal(bool enabled);
  void ShownHereSignal(bool shown);
  void TranscriptReadySignal(int lines);

 private:
  CaptionsManager();

  void HandleCaptionsState(const Json::Value& message, QWidget* anchor);
  void HandleCaption(const Json::Value& message);
  QString DefaultStatusText() const;
  void ShowNotice(const QString& text);
  void StartModelDownload(const CaptionModelDefinition* entry);
  void OnModelDownloaded(bool succeeded);
  void RefreshWindow();

  bool enabled_ = false;
  bool shownHere_ = true;
  bool preparing_ = false;
  QPointer<CaptionsWindow> window_;
  CaptionModelDownloader* downloader_ = nullptr;
  QString statusText_;
  int downloadProgress_ = -1;
  int noticeGeneration_ = 0;
  QList<CaptionLine> onScreenLines_;
  QList<CaptionLine> transcriptLines_;
  bool transcriptReported_ = false;
  QDateTime sessionStart_;
  QDateTime sessionEnd_;
  QList<CaptionParticipant> participants_;
  bool participantsStale_ = false;

  int noticeMs_ = kNoticeMs;
  std::function<const CaptionModelDefinition*(const std::string&)> lookup_;
};
