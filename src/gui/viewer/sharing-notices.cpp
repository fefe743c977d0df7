// The gate of the sharing notices.

#include "gui/viewer/sharing-notices.h"

QStringList SharingNotices::NewPresenters(const QMap<QString, QString>& names, qint64 now_ms,
                                          bool session_old_enough) {
  for (auto it = known_.cbegin(); it != known_.cend(); ++it) {
    // Stops are kept by name, not token, so a presenter who returns under a new token is still
    // held back by the gate.
    if (!names.contains(it.key())) stopped_[it.value()] = now_ms;
  }
  QStringList announce;
  QMap<QString, QString> known = names;
  for (auto it = names.cbegin(); it != names.cend(); ++it) {
    const QString& token = it.key();
    const QString& name = it.value();
    if (known_.contains(token)) continue;
    const auto stopped = stopped_.constFind(name);
    const bool recentlyStopped = stopped != stopped_.cend() && now_ms - stopped.value() < kGateMs;
    // A presenter skipped here stays in the known list and is not announced later while still
    // listed.
    if (!session_old_enough || recentlyStopped) continue;
    if (name.isEmpty()) {
      // Forgotten on purpose: the next call sees the token as new and can announce it once its
      // name has arrived.
      known.remove(token);
      continue;
    }
    announce.append(token);
  }
  known_ = known;
  return announce;
}

QStringList SharingNotices::NewExtraScreens(const QMap<QString, QString>& extra_titles,
                                            bool session_old_enough) {
  QStringList announce;
  QSet<QString> announced;
  for (auto it = extra_titles.cbegin(); it != extra_titles.cend(); ++it) {
    const QString& key = it.key();
    if (announcedExtra_.contains(key)) {
      announced.insert(key);
      continue;
    }
    // An untitled share is not recorded, so it is considered again when its title comes.
    if (it.value().isEmpty()) continue;
    announced.insert(key);
    if (session_old_enough) announce.append(key);
  }
  // Replacing the set drops keys that are gone, so a share that ends and reappears counts as new.
  announcedExtra_ = announced;
  return announce;
}
