/*
 * Gives popup menus the interface font and a palette rebuilt from the active colour scheme. Both
 * Menu constructors do this through FollowScheme, which ties the subscription to the menu itself.
 * Section titles are labels wrapped in disabled widget actions and listen for theme changes on
 * their own. PanelMenu replaces the menu's painting with a plain background and frame, so what it
 * shows beyond these comes from its child widgets.
 */
#include "gui/toolkit/menu.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QWidgetAction>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"

namespace {

constexpr char kSectionTitleSheet[] =
    "QLabel { color:@textSecondary; background-color:transparent; padding:6px 12px 3px 12px; }";

// The system draws the menus in its own light or dark look elsewhere; Qt's style here draws
// them from the widget palette, so the palette follows the scheme.
void FollowScheme(QMenu* menu) {
  ColorManager::Subscribe(
      menu,
      [menu] {
        ColorManager* colors = ColorManager::Instance();
        const QColor surface(colors->Color(Surface));
        const QColor text(colors->Color(TextPrimary));
        QPalette palette = menu->palette();
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
          palette.setColor(role, surface);
        }
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                         QPalette::HighlightedText}) {
          // HighlightedText gets the normal text colour, because the highlight behind it is only a
          // hover background.
          palette.setColor(role, text);
        }
        palette.setColor(QPalette::Highlight, QColor(colors->Color(NeutralHoverBg)));
        const QColor disabled(colors->Color(TextSecondary));
        for (QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
          // Must follow the loop above: setColor without a group writes all groups, and would
          // overwrite the disabled colour.
          palette.setColor(QPalette::Disabled, role, disabled);
        }
        // The style etches disabled text with the light colour: on a dark surface that draws a
        // bright ghost of every disabled entry.
        palette.setColor(QPalette::Disabled, QPalette::Light, surface);
        menu->setPalette(palette);
      },
      true);
}

}  // namespace

Menu::Menu(QWidget* parent) : ExcludedFromCaptureQMenu(parent) {
  setFont(FontManager::RegularFont(14));
  FollowScheme(this);
}

Menu::Menu(const QString& title, QWidget* parent) : ExcludedFromCaptureQMenu(title, parent) {
  setFont(FontManager::RegularFont(14));
  FollowScheme(this);
}

void Menu::AddSectionTitle(QMenu* menu, const QString& title) {
  auto* label = new QLabel(title.toUpper());
  label->setFont(FontManager::BoldFont(10));
  ColorManager* colors = ColorManager::Instance();
  label->setStyleSheet(colors->ResolveTokens(kSectionTitleSheet));
  // The label is the connection's context, so the connection ends with it and the lambda never
  // runs on a deleted label.
  QObject::connect(colors, &ColorManager::ThemeChanged, label, [label, colors] {
    label->setStyleSheet(colors->ResolveTokens(kSectionTitleSheet));
  });
  auto* action = new QWidgetAction(menu);
  // The action takes ownership of the label, and the menu owns the action, so both go with the
  // menu.
  action->setDefaultWidget(label);
  action->setEnabled(false);
  menu->addAction(action);
}

PanelMenu::PanelMenu(QWidget* parent) : Menu(parent) {
  ColorManager::Subscribe(
      this, [this] { update(); }, false);
}

QAction* PanelMenu::ExecAt(const QPoint& position, const QSize& size) {
  setFixedSize(size);
  // Blocks in a nested event loop until the menu closes, so the size has to be set before.
  return exec(position);
}

void PanelMenu::paintEvent(QPaintEvent*) {
  ColorManager* colors = ColorManager::Instance();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), QColor(colors->Color(Surface)));
  painter.setPen(QPen(QColor(colors->Color(Border)), 1.0));
  painter.setBrush(Qt::NoBrush);
  // A 1 px pen is centred on its path, so the half-pixel inset keeps the frame sharp and inside:
  // at width 200 the sides run at 0.5 and 199.5 and fill the first and the last pixel column.
  painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
