/*
 * Keeps drawn pixmaps in a least-recently-used store: a list holds the entries in order of use,
 * and a hash maps each key to its list node, so a lookup or removal needs no walk. The static
 * functions reach the one store through TheStore(), which creates it on demand; with no
 * application, lookups miss, changes do nothing and the totals read 0. The list, the hash and the
 * byte total must change together.
 */
#include "gui/toolkit/avatar-picture-cache.h"

#include <algorithm>
#include <cstring>
#include <list>

#include <QColor>
#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QPointer>

namespace {

// Widened to 64 bits before multiplying. A depth under 8 counts as 8; 100 x 50 pixels at 32 bits
// give 20000 bytes.
qint64 PixelBytes(const QPixmap& picture) {
  return qint64{picture.width()} * picture.height() * std::max(picture.depth(), 8) / 8;
}

// Owned by the application: a pixmap must not outlive it at the process's exit, and a later
// application starts empty.
class Store : public QObject {
 public:
  using QObject::QObject;

  struct Entry {
    QString key;
    QPixmap picture;
    qint64 bytes = 0;
  };

  bool Find(const QString& key, QPixmap* out) {
    const auto found = index_.constFind(key);
    if (found == index_.constEnd()) return false;
    // Splicing moves the node without copying it and keeps iterators valid, so the index needs no
    // update.
    order_.splice(order_.begin(), order_, *found);
    *out = (*found)->picture;
    return true;
  }

  void Insert(const QString& key, const QPixmap& picture) {
    // An entry under the same key goes first, or its bytes would count twice.
    if (const auto found = index_.find(key); found != index_.end()) {
      bytes_ -= (*found)->bytes;
      order_.erase(*found);
      index_.erase(found);
    }
    const qint64 bytes = PixelBytes(picture);
    order_.push_front({key, picture, bytes});
    index_.insert(key, order_.begin());
    bytes_ += bytes;
    // The one just kept stays, whatever its size.
    while (bytes_ > limit_ && order_.size() > 1) {
      const Entry& oldest = order_.back();
      bytes_ -= oldest.bytes;
      // The key is a reference into the last node, so the index entry must go before the node
      // does.
      index_.remove(oldest.key);
      order_.pop_back();
    }
  }

  void Clear() {
    index_.clear();
    order_.clear();
    bytes_ = 0;
  }

  qint64 Bytes() const { return bytes_; }
  int Count() const { return static_cast<int>(index_.size()); }
  // Unlike Insert, this may drop the last picture too: a limit of 0 empties the store if its
  // pictures have bytes.
  void SetLimit(qint64 bytes) {
    limit_ = bytes;
    while (bytes_ > limit_ && !order_.empty()) {
      bytes_ -= order_.back().bytes;
      index_.remove(order_.back().key);
      order_.pop_back();
    }
  }

 private:
  std::list<Entry> order_;  // the most recently used first
  QHash<QString, std::list<Entry>::iterator> index_;
  qint64 bytes_ = 0;
  qint64 limit_ = AvatarPictureCache::kDefaultLimitBytes;
};

Store* TheStore() {
  // Becomes null when the application deletes its child, so a later application gets a new store
  // with the default limit.
  static QPointer<Store> store;
  if (!store) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    store = new Store(app);
  }
  return store;
}

}  // namespace

bool AvatarPictureCache::Find(const QString& key, QPixmap* out) {
  Store* store = TheStore();
  return store && store->Find(key, out);
}

void AvatarPictureCache::Insert(const QString& key, const QPixmap& picture) {
  if (Store* store = TheStore()) store->Insert(key, picture);
}

void AvatarPictureCache::Clear() {
  if (Store* store = TheStore()) store->Clear();
}

qint64 AvatarPictureCache::Bytes() {
  Store* store = TheStore();
  return store ? store->Bytes() : 0;
}

int AvatarPictureCache::Count() {
  Store* store = TheStore();
  return store ? store->Count() : 0;
}

void AvatarPictureCache::SetLimit(qint64 bytes) {
  if (Store* store = TheStore()) store->SetLimit(bytes);
}

QString AvatarPictureCache::ColourKey(const QColor& colour) {
  // An invalid colour (no ring drawn) is named apart from every valid one.
  if (!colour.isValid()) return QStringLiteral("-");
  // 16 bits a channel keep apart colours that would round to the same 8-bit value.
  return QString::number(colour.rgba64(), 16);
}

QString AvatarPictureCache::RatioKey(qreal ratio) {
  // The exact bits: two ratios that print alike may still scale differently.
  quint64 bits = 0;
  static_assert(sizeof(bits) == sizeof(double));
  const double value = ratio;
  // Copies the representation unrounded; a ratio of 1.0 gives "3ff0000000000000".
  std::memcpy(&bits, &value, sizeof(bits));
  return QString::number(bits, 16);
}
