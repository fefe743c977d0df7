#pragma once

// Avatar pictures already drawn (initials, shaped photos, the crops an avatar shows with its
// presence marks), each under a key made of everything that makes it: text or source picture,
// colours, size, pixel ratio, shape. A list's rows that show a contact again and a hub's tiles
// that are laid out again take their picture from here instead of drawing it anew. Past a bound
// in bytes the pictures used least recently go first. Main thread only; the pictures go with
// the application (none is kept while there is none).

#include <QPixmap>
#include <QString>

class AvatarPictureCache {
 public:
  static constexpr qint64 kDefaultLimitBytes = 32 * 1024 * 1024;

  // False when no picture is kept under `key`.
  static bool Find(const QString& key, QPixmap* out);
  static void Insert(const QString& key, const QPixmap& picture);
  static void Clear();
  static qint64 Bytes();
  static int Count();
  static void SetLimit(qint64 bytes);

  // Key parts: a colour with its alpha, and a pixel ratio, each exactly.
  static QString ColourKey(const QColor& colour);
  static QString RatioKey(qreal ratio);
};
