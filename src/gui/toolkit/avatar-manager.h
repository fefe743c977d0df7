#pragma once

// The pictures that stand for users: the avatar service's picture for an e-mail address, or the
// initials on a colour of the name meanwhile or instead; kept in memory and in a disk cache, and
// announced each time one is stored. Main thread only.

#include <map>

#include <QColor>
#include <QHash>
#include <QNetworkReply>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

#include "common/foundation/singleton.h"

class QNetworkAccessManager;

struct AvatarKey {
  int size = 0;
  bool squared = false;
  bool operator<(const AvatarKey& other) const {
    return size != other.size ? size < other.size : squared < other.squared;
  }
};

struct AvatarEntry {
  std::map<AvatarKey, QPixmap> pictures;
  bool noAvatar = false;
  quint64 lastUse = 0;  // the manager's use count when the e-mail was last shown or stored
};

// Delays of the requests; tests shorten them.
struct AvatarTimings {
  int retryMs = 10000;            // after a network error other than the service's 404
  int transferTimeoutMs = 30000;  // a reply that stalls this long takes the error path
};

class AvatarManager : public QObject, public Singleton<AvatarManager> {
  Q_OBJECT

 public:
  static AvatarManager* Instance();
  // Ends the process-wide instance with its requests (the owner at shutdown): a network
  // manager left running into the process's exit can fault there.
  static void DeleteInstance();
  ~AvatarManager() override;

  QPixmap GetAvatar(const QString& email, int size, const QColor& background, bool squared,
                    const QString& name);
  static QPixmap MakeInitialsPixmap(const QString& name, int size, const QColor& background,
                                    bool squared);
  void ClearCache();

  static int SizeBucket(int size);
  static QString RequestKey(const QString& email, int size, bool squared);
  static QColor ColorFromName(const QString& name);
  static quint32 NameHash(const QString& name);
  static QString InitialsOf(const QString& text);
  static QString InitialLetters(const QString& text);
  static QPixmap MakeRound(const QPixmap& picture, const QColor& background);
  static QPixmap MakeSquared(const QPixmap& picture, const QColor& background);
  // The font of the initials for a picture of `size` pixels.
  static QFont InitialsFont(int size);
  // False for an address holding a character a file name of any system may not hold: such an
  // address keeps its pictures in memory only.
  static bool CanFormFileName(const QString& email);

  // The service's origin: VELNOR_AVATAR_BASE_URL of the environment when set, else the one
  // the program was built with. Empty: no request is made.
  static QString ServiceOrigin();
  // The disk cache's folder; empty while it is off.
  QString CacheFolder() const { return cacheFolder_; }
  QString CacheFilePath(const QString& email, int size, bool squared) const;
  bool IsPending(const QString& email, int size, bool squared) const;
  void SetTimings(const AvatarTimings& timings) { timings_ = timings; }
  // The pictures held in memory, in bytes of pixels, and their bound: past it the e-mails shown
  // least recently go first (the one just stored stays).
  qint64 CacheBytes() const { return cacheBytes_; }
  void SetCacheLimit(qint64 bytes) { cacheLimitBytes_ = bytes; }
  static constexpr qint64 kDefaultCacheLimitBytes = 64 * 1024 * 1024;

 signals:
  void OutImageProfileSignal(const QString& email, int size, const QPixmap& pixmap);

 public slots:
  void RequestGravatarFinished();
  void Error(QNetworkReply::NetworkError network_error);

 private:
  static QPixmap MakeInitials(const QString& text, int size, const QColor& background,
                              bool squared);
  AvatarManager();
  void RequestAvatar(const QString& email, int size, const QColor& background, bool squared);
  void StoreAvatar(const QPixmap& picture, bool noAvatar, const QString& email, int size,
                   const QColor& background, bool squared);
  void SaveCachedFile(const QString& email, int size, bool squared);
  bool LoadCachedFile(const QString& email, int size, bool squared, QPixmap* out) const;
  bool FindLargestPicture(const QString& email, bool squared, QPixmap* out) const;
  static QPixmap Shape(const QPixmap& picture, const QColor& background, bool squared);
  // `picture` scaled into `size` (`fit`: always, else only when its width is another) and
  // shaped, drawn once per picture, size and shape.
  static QPixmap ShapedAt(const QPixmap& picture, int size, const QColor& background,
                          bool squared, bool fit);
  void Touch(AvatarEntry& entry) { entry.lastUse = ++useCount_; }
  void EvictBeyondLimit(const QString& keep);

  QNetworkAccessManager* network_ = nullptr;
  QHash<QString, AvatarEntry> cache_;
  QSet<QString> pending_;
  QString cacheFolder_;
  AvatarTimings timings_;
  QString origin_;
  qint64 cacheBytes_ = 0;
  qint64 cacheLimitBytes_ = kDefaultCacheLimitBytes;
  quint64 useCount_ = 0;
};
