#pragma once

#include <QPixmap>
#include <QProxyStyle>
#include <QRgb>
#include <QSize>

// The application's style for one scroll bar, its groove drawn once per size and colours and
// then copied: a join grows the participant list, so its tall scroll bar is painted again on
// every join, and Qt's raster engine hands each fill or line of 96 lines or more (the groove's
// gradient and edges, a long slider) to its thread pool. The copy and the slider are drawn in
// bands of fewer lines; the slider and the arrows by the style itself, over the same groove: the
// pixels are the style's own.
class ListScrollBarStyle : public QProxyStyle {
  Q_OBJECT

 public:
  ListScrollBarStyle() = default;

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget = nullptr) const override;

 private:
  struct GrooveKey {
    QSize size;
    qreal ratio = 0;
    bool horizontal = false;
    QRgb button = 0;
    QRgb window = 0;
    int windowStyle = 0;
    bool operator==(const GrooveKey&) const = default;
  };
  mutable GrooveKey groove_key_;
  mutable QPixmap groove_;
};
