/*
 * Wraps Qt's Fusion style in a proxy that lets Fusion draw each primitive first and then strokes a
 * second outline over check boxes that sit in a menu. InMenu decides this by walking up the parent
 * chain, so a box in a widget row counts as well as one of a menu's own entries.
 */
#include "gui/toolkit/interface-style.h"

#include <QColor>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include "gui/toolkit/color-manager.h"

namespace {

// A menu's own entries and the widget rows it holds.
bool InMenu(const QWidget* widget) {
  for (; widget; widget = widget->parentWidget()) {
    if (qobject_cast<const QMenu*>(widget)) return true;
  }
  return false;
}

class InterfaceStyle : public QProxyStyle {
 public:
  InterfaceStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion"))) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox || !option || !InMenu(widget)) return;
    // Over Fusion's own outline, on the same pixels.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QColor(ColorManager::Instance()->Color(TextSecondary)));
    painter->setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the rectangle given: a 16 px box is drawn as
    // 15 to stay inside option->rect.
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
  }
};

}  // namespace

QStyle* NewInterfaceStyle() { return new InterfaceStyle(); }
