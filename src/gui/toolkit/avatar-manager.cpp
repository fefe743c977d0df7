/*
 * Supplies avatar pictures without making the caller wait. GetAvatar answers at once with the best
 * picture at hand, from memory, from another size, from a cache file or drawn from initials, and
 * starts a download when memory lacks the wanted size. The reply handlers store the result, write
 * photos to disk, evict old addresses and announce the picture through OutImageProfileSignal.
 * cache_, cacheBytes_ and pending_ are shared by all these steps without a lock. A second cache,
 * AvatarPictureCache, holds the finished drawings.
 */
#include "gui/toolkit/avatar-manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include "common/foundation/folders.h"
#include "common/foundation/log-message.h"
#include "gui/app/tls-trust.h"
#include "gui/toolkit/avatar-picture-cache.h"
#include "gui/toolkit/avatar-reply.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/reply-size-cap.h"

#ifndef VELNOR_AVATAR_BASE_URL
#define VELNOR_AVATAR_BASE_URL ""
#endif

namespace {

// Created by the first Instance call and without a lock. After DeleteInstance the pointer is null
// again, so a later Instance call builds a new manager with an empty cache.
AvatarManager* g_instance = nullptr;

const char* const kEmail = "email";
const char* const kSize = "size";
const char* const kBackground = "bg_color";
const char* const kSquared = "squared";
// Set on a reply whose key waits for its retry (the completion handler then leaves the key
// pending: one retry chain per key).
const char* const kRetrying = "velnor_retrying";

// The file name of a cache file holds the e-mail address as it stands.
bool ForbiddenInFileName(QChar c) {
  return c.unicode() < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' ||
         c == u'"' || c == u'<' || c == u'>' || c == u'|';
}

// The first factor is widened to 64 bits so that the product cannot overflow an int. A 64 by 64
// picture of 32 bits counts as 64 * 64 * 32 / 8 = 16384 bytes. A null pixmap counts as 0, which
// StoreAvatar relies on for a new key.
qint64 PixelBytes(const QPixmap& picture) {
  return qint64{picture.width()} * picture.height() * std::max(picture.depth(), 8) / 8;
}

qint64 PixelBytes(const AvatarEntry& entry) {
  qint64 bytes = 0;
  for (const auto& [key, picture] : entry.pictures) bytes += PixelBytes(picture);
  return bytes;
}

}  // namespace

AvatarManager* AvatarManager::Instance() {
  if (!g_instance) g_instance = new AvatarManager();
  return g_instance;
}

void AvatarManager::DeleteInstance() {
  delete g_instance;
  g_instance = nullptr;
}

AvatarManager::AvatarManager() {
  VLOG(kLogVerbose) << "AvatarManager: create";
  network_ = new QNetworkAccessManager(this);
  origin_ = ServiceOrigin();
  if (origin_.isEmpty()) {
    VLOG(kLogInfo) << "AvatarManager: no avatar service configured, showing initials only";
  }
  // cacheFolder_ is set only at the very end: if either step fails it stays empty, which switches
  // off the cache files while memory and downloads go on working.
  std::string folder;
  if (!GetFolderFilePath(kFolderLocalData, "Velnor", "", folder)) {
    VLOG(kLogError) << "Could not retrieve data path";
    return;
  }
  const QString base = QString::fromStdString(folder);
  QDir dir(base);
  if (!dir.exists(QStringLiteral("CachedData")) && !dir.mkpath(QStringLiteral("CachedData"))) {
    VLOG(kLogError) << "Error while accessing avatar cache dir";
    return;
  }
  cacheFolder_ = base + QStringLiteral("CachedData");
}

AvatarManager::~AvatarManager() { VLOG(kLogVerbose) << "AvatarManager: destroy"; }

// The environment variable replaces the built-in value whenever it is set, even to nothing. An
// empty result means that RequestAvatar sends no requests.
QString AvatarManager::ServiceOrigin() {
  QString origin = QStringLiteral(VELNOR_AVATAR_BASE_URL);
  if (const char* value = std::getenv("VELNOR_AVATAR_BASE_URL")) origin = QString::fromUtf8(value);
  // Trailing slashes go because RequestAvatar appends a path that starts with one.
  origin = origin.trimmed();
  while (origin.endsWith(u'/')) origin.chop(1);
  if (origin.isEmpty()) return {};
  const QUrl url(origin);
  // The pictures come over HTTPS from an origin, never from a path of it with a query.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
      url.hasQuery() || url.hasFragment()) {
    VLOG(kLogError) << "AvatarManager: refusing avatar service origin " << origin.toStdString();
    return {};
  }
  return origin;
}

// Rounds a size up to one of six steps, so that nearby sizes share one download and one cache
// file: 65 gives 128, and whatever is above 1024 gives 2048. Zero gives 64, while a negative size
// becomes a huge unsigned number and ends at 2048.
int AvatarManager::SizeBucket(int size) {
  const unsigned n = static_cast<unsigned>(size);
  if (n <= 64) return 64;
  if (n <= 128) return 128;
  if (n <= 256) return 256;
  if (n <= 512) return 512;
  if (n <= 1024) return 1024;
  return 2048;
}

// Identifies a download in pending_. The background is not part of it, since the downloaded photo
// is the same for all colours.
QString AvatarManager::RequestKey(const QString& email, int size, bool squared) {
  return email + u'|' + QString::number(size) + u'|' + (squared ? u'1' : u'0');
}

// An address goes into the file name unescaped, so one with a separator, a control character or
// another forbidden sign gets no cache file; its picture lives in memory only.
bool AvatarManager::CanFormFileName(const QString& email) {
  for (QChar c : email) {
    if (ForbiddenInFileName(c)) return false;
  }
  return !email.isEmpty();
}

// Size 128 and the square shape give the address followed by "_128_squared.jpeg". The single arg
// call keeps a "%2" within the address from being replaced.
QString AvatarManager::CacheFilePath(const QString& email, int size, bool squared) const {
  return QStringLiteral("%1/%2_%3_%4.jpeg")
      .arg(cacheFolder_, email, QString::number(size),
           squared ? QStringLiteral("squared") : QStringLiteral("round"));
}

bool AvatarManager::IsPending(const QString& email, int size, bool squared) const {
  return pending_.contains(RequestKey(email, size, squared));
}

QPixmap AvatarManager::Shape(const QPixmap& picture, const QColor& background, bool squared) {
  return squared ? MakeSquared(picture, background) : MakeRound(picture, background);
}

QPixmap AvatarManager::GetAvatar(const QString& email, int size, const QColor& background,
                                 bool squared, const QString& name) {
  // The label is used for initials only; cache, download and file go by the address. Without an
  // address there is nothing to look up, and the initials are the final answer.
  const QString trimmed = name.trimmed();
  const QString label = trimmed.isEmpty() ? email : trimmed;
  if (email.isEmpty()) return MakeInitialsPixmap(label, size, background, squared);
  const int bucket = SizeBucket(size);
  const AvatarKey key{bucket, squared};
  const auto entry = cache_.find(email);
  if (entry != cache_.end()) {
    Touch(*entry);
    const auto stored = entry->pictures.find(key);
    if (stored != entry->pictures.end()) {
      // The stored picture shows initials made from the address at the bucket's size. The caller
      // may know a name and wants its own size, so the initials are drawn from the label instead.
      if (entry->noAvatar) return MakeInitialsPixmap(label, size, background, squared);
      return ShapedAt(stored->second, size, background, squared, false);
    }
  }
  RequestAvatar(email, bucket, background, squared);
  QPixmap picture;
  if (entry != cache_.end() && !entry->noAvatar && FindLargestPicture(email, squared, &picture)) {
    return ShapedAt(picture, size, background, squared, true);
  }
  // Only StoreAvatar fills cache_: a picture read from disk bridges the time until the download is
  // answered, and also serves when no service is configured.
  if (LoadCachedFile(email, bucket, squared, &picture)) {
    if (picture.width() != size) {
      picture = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return Shape(picture, background, squared);
  }
  return MakeInitialsPixmap(label, size, background, squared);
}

// Scales a stored photo to the wanted size and shapes it, keeping the result for the next call. A
// 128-pixel bucket asked for 100 is scaled down; asked for 128 it is used as it is, unless `fit`
// forces scaling, as GetAvatar does for a picture taken from another bucket.
QPixmap AvatarManager::ShapedAt(const QPixmap& picture, int size, const QColor& background,
                                bool squared, bool fit) {
  // Under the stored picture's own key: a picture stored anew for the address is drawn anew.
  const QString key = QStringLiteral("photo:%1:%2:%3:%4:%5")
                          .arg(picture.cacheKey())
                          .arg(size)
                          .arg(squared ? 1 : 0)
                          .arg(fit ? 1 : 0)
                          .arg(AvatarPictureCache::ColourKey(background));
  QPixmap shaped;
  if (AvatarPictureCache::Find(key, &shaped)) return shaped;
  QPixmap scaled = picture;
  if (fit || scaled.width() != size) {
    scaled = scaled.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  shaped = Shape(scaled, background, squared);
  if (!shaped.isNull()) AvatarPictureCache::Insert(key, shaped);
  return shaped;
}

// Empties the memory caches only. Files on disk stay, and so does pending_, because its downloads
// are still under way and will store their results when they finish.
void AvatarManager::ClearCache() {
  AvatarPictureCache::Clear();
  cache_.clear();
  cacheBytes_ = 0;
}

void AvatarManager::RequestAvatar(const QString& email, int size, const QColor& background,
                                  bool squared) {
  if (origin_.isEmpty()) return;
  const QString key = RequestKey(email, size, squared);
  if (pending_.contains(key)) return;
  // Entered before the request goes out; the finished handler removes the key, or the retry does
  // if one is waiting.
  pending_.insert(key);
  // The service finds a picture by the MD5 digest of the address in hexadecimal, so the address
  // itself does not appear in the URL.
  const QString digest = QString::fromLatin1(
      QCryptographicHash::hash(email.toLatin1(), QCryptographicHash::Md5).toHex());
  // The "d=404" asks the service for a 404 when it has no picture, in place of a default image.
  // Error can then tell "no avatar" from an outage.
  QNetworkRequest request(
      QUrl(origin_ + QStringLiteral("/avatar/") + digest + QStringLiteral(".jpg?s=") +
           QString::number(size) + QStringLiteral("&d=404")));
  request.setSslConfiguration(TlsTrust::Configuration());
  request.setTransferTimeout(timings_.transferTimeoutMs);
  QNetworkReply* reply = network_->get(request);
  // The handlers get only the sender, so the reply itself carries what they need to rebuild the
  // key and store the picture.
  reply->setProperty(kEmail, email);
  reply->setProperty(kSize, size);
  reply->setProperty(kBackground, background);
  reply->setProperty(kSquared, squared);
  connect(reply, &QNetworkReply::finished, this, &AvatarManager::RequestGravatarFinished);
  connect(reply, &QNetworkReply::errorOccurred, this, &AvatarManager::Error);
  ReplySizeCap::Watch(reply, kAvatarReplyMaxBytes);
}

// Runs for failed replies too, usually after Error has handled the same reply. Its second store of
// initials then replaces the first under the same key.
void AvatarManager::RequestGravatarFinished() {
  auto* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply) return;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QString email = reply->property(kEmail).toString();
  const int size = reply->property(kSize).toInt();
  const QColor background = reply->property(kBackground).value<QColor>();
  const bool squared = reply->property(kSquared).toBool();
  // Only a whole 200 reply is looked at: after an error the body is cut or an error page.
  const bool refused = ReplySizeCap::Refused(reply);
  const bool answered = !refused && reply->error() == QNetworkReply::NoError &&
                        status.isValid() && status.toInt() == 200;
  QImage image;
  // Starts as "too large" for the benefit of a reply refused by the size cap, which is never
  // decoded but still has its verdict logged below.
  AvatarReplyVerdict verdict = AvatarReplyVerdict::kTooLarge;
  if (answered) {
    verdict = reply->bytesAvailable() > kAvatarReplyMaxBytes
                  ? AvatarReplyVerdict::kTooLarge
                  : DecodeAvatarReply(reply->readAll(), &image);
  }
  if (answered && verdict == AvatarReplyVerdict::kImage) {
    // Kept at the bucket's size: a 2048-pixel answer for a 64-pixel bucket would hold 1000
    // times the memory it is shown with.
    if (image.width() > size || image.height() > size) {
      image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    StoreAvatar(QPixmap::fromImage(image), false, email, size, background, squared);
  } else {
    if (answered || refused) {
      VLOG(kLogWarning) << "AvatarManager: avatar reply for " << email.toStdString()
                        << " refused: " << AvatarReplyVerdictText(verdict);
    }
    // The initials are stored as well, with noAvatar set, so that the next GetAvatar finds the key
    // in memory and sends no new request.
    StoreAvatar(MakeInitialsPixmap(email, size, background, squared), true, email, size,
                background, squared);
  }
  // After an outage the key must outlast this handler, since Error has set the retry that will
  // remove it.
  if (!reply->property(kRetrying).toBool()) pending_.remove(RequestKey(email, size, squared));
  reply->deleteLater();
}

void AvatarManager::Error(QNetworkReply::NetworkError network_error) {
  auto* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply) return;
  const QString email = reply->property(kEmail).toString();
  const int size = reply->property(kSize).toInt();
  const QColor background = reply->property(kBackground).value<QColor>();
  const bool squared = reply->property(kSquared).toBool();
  // Initials are stored and announced at once, whether or not a retry follows, so views have a
  // picture during an outage.
  StoreAvatar(MakeInitialsPixmap(email, size, background, squared), true, email, size, background,
              squared);
  // Deletion waits for the event loop, so the reply can still be read and marked in the lines
  // below.
  reply->deleteLater();
  // A body refused for its size is the service's answer, not an outage: no retry.
  if (network_error == QNetworkReply::ContentNotFoundError || ReplySizeCap::Refused(reply)) {
    pending_.remove(RequestKey(email, size, squared));
    return;
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  VLOG(kLogVerbose) << "AvatarManager: can't retrieve avatar for " << email.toStdString()
                    << ", qt network error: " << static_cast<int>(network_error)
                    << ", status code: " << (status.isValid() ? status.toInt() : 0)
                    << ", retrying...";
  // The key stays pending until the retry sends it again: a ClearCache and new GetAvatar calls
  // meanwhile start no second chain.
  reply->setProperty(kRetrying, true);
  QTimer::singleShot(timings_.retryMs, Qt::PreciseTimer, this,
                     [this, email, size, background, squared] {
                       // Removed just before the new request, because RequestAvatar returns at
                       // once for a key that is still pending. If that try fails as well, Error
                       // schedules another in the same way.
                       pending_.remove(RequestKey(email, size, squared));
                       RequestAvatar(email, size, background, squared);
                     });
}

// The one place that adds to cache_. Photos and initials both pass through it, and listeners
// receive the picture shaped, at the bucket's size rather than at the size a caller asked for.
void AvatarManager::StoreAvatar(const QPixmap& picture, bool noAvatar, const QString& email,
                                int size, const QColor& background, bool squared) {
  AvatarEntry& entry = cache_[email];
  entry.noAvatar = noAvatar;
  QPixmap& stored = entry.pictures[AvatarKey{size, squared}];
  // Counted before the assignment, while `stored` still holds the old picture. Replacing 64 by 64
  // with 128 by 128 at 32 bits adds 65536 - 16384 = 49152 bytes; a new key starts from a null
  // pixmap and adds the full amount.
  cacheBytes_ += PixelBytes(picture) - PixelBytes(stored);
  stored = picture;
  Touch(entry);
  // Reads the picture back from cache_, so it has to come after the assignment; for initials it
  // returns without writing.
  SaveCachedFile(email, size, squared);
  EvictBeyondLimit(email);
  emit OutImageProfileSignal(email, size, Shape(picture, background, squared));
}

// Removes whole addresses, least recently used first, until the total fits. `keep`, the address
// just stored, is passed over, so the total may stay above the limit when it is the only one left.
void AvatarManager::EvictBeyondLimit(const QString& keep) {
  while (cacheBytes_ > cacheLimitBytes_ && cache_.size() > 1) {
    auto oldest = cache_.end();
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      if (it.key() != keep && (oldest == cache_.end() || it->lastUse < oldest->lastUse)) {
        oldest = it;
      }
    }
    if (oldest == cache_.end()) return;
    // Subtracted while the entry still exists; after the erase its pictures could no longer be
    // counted.
    cacheBytes_ -= PixelBytes(*oldest);
    cache_.erase(oldest);
  }
}

void AvatarManager::SaveCachedFile(const QString& email, int size, bool squared) {
  const auto entry = cache_.constFind(email);
  // Initials are not written to disk, since a later run would load them as if they were a photo.
  if (entry == cache_.constEnd() || entry->noAvatar || cacheFolder_.isEmpty() ||
      !CanFormFileName(email)) {
    return;
  }
  const auto stored = entry->pictures.find(AvatarKey{size, squared});
  if (stored == entry->pictures.end()) return;
  const QByteArray path = QFile::encodeName(CacheFilePath(email, size, squared));
  // Never through a link planted in the cache folder.
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat info = {};
  // The check is made on the open descriptor, so it concerns the very file that will be written,
  // even if the path has been changed meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return;
  }
  QFile file;
  // On success the QFile owns the descriptor and closes it at the end of the method, on each path
  // below.
  if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return;
  }
  QImageWriter writer(&file, "jpeg");
  writer.write(stored->second.toImage());
}

// Applies to a file the same size limit and decoder as to a network reply. `out` is written only
// on success, so a caller's picture stays as it was after a failure.
bool AvatarManager::LoadCachedFile(const QString& email, int size, bool squared,
                                   QPixmap* out) const {
  if (cacheFolder_.isEmpty() || !CanFormFileName(email)) return false;
  const QByteArray path = QFile::encodeName(CacheFilePath(email, size, squared));
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info = {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kAvatarReplyMaxBytes) {
    ::close(fd);
    return false;
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  QImage image;
  // The extra byte keeps a file that grew after fstat from being cut to a length within the limit:
  // the decoder sees that it is too long.
  if (DecodeAvatarReply(file.read(kAvatarReplyMaxBytes + 1), &image) != AvatarReplyVerdict::kImage) {
    return false;
  }
  *out = QPixmap::fromImage(image);
  return true;
}

// Looks only at pictures stored for the same shape. It ignores noAvatar, so the caller has to rule
// out stored initials first, as GetAvatar does.
bool AvatarManager::FindLargestPicture(const QString& email, bool squared, QPixmap* out) const {
  const auto entry = cache_.constFind(email);
  if (entry == cache_.constEnd()) return false;
  bool found = false;
  for (const auto& [key, picture] : entry->pictures) {
    if (key.squared != squared) continue;
    *out = picture;  // ascending sizes: the last one is the largest
    found = true;
  }
  return found;
}

namespace {

// Largest width and height, in pixels, at which Shaped returns a copy instead of the pixmap it
// painted on.
constexpr int kSmallPicture = 128;

// The picture cut to a circle or kept square, over `background` where it is not transparent.
QPixmap Shaped(const QPixmap& picture, const QColor& background, bool round) {
  if (picture.isNull()) return QPixmap();
  QPixmap shaped(picture.width(), picture.height());
  shaped.setDevicePixelRatio(1);
  shaped.fill(Qt::transparent);
  QPainter painter(&shaped);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF whole(0, 0, picture.width(), picture.height());
  QPixmap texture = picture;
  // With a ratio of 1 on both pixmaps, one unit of the painter is one pixel, and the texture fills
  // `whole` exactly once.
  texture.setDevicePixelRatio(1);
  if (round) {
    if (background.alpha() > 0) {
      painter.setBrush(background);
      painter.drawEllipse(whole);
    }
    // Filling an ellipse with the picture as its brush gives an antialiased edge, which a clip
    // region would not.
    painter.setBrush(QBrush(texture));
    painter.drawEllipse(whole);
  } else {
    if (background.alpha() > 0) painter.fillRect(whole, background);
    painter.fillRect(whole, QBrush(texture));
  }
  // Painting has to be over before the pixmap is copied or handed out.
  painter.end();
  // A painted pixmap keeps its paint engine, some 4 KB, for as long as it lives: a small
  // picture, which every row of a list keeps, goes out as a copy without one.
  if (picture.width() <= kSmallPicture && picture.height() <= kSmallPicture) return shaped.copy();
  return shaped;
}

}  // namespace

QPixmap AvatarManager::MakeRound(const QPixmap& picture, const QColor& background) {
  return Shaped(picture, background, true);
}

QPixmap AvatarManager::MakeSquared(const QPixmap& picture, const QColor& background) {
  return Shaped(picture, background, false);
}

// Takes 40 percent of the picture's size, cut to whole pixels: 40 gives 16, while 2 gives 0.8 and
// so 0.
QFont AvatarManager::InitialsFont(int size) {
  QFont font = FontManager::BoldFont(14);
  // Under three pixels there is no pixel size: the font is left without one (and Qt's warning
  // about it unsaid), and the picture is drawn without it.
  if (const int pixels = static_cast<int>(size * 0.4); pixels > 0) font.setPixelSize(pixels);
  return font;
}

QPixmap AvatarManager::MakeInitialsPixmap(const QString& name, int size, const QColor& background,
                                          bool squared) {
  if (size <= 0) return QPixmap();
  const QString text = name.isEmpty() ? QStringLiteral("VELNOR") : name;
  // A contact's row refilled, a participant's row, join notice and bars: the same picture is
  // asked for again and again, and drawing it (text shaped, a circle filled) costs far more
  // than finding it.
  const QString key = QStringLiteral("initials:%1:%2:%3:")
                          .arg(size)
                          .arg(squared ? 1 : 0)
                          .arg(AvatarPictureCache::ColourKey(background)) +
                      text;
  QPixmap made;
  if (AvatarPictureCache::Find(key, &made)) return made;
  made = MakeInitials(text, size, background, squared);
  if (!made.isNull()) AvatarPictureCache::Insert(key, made);
  return made;
}

QPixmap AvatarManager::MakeInitials(const QString& text, int size, const QColor& background,
                                    bool squared) {
  // A large tile asks for a picture of several hundred pixels: it is drawn in the pixmap's own
  // format and handed over without a copy, since every copy of fresh memory costs its page
  // faults as well.
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return QPixmap();
  // The colour depends on the full text, not on the initials, so two names with the same letters
  // usually differ in colour.
  image.fill(ColorFromName(text));
  {
    // The inner block ends the painter before the image is moved into the pixmap below.
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QFont font = InitialsFont(size);
    if (font.pixelSize() > 0) painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, InitialsOf(text));
  }
  QPixmap pixmap = QPixmap::fromImage(std::move(image));
  pixmap.setDevicePixelRatio(1);
  // Opaque all over: the square shape over any background is the picture itself.
  if (squared) return pixmap;
  return Shape(pixmap, background, squared);
}

// Treats text with an "@" as an address and uses the part before it: "ann.lee" there gives "AL".
// With more than one "@" the result is empty, and the tile shows its colour alone.
QString AvatarManager::InitialsOf(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.contains(u'@')) {
    const QStringList parts = trimmed.split(u'@', Qt::KeepEmptyParts);
    return parts.size() == 2 ? InitialLetters(parts.first()) : QString();
  }
  return InitialLetters(trimmed);
}

// Takes the first letter of the first and the last run of letters: "north east wing" gives "NW", a
// single word gives one letter. Digits and punctuation end a run, and text without letters gives
// an empty string.
QString AvatarManager::InitialLetters(const QString& text) {
  static const QRegularExpression kWord(QStringLiteral("(\\p{L})\\p{L}*"),
                                        QRegularExpression::UseUnicodePropertiesOption);
  QStringList letters;
  for (auto it = kWord.globalMatch(text); it.hasNext();) letters.append(it.next().captured(1));
  if (letters.isEmpty()) return {};
  QString result = letters.first();
  if (letters.size() >= 2) result += letters.last();
  return result.toUpper();
}

// Multiplies by 31 and adds each UTF-16 unit, wrapping at 32 bits: "AB" gives 65 * 31 + 66 = 2081.
// The result is the absolute value of the sum read as signed; the step through 64 bits keeps the
// negation of the smallest 32-bit value from overflowing.
quint32 AvatarManager::NameHash(const QString& name) {
  quint32 h = 0;
  for (QChar c : name) h = h * 31u + c.unicode();
  const qint64 value = static_cast<qint32>(h);
  return static_cast<quint32>(value < 0 ? -value : value);
}

// The same text always gets the same colour. Saturation and lightness share one level from 0.40 to
// 0.59, which keeps the white letters readable. For "AB" the hash 2081 gives the level (40 + 1) /
// 100 = 0.41 and the hue 281 / 360.
QColor AvatarManager::ColorFromName(const QString& name) {
  const quint32 h = NameHash(name);
  const double level = (40 + h % 20) / 100.0;
  return QColor::fromHslF(static_cast<float>((h % 360) / 360.0), static_cast<float>(level),
                          static_cast<float>(level), 1.0f);
}
