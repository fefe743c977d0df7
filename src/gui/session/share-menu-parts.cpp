/*
 * Builds and styles the pieces a share menu is put together from. The functions keep no state of
 * their own: what a header needs for repainting is stored on its child labels as object names and
 * properties, so StyleHeader can run again after a colour change. New widgets belong to the parent
 * or row passed in, and ClearLayout deletes a layout's contents before its rows are rebuilt.
 */
#include "gui/session/share-menu-parts.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "gui/session/share-count-badge.h"
#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/tintable-icon.h"

namespace sharemenu {

QPushButton* MakeRow(QWidget* parent, QObject* filter, const QString& objectName, bool tracking) {
  auto* row = new QPushButton(parent);
  if (!objectName.isEmpty()) row->setObjectName(objectName);
  row->setFlat(true);
  row->setFixedHeight(32);
  row->setFocusPolicy(Qt::NoFocus);
  // Makes Qt send the row hover events, which reach `filter` along with its enter, leave and mouse
  // events.
  row->setAttribute(Qt::WA_Hover);
  row->setMouseTracking(tracking);
  row->setCursor(Qt::PointingHandCursor);
  row->installEventFilter(filter);
  return row;
}

QLabel* RowLabel(QWidget* row, const QSize& size) {
  auto* label = new QLabel(row);
  // A default QSize() is -1 by -1 and so not valid: such a label only gets its height fixed, and
  // its width is left to the row's layout.
  if (size.isValid()) {
    label->setFixedSize(size);
    label->setAlignment(Qt::AlignCenter);
  } else {
    label->setFixedHeight(32);
  }
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

QPushButton* MakeHeader(QWidget* parent, const QString& title, const QString& icon,
                        const QSize& iconSize) {
  auto* header = new QPushButton(parent);
  header->setFlat(true);
  header->setFixedHeight(32);
  header->setFocusPolicy(Qt::NoFocus);
  // The header is a button in looks only; mouse events pass it by, so it can't be clicked. It has
  // no icon picture until StyleHeader reads the properties set below.
  header->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* row = ZeroLayout(new QHBoxLayout(header));
  row->addSpacing(4);
  QLabel* iconLabel = RowLabel(header, QSize(32, 32));
  iconLabel->setObjectName("icon");
  iconLabel->setProperty("icon_path", icon);
  iconLabel->setProperty("icon_w", iconSize.width());
  iconLabel->setProperty("icon_h", iconSize.height());
  row->addWidget(iconLabel);
  row->addSpacing(4);
  QLabel* titleLabel = RowLabel(header, QSize());
  titleLabel->setObjectName("title");
  titleLabel->setText(title);
  titleLabel->setFont(FontManager::BoldFont(14));
  row->addWidget(titleLabel, 1);
  return header;
}

void StyleHeader(QPushButton* header) {
  ColorManager* colors = ColorManager::Instance();
  header->setStyleSheet(kHeaderSheet);
  if (auto* title = header->findChild<QLabel*>("title")) {
    title->setStyleSheet(colors->ResolveTokens(kTextSecondarySheet));
  }
  if (auto* icon = header->findChild<QLabel*>("icon")) {
    icon->setStyleSheet(kTransparentLabelSheet);
    icon->setPixmap(TintedPixmap(icon->property("icon_path").toString(),
                                 QSize(icon->property("icon_w").toInt(),
                                       icon->property("icon_h").toInt()),
                                 TextPrimary));
  }
}

QWidget* MakeSeparator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setObjectName("separator");
  line->setFixedHeight(1);
  return line;
}

QPixmap TintedPixmap(const QString& path, const QSize& size, int paletteColor) {
  // `size` is in logical pixels: 16 by 16 at ratio 2 asks for a picture of 32 by 32 device pixels.
  return TintableIcon(path, size)
      .ToThemedIcon(static_cast<PaletteColor>(paletteColor))
      .pixmap(size, qApp->devicePixelRatio());
}

QLabel* BadgeCell(QWidget* row, int number) {
  QLabel* cell = RowLabel(row, QSize(40, 32));
  cell->setStyleSheet(kTransparentLabelSheet);
  // 0 is a real badge, the check mark, so only negative numbers leave the cell empty. The empty
  // cell keeps its 40 pixels, which lines up the labels of marked and unmarked rows.
  if (number >= 0) cell->setPixmap(ShareCountBadge::BadgePixmap(number, 16));
  return cell;
}

// takeAt detaches each item first, so the loop ends when the layout is empty. Widgets are deleted
// at once, not later, so this must not run from inside a signal or event of a widget in the
// layout.
void ClearLayout(QBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) delete widget;
    if (QLayout* inner = item->layout()) {
      if (auto* box = qobject_cast<QBoxLayout*>(inner)) ClearLayout(box);
    }
    // An inner layout is its own item, so this also frees the layout emptied just above.
    delete item;
  }
}

}  // namespace sharemenu
