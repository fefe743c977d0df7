#pragma once

#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>

#include "common/foundation/singleton.h"

// The process-wide captions controller. For now it keeps the final caption lines handed to it
// and saves them as a transcript; no captions arrive from a session yet.
class CaptionsManager : public QObject, public Singleton<CaptionsManager> {
  Q_OBJECT

 public:
  // The one instance, made on first use.
  static CaptionsManager* Instance();

  // The folder of saved transcripts ("Velnor/Transcripts" in the user's local data folder),
  // created when missing; empty when it cannot be resolved or created.
  static QString TranscriptsFolder();

  // One final line of the running session's transcript, timed now.
  void AddTranscriptLine(const QString& sender_name, const QString& sender_email,
                         const QString& text);
  // Forgets the transcript (a new session's starts empty).
  void ClearTranscript();
  int TranscriptLineCount() const { return static_cast<int>(lines_.size()); }

  // Writes the transcript into a new file of the transcripts folder; true when it was written.
  // The reason is logged when there is nothing to save or the file cannot be written.
  bool SaveTranscript();

 signals:
  // A session that has transcript lines has ended.
  void TranscriptReadySignal(int lines);

 private:
  struct Line {
    QString senderName;
    QString senderEmail;
    QString text;
    QDateTime time;
  };

  CaptionsManager() = default;

  std::vector<Line> lines_;
};
