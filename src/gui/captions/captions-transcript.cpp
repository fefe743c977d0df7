// Where transcripts are kept and what a saved transcript holds.
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"
#include "gui/app/config-manager.h"
#include "gui/app/presence-state.h"
#include "gui/captions/captions-manager.h"

namespace {

// Lists the user first, then the participants, then the senders of lines whose name matches no
// participant, so that somebody who spoke but is absent from `participants` is still named.
QStringList ParticipantLabels(const QList<CaptionParticipant>& participants,
                              const QList<CaptionLine>& lines) {
  QStringList labels;
  QString own = PresenceState::Instance()->Username();
  const QString ownEmail =
      QString::fromStdString(ConfigManager::Instance()->TextSetting("server", "user_email"));
  if (!ownEmail.isEmpty()) own += QStringLiteral(" (%1)").arg(ownEmail);
  labels.append(own);
  for (const CaptionParticipant& participant : participants) {
    if (!participant.email.isEmpty()) {
      labels.append(QStringLiteral("%1 (%2)").arg(participant.userName, participant.email));
    } else {
      // The web mark appears only without an email: a web participant with one is labelled by name
      // and email like the others.
      labels.append(participant.web ? participant.userName + QStringLiteral(" (web)")
                                    : participant.userName);
    }
  }
  for (const CaptionLine& line : lines) {
    QString label = line.senderName;
    if (!line.senderEmail.isEmpty()) label += QStringLiteral(" (%1)").arg(line.senderEmail);
    const bool isParticipant = std::any_of(
        participants.begin(), participants.end(),
        [&](const CaptionParticipant& participant) { return participant.userName == line.senderName; });
    // Participants are matched by name alone, whatever their email. The `contains` test keeps a
    // sender of many lines to one label, and also skips the user's own lines when their label
    // equals the first entry.
    if (!isParticipant && !labels.contains(label)) labels.append(label);
  }
  return labels;
}

}  // namespace

// Creates the folder on demand; mkpath also succeeds when it already exists. An empty result means
// there is no usable folder, and SaveTranscript then gives up.
QString CaptionsManager::TranscriptsFolder() {
  std::string root;
  if (!GetFolderFilePath(kFolderLocalData, "Velnor", "", root)) return {};
  const QString folder = QDir(QString::fromStdString(root)).filePath(QStringLiteral("Transcripts"));
  if (!QDir().mkpath(folder)) return {};
  // Transcripts are the user's own words: nobody else reads them.
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner);
  return folder;
}

// Writes the collected lines to a new text file and returns true only when everything reached it.
// The lines stay in memory, so a second call writes another file under the next free number.
bool CaptionsManager::SaveTranscript() {
  const QString folder = TranscriptsFolder();
  if (folder.isEmpty() || transcriptLines_.isEmpty()) {
    VLOG(kLogError) << "CaptionsManager: no transcript to save";
    return false;
  }
  // Without valid session times, the first and last lines bound the session; the check above
  // guarantees that there is at least one line.
  const QDateTime start = sessionStart_.isValid() ? sessionStart_ : transcriptLines_.front().time;
  const QDateTime end = sessionEnd_.isValid() ? sessionEnd_ : transcriptLines_.back().time;
  // The time uses a dash because a colon is not allowed in Windows file names. Sessions starting
  // within the same minute share this base, which the numbering below tells apart.
  const QString base = start.toString(QStringLiteral("yyyy-MM-dd HH-mm"));
  const QDir dir(folder);
  QString path = dir.filePath(base + QStringLiteral(".txt"));
  QFile file;
  // A new file only: a name taken meanwhile moves on to the next number, nothing is overwritten.
  for (int n = 2;; ++n) {
    file.setFileName(path);
    if (!QFile::exists(path) &&
        file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::NewOnly)) {
      break;
    }
    // When opening failed and the name is still free, the folder itself cannot be written and
    // another number would not help. Otherwise the names run "base.txt", "base (2).txt", "base
    // (3).txt", and the limit ends the search.
    if (!QFile::exists(path) || n > 10000) {
      VLOG(kLogError) << "CaptionsManager: cannot write the transcript";
      return false;
    }
    path = dir.filePath(base + QStringLiteral(" (%1).txt").arg(n));
  }

  const QLocale locale = QLocale::system();
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  // The long format carries the time zone, which would repeat on every line: "HH:mm:ss t" becomes
  // "HH:mm:ss". The trim covers locales that put the zone first.
  timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+")));
  timeFormat = timeFormat.trimmed();
  // Whole minutes, rounded down but at least 1: 150 seconds give 2, and 30 seconds give 1 instead
  // of 0. An end before the start also gives 1.
  const qint64 minutes = std::max<qint64>(1, start.secsTo(end) / 60);
  const QStringList labels = ParticipantLabels(participants_, transcriptLines_);

  QTextStream out(&file);
  out.setEncoding(QStringConverter::Utf8);
  out << tr("Session transcript") << '\n';
  out << tr("Date: %1").arg(locale.toString(start.date(), QLocale::LongFormat) + QLatin1Char(' ') +
                            locale.toString(start.time(), QLocale::ShortFormat))
      << '\n';
  out << tr("Duration: %1 min").arg(minutes) << '\n';
  out << tr("Participants: %1").arg(labels.join(QStringLiteral(", "))) << '\n' << '\n';
  for (const CaptionLine& line : transcriptLines_) {
    // Uses senderName, not speakerLabel, so the user's own lines carry a name that still makes
    // sense to another reader.
    out << '[' << locale.toString(line.time.time(), timeFormat) << "] " << line.senderName
        << ": " << line.text << '\n';
  }
  // The stream's buffer must go into the file before file.flush() hands the file's buffer to the
  // system; only then do the status checks cover the last lines, for instance on a full disk.
  out.flush();
  const bool written = out.status() == QTextStream::Ok && file.flush() &&
                       file.error() == QFileDevice::NoError;
  file.close();
  // Closing can fail too, so the error is looked at once more after it.
  if (!written || file.error() != QFileDevice::NoError) {
    // A half-written transcript is worse than none: the user is told it was not saved.
    file.remove();
    VLOG(kLogError) << "CaptionsManager: cannot write the transcript";
    return false;
  }
  VLOG(kLogInfo) << "CaptionsManager: transcript saved, " << transcriptLines_.size() << " lines";
  return true;
}
