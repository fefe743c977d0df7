#include "gui/host-session/list-scroll-bar-style.h"

#include <QPainter>
#include <QStyleOptionSlider>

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
  painter->drawPixmap(bar->rect.topLeft(), groove_);
  QStyleOptionSlider rest(*bar);
  rest.subControls &= ~SC_ScrollBarGroove;
  QProxyStyle::drawComplexControl(control, &rest, painter, widget);
}
