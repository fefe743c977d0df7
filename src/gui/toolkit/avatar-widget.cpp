#include "gui/toolkit/avatar-widget.h"

#include <cmath>

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "common/foundation/log-message.h"
#include "gui/toolkit/avatar-manager.h"
#include "gui/toolkit/avatar-picture-cache.h"
#include "gui/toolkit/color-manager.h"

QColor StatusDotColor(int status) {
  switch (status) {
    case 1: return QColor(QStringLiteral("#4ade80"));
    case 2: return QColor(QStringLiteral("#ef4444"));
    case 3: return QColor(QStringLiteral("#fb923c"));
    case 4: return QColor(QStringLiteral("#d1d5db"));
    case 5: return QColor(QStringLiteral("#ef4444"));
    default: return QColor();
  }
}

AvatarWidget::AvatarWidget(const QSize& size, bool presence, QWidget* parent)
    : QWidget(parent), size_(size), presence_(presence) {
  VLOG(kLogVerbose) << "AvatarWidget: create";
  setFixedSize(size_);
  // The label always has the widget's size at its origin: no layout, which a resize (the hub's
  // tiles resize theirs on every grid change) would ask to place it again.
  label_ = new QLabel(this);
  label_->setAttribute(Qt::WA_TranslucentBackground);
  label_->setFixedSize(size_);
  label_->setAlignment(Qt::AlignCenter);
  connect(AvatarManager::Instance(), &AvatarManager::OutImageProfileSignal, this,
          [this](const QString& email, int size, const QPixmap&) { ImageProfileStored(email, size); });
  ColorManager::Subscribe(this, [this] { Render(); }, false);
}

AvatarWidget::~AvatarWidget() { VLOG(kLogVerbose) << "AvatarWidget: destroy"; }

int AvatarWidget::PixelSize() const {
  return static_cast<int>(std::lround(width() * devicePixelRatioF()));
}

QPixmap AvatarWidget::Shown() const { return label_->pixmap(); }

void AvatarWidget::SetUser(const QString& email, const QString& name, const QColor& background,
                           bool squared) {
  mode_ = 1;
  email_ = email;
  name_ = name;
  background_ = background;
  squared_ = squared;
  Refresh();
}

void AvatarWidget::SetEmail(const QString& email, const QColor& background, bool squared) {
  SetUser(email, QString(), background, squared);
}

void AvatarWidget::SetName(const QString& name, const QColor& background, bool squared) {
  mode_ = 2;
  email_ = name;
  name_.clear();
  background_ = background;
  squared_ = squared;
  Refresh();
}

void AvatarWidget::SetPixmap(const QPixmap& picture) {
  picture_ = picture;
  Render();
}

void AvatarWidget::SetStatus(int status) {
  // Every list refill gives each row's avatar its status again: the same one draws nothing new.
  if (status == status_) return;
  status_ = status;
  Render();
}

void AvatarWidget::SetStatusRingColor(const QColor& colour) {
  ringColor_ = colour;
  Render();
}

void AvatarWidget::SetCornerRadius(int radius) {
  cornerRadius_ = radius;
  Render();
}

void AvatarWidget::SetTopCornerRadius(int radius, int inset) {
  topRadius_ = radius;
  topInset_ = inset;
  Render();
}

void AvatarWidget::SetAvatarSize(const QSize& size) {
  if (!size.isValid() || size == size_) return;
  TakeSize(size, true);
  // Shrunk to under half the picture in hand: it is scaled down once, so that every later size
  // works from a picture near the one shown instead of the large one.
  const int shownWidth = static_cast<int>(std::lround(size_.width() * devicePixelRatioF()));
  if (!picture_.isNull() && shownWidth > 0 && 2 * shownWidth < picture_.width()) {
    picture_ = picture_.scaledToWidth(shownWidth, Qt::SmoothTransformation);
  }
  Render();
}

void AvatarWidget::TakeSize(const QSize& size, bool scaledContents) {
  size_ = size;
  setFixedSize(size_);
  label_->setFixedSize(size_);
  label_->setScaledContents(scaledContents);
}

void AvatarWidget::ResizeForNewPicture(const QSize& size) {
  if (size.isValid()) TakeSize(size, false);
}

void AvatarWidget::StretchUntilRedrawn(const QSize& size) {
  if (!size.isValid() || size == size_) return;
  TakeSize(size, true);
  const QPixmap shown = label_->pixmap();
  if (shown.isNull()) return;
  // Stretched once at the pixels shown, so that the label's paint has nothing to scale.
  const QSize pixels = size_ * devicePixelRatioF();
  if (pixels.width() <= 0 || pixels.height() <= 0) return;
  QPixmap stretched = shown.scaled(pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  stretched.setDevicePixelRatio(devicePixelRatioF());
  label_->setPixmap(stretched);
}

void AvatarWidget::Refresh() {
  askedPixelSize_ = PixelSize();
  if (mode_ == 1) {
    SetPixmap(AvatarManager::Instance()->GetAvatar(email_, askedPixelSize_, background_, squared_,
                                                   name_));
  } else if (mode_ == 2) {
    SetPixmap(AvatarManager::MakeInitialsPixmap(email_, askedPixelSize_, background_, squared_));
  }
}

void AvatarWidget::ImageProfileStored(const QString& email, int size) {
  if (mode_ == 1 && email == email_ && size == AvatarManager::SizeBucket(PixelSize())) Refresh();
}

bool AvatarWidget::event(QEvent* event) {
  // Qt 6.6 names the ratio change (222); before it, a move to another screen is the only
  // notice, and the new pixel size tells whether the ratio changed.
  if (mode_ != 0 &&
      (event->type() == static_cast<QEvent::Type>(222) ||
       (event->type() == QEvent::ScreenChangeInternal && PixelSize() != askedPixelSize_))) {
    Refresh();
  }
  return QWidget::event(event);
}

void AvatarWidget::mouseReleaseEvent(QMouseEvent*) { emit AvatarClickedSignal(); }

void AvatarWidget::Render() {
  AvatarLook look;
  look.presence = presence_;
  look.status = status_;
  look.ringColor = ringColor_;
  look.cornerRadius = cornerRadius_;
  look.topRadius = topRadius_;
  look.topInset = topInset_;
  const QPixmap pixmap =
      DrawAvatar(picture_, look, size(), devicePixelRatioF(), label_->hasScaledContents());
  if (pixmap.isNull()) {
    label_->clear();
    return;
  }
  // The picture shown already (a row refilled with its own contact): nothing to paint again.
  if (label_->pixmap().cacheKey() == pixmap.cacheKey()) return;
  label_->setPixmap(pixmap);
}

namespace {

QPixmap DrawAvatarAnew(const QPixmap& picture, const AvatarLook& look, QSize size, qreal ratio,
                       bool stretched, bool dark, const QColor& ring);

}  // namespace

QPixmap DrawAvatar(const QPixmap& picture, const AvatarLook& look, QSize size, qreal ratio,
                   bool stretched) {
  if (picture.isNull()) return QPixmap();
  // What else the picture is drawn from: the scheme (the washed-out grey) and the ring's
  // colour, only where they show.
  const bool washed = look.presence && look.status == 0;
  const bool dotted = look.presence && StatusDotColor(look.status).isValid();
  const bool dark = washed && ColorManager::Instance()->IsDark();
  const QColor ring =
      !dotted                    ? QColor()
      : look.ringColor.isValid() ? look.ringColor
                                 : QColor(ColorManager::Instance()->Color(PaletteColor::Surface));
  const bool shaped = look.topRadius > 0 || look.cornerRadius > 0;
  const QString key =
      QStringLiteral("shown:%1:%2:%3:%4:%5:%6:%7:%8x%9:%10")
          .arg(picture.cacheKey())
          .arg(look.presence ? (washed ? (dark ? QStringLiteral("w1") : QStringLiteral("w0"))
                                       : QString::number(look.status))
                             : QStringLiteral("n"))
          .arg(AvatarPictureCache::ColourKey(ring))
          .arg(look.cornerRadius)
          .arg(look.topRadius)
          .arg(look.topInset)
          .arg(shaped && stretched ? 1 : 0)
          .arg(size.width())
          .arg(size.height())
          .arg(shaped && stretched ? AvatarPictureCache::RatioKey(ratio) : QString());
  QPixmap shown;
  if (AvatarPictureCache::Find(key, &shown)) return shown;
  shown = DrawAvatarAnew(picture, look, size, ratio, stretched, dark, ring);
  if (!shown.isNull()) AvatarPictureCache::Insert(key, shown);
  return shown;
}

namespace {

QPixmap DrawAvatarAnew(const QPixmap& picture, const AvatarLook& look, QSize size, qreal ratio,
                       bool stretched, bool dark, const QColor& ring) {
  const bool presence = look.presence;
  const int status = look.status;
  const int cornerRadius = look.cornerRadius;
  const int topRadius = look.topRadius;
  const int topInset = look.topInset;
  // Only the presence marks edit pixels; otherwise the picture's own format is cropped as it is.
  QImage image = picture.toImage();
  if (presence) image = image.convertToFormat(QImage::Format_ARGB32);
  image.setDevicePixelRatio(1);
  const int w = image.width();
  const int h = image.height();
  if (presence) {
    if (status == 0) {
      // Washed toward white, white initials vanish into a glaring disc on a dark surface: there
      // the grey is dimmed instead, which keeps the picture's own contrast.
      for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
          const QRgb p = line[x];
          const int g = (11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p)) / 32;
          const int v = dark ? g * 7 / 10 : static_cast<int>(g * 0.3 + 178.5);
          line[x] = qRgba(v, v, v, qAlpha(p));
        }
      }
    } else if (const QColor dot = StatusDotColor(status); dot.isValid()) {
      const double d = 0.34 * w;
      const QRectF outer(0.70 * w, h - 0.30 * w, d, d);
      const double r = std::max(0.16 * d, 1.0);
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(ring);
      painter.drawEllipse(outer);
      painter.setBrush(dot);
      painter.drawEllipse(outer.adjusted(r, r, -r, -r));
    }
  }
  double a = size.width() < 1 ? 1.0 : static_cast<double>(w) / size.width();
  if (topRadius > 0 || cornerRadius > 0) {
    int cropW = std::min(static_cast<int>(std::lround(size.width() * a)), w);
    int cropH = std::min(static_cast<int>(std::lround(size.height() * a)), h);
    // A crop of no pixel (a tile squeezed to a line) shows nothing: no painter on an empty
    // image.
    if (cropW <= 0 || cropH <= 0) return QPixmap();
    QImage cropped = image.copy((w - cropW) / 2, (h - cropH) / 2, cropW, cropH);
    // A label that scales its picture (a size set after the picture came) would scale a larger
    // one down on every paint: the crop is scaled to the pixels shown once, here, and shaped
    // at that size, which costs what is seen rather than what the picture was.
    const QSize shown = stretched ? size * ratio : QSize();
    if (shown.width() > 0 && shown.height() > 0 && shown.width() < cropW && shown.height() < cropH) {
      cropped = cropped.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      a *= static_cast<double>(shown.width()) / cropW;
      cropW = shown.width();
      cropH = shown.height();
    }
    QPainterPath shape;
    if (cornerRadius > 0) {
      shape.addRoundedRect(QRectF(0, 0, cropW, cropH), cornerRadius * a, cornerRadius * a);
    } else {
      const double i = topInset * a;
      const double m = topRadius * a;
      shape.moveTo(i, cropH);
      shape.lineTo(i, i + m);
      shape.arcTo(QRectF(i, i, 2 * m, 2 * m), 180, -90);
      shape.lineTo(cropW - i - m, i);
      shape.arcTo(QRectF(cropW - i - 2 * m, i, 2 * m, 2 * m), 90, -90);
      shape.lineTo(cropW - i, cropH);
      shape.closeSubpath();
    }
    QImage shaped(cropW, cropH, QImage::Format_ARGB32_Premultiplied);
    shaped.setDevicePixelRatio(1);
    shaped.fill(Qt::transparent);
    QPainter painter(&shaped);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(shape);
    painter.drawImage(0, 0, cropped);
    painter.end();
    image = shaped;
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(a);
  return pixmap;
}

}  // namespace

void PaintAvatar(QPainter& painter, QWidget* widget, const QRect& rect, const QPixmap& shown,
                 bool stretched, QPixmap* scaled) {
  if (shown.isNull() || rect.isEmpty()) return;
  // What QLabel's paint does with its picture, scaled contents or not.
  QPixmap pix = shown;
  if (stretched) {
    const qreal dpr = widget->devicePixelRatio();
    const QSize pixels = rect.size() * dpr;
    if (scaled->isNull() || scaled->size() != pixels) {
      *scaled = shown.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      scaled->setDevicePixelRatio(dpr);
    }
    pix = *scaled;
  }
  widget->style()->drawItemPixmap(&painter, rect, Qt::AlignCenter, pix);
}
