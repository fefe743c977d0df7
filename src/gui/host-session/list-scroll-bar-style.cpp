#include "gui/host-session/list-scroll-bar-style.h"

#include <algorithm>

#include <QPainter>
#include <QStyleOptionSlider>

namespace {

constexpr int kBand = 64;

}  // namespace

void ListScrollBarStyle::drawComplexControl(ComplexControl control,
                                            const QStyleOptionComplex* option, QPainter* painter,
                                            const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  // A transient bar fades its groove in and out: drawn as it comes.
  if (control != CC_ScrollBar || !bar || !(bar->subControls & SC_ScrollBarGroove) ||
      bar->rect.isEmpty() || styleHint(SH_ScrollBar_Transient, option, widget)) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  // What the groove is drawn from: the bar's size and orientation, the palette's button and
  // window colours (the style's groove and outline colours come from them).
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const GrooveKey key{bar->rect.size(),
                      ratio,
                      bar->orientation == Qt::Horizontal,
                      bar->palette.button().color().rgba(),
                      bar->palette.window().color().rgba(),
                      static_cast<int>(bar->palette.window().style())};
  if (groove_.isNull() || !(key == groove_key_)) {
    groove_key_ = key;
    // The groove covers the whole bar opaquely, so drawn on a transparent picture its pixels are
    // those it draws on the bar.
    groove_ = QPixmap(bar->rect.size() * ratio);
    groove_.setDevicePixelRatio(ratio);
    groove_.fill(Qt::transparent);
    QStyleOptionSlider groove_only(*bar);
    groove_only.rect.moveTo(0, 0);
    groove_only.subControls = SC_ScrollBarGroove;
    QPainter picture(&groove_);
    QProxyStyle::drawComplexControl(control, &groove_only, &picture, widget);
  }
  // In bands of fewer lines than the raster engine hands to its threads (96), whatever the
  // paint's clip: the picture is copied, so a band's pixels are the whole picture's.
  const QRect whole = bar->rect;
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const int length = horizontal ? whole.width() : whole.height();
  for (int at = 0; at < length; at += kBand) {
    const int band = std::min(kBand, length - at);
    const QRect source = horizontal ? QRect(at, 0, band, whole.height())
                                    : QRect(0, at, whole.width(), band);
    painter->drawPixmap(source.translated(whole.topLeft()), groove_,
                        QRectF(source.topLeft() * ratio, source.size() * ratio));
  }
  // The slider and the arrows, band by band too: the style sets no clip of its own there, so
  // each pixel is drawn once, by the band it lies in.
  QStyleOptionSlider rest(*bar);
  rest.subControls &= ~SC_ScrollBarGroove;
  const QRect slider = subControlRect(CC_ScrollBar, &rest, SC_ScrollBarSlider, widget);
  const int slider_length = horizontal ? slider.width() : slider.height();
  if (slider_length < kBand) {
    QProxyStyle::drawComplexControl(control, &rest, painter, widget);
    return;
  }
  for (int at = 0; at < length; at += kBand) {
    const int band = std::min(kBand, length - at);
    const QRect clip = horizontal ? QRect(whole.left() + at, whole.top(), band, whole.height())
                                  : QRect(whole.left(), whole.top() + at, whole.width(), band);
    painter->save();
    painter->setClipRect(clip, painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    QProxyStyle::drawComplexControl(control, &rest, painter, widget);
    painter->restore();
  }
}
