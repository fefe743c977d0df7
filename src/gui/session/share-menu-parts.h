#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

class QBoxLayout;
class QLabel;
class QObject;
class QPushButton;
class QWidget;

// The share menu's rows and their looks, shared by its construction and its rebuilds.
namespace sharemenu {

inline constexpr char kScreenRowName[] = "SharedScreenWidgetScreenPushButton";
inline constexpr char kAreaRowName[] = "SharedScreenAreaWidgetScreenPushButton";
inline constexpr char kWindowRowName[] = "SharedScreenWidgetWindowPushButton";
inline constexpr char kFullResolutionName[] = "ShareMenuFullResolutionPushButton";
inline constexpr char kPrivateAppName[] = "ShareMenuPrivateAppPushButton";

inline constexpr char kHoverRowSheet[] =
    ".QPushButton { background-color:transparent; border:none; outline:none; } "
    ".QPushButton:hover { background-color:@neutralHoverBg; }";
inline constexpr char kHeaderSheet[] =
    ".QPushButton { background-color:transparent; border:none; outline:none; }";
inline constexpr char kTextPrimarySheet[] =
    ".QLabel { background-color:transparent; color:@textPrimary; }";
inline constexpr char kTextSecondarySheet[] =
    ".QLabel { background-color:transparent; color:@textSecondary; }";
inline constexpr char kTransparentLabelSheet[] = ".QLabel { background-color:transparent; }";
inline constexpr char kSeparatorSheet[] =
    "QFrame#separator { background-color:@border; border:none; }";

// The layout with zero margins and spacing.
template <typename Layout>
Layout* ZeroLayout(Layout* layout) {
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

// A flat clickable row 32 px high that the menu's filter watches; `tracking` turns on mouse
// tracking (all rows but "Voice only").
QPushButton* MakeRow(QWidget* parent, QObject* filter, const QString& objectName, bool tracking);
// A label inside a row, transparent for the mouse so the row alone takes clicks; fixed to
// `size` when it is valid.
QLabel* RowLabel(QWidget* row, const QSize& size);
// A section title row with its icon (properties "icon_path", "icon_w", "icon_h").
QPushButton* MakeHeader(QWidget* parent, const QString& title, const QString& icon,
                        const QSize& iconSize);
void StyleHeader(QPushButton* header);
QWidget* MakeSeparator(QWidget* parent);
// The resource drawn in a palette colour at `size`, at the application's pixel ratio.
QPixmap TintedPixmap(const QString& path, const QSize& size, int paletteColor);
// The badge cell: nothing for a negative number, else the share-count picture at 16 px.
QLabel* BadgeCell(QWidget* row, int number);
// Drops every item of the layout with its widgets and inner layouts.
void ClearLayout(QBoxLayout* layout);

}  // namespace sharemenu
