#include "gui/captions/captions-manager.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"

CaptionsManager* CaptionsManager::Instance() {
  static CaptionsManager* instance = new CaptionsManager;
  return instance;
}

QString CaptionsManager::TranscriptsFolder() {
  std::string root;
  if (!GetFolderFilePath(kFolderLocalData, "Velnor", "", root)) return {};
  const QString folder = QDir(QString::fromStdString(root)).filePath(QStringLiteral("Transcripts"));
  return QDir().mkpath(folder) ? folder : QString();
}

void CaptionsManager::AddTranscriptLine(const QString& sender_name, const QString& sender_email,
                                        const QString& text) {
  lines_.push_back({sender_name, sender_email, text, QDateTime::currentDateTime()});
}

void CaptionsManager::ClearTranscript() {
  lines_.clear();
}

bool CaptionsManager::SaveTranscript() {
  const QString folder = TranscriptsFolder();
  if (folder.isEmpty() || lines_.empty()) {
    VLOG(kLogError) << "CaptionsManager: no transcript to save";
    return false;
  }
  const QDateTime start = lines_.front().time;
  const QDateTime end = lines_.back().time;
  const QString base = start.toString(QStringLiteral("yyyy-MM-dd HH-mm"));
  const QDir dir(folder);
  QString path = dir.filePath(base + QStringLiteral(".txt"));
  for (int n = 2; QFile::exists(path); ++n) {
    path = dir.filePath(base + QStringLiteral(" (%1).txt").arg(n));
  }
  QFile file(path);
  // A new name only: nothing that appeared there in the meantime is written through.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::NewOnly)) {
    VLOG(kLogError) << "CaptionsManager: cannot write the transcript";
    return false;
  }
  QStringList speakers;
  for (const Line& line : lines_) {
    QString label = line.senderName;
    if (!line.senderEmail.isEmpty()) label += QStringLiteral(" (%1)").arg(line.senderEmail);
    if (!speakers.contains(label)) speakers.append(label);
  }
  const QLocale locale = QLocale::system();
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+")));
  timeFormat = timeFormat.trimmed();
  const qint64 minutes = std::max<qint64>(1, start.secsTo(end) / 60);
  QTextStream out(&file);
  out.setEncoding(QStringConverter::Utf8);
  out << tr("Session transcript") << '\n';
  out << tr("Date: %1")
             .arg(locale.toString(start.date(), QLocale::LongFormat) + ' ' +
                  locale.toString(start.time(), QLocale::ShortFormat))
      << '\n';
  out << tr("Duration: %1 min").arg(minutes) << '\n';
  out << tr("Participants: %1").arg(speakers.join(QStringLiteral(", "))) << '\n' << '\n';
  for (const Line& line : lines_) {
    out << '[' << locale.toString(line.time.time(), timeFormat) << "] " << line.senderName << ": "
        << line.text << '\n';
  }
  out.flush();
  VLOG(kLogInfo) << "CaptionsManager: transcript saved, " << lines_.size() << " lines";
  return true;
}
