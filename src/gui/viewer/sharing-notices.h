#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// Which presenters and further screens get a notice: none in a session's first 10 s, nor for a
// name that stopped sharing within 10 s; each presenter once while it shares, each further
// screen once while it is shown. Knows nothing of the windows; main thread.
class SharingNotices {
 public:
  static constexpr qint64 kGateMs = 10000;

  // `names`: the presenters shown now by token, a name empty while it is not known. The tokens
  // to announce now; one without a name is considered again once it has one.
  QStringList NewPresenters(const QMap<QString, QString>& names, qint64 now_ms,
                            bool session_old_enough);
  // `extra_titles`: the further screens shown now by key. The keys to announce now; one
  // without a title is considered again once it has one.
  QStringList NewExtraScreens(const QMap<QString, QString>& extra_titles, bool session_old_enough);

 private:
  QMap<QString, QString> known_;
  QMap<QString, qint64> stopped_;  // by name: when it stopped sharing
  QSet<QString> announcedExtra_;
};
