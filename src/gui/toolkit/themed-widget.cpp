/*
 * Gives themed widgets and dialogs their style sheet, a subscription to colour scheme changes and,
 * for the lazy kind, the building of their insides on demand.
 */
#include "gui/toolkit/themed-widget.h"

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/window-reveal.h"

// className() names the object's actual class, so a derived widget gets a rule of its own. `extra`
// comes last and wins over equally specific rules.
QString ThemedStyleSheet(const QWidget* widget, const QString& extra) {
  const QString sheet = QString::fromLatin1(widget->metaObject()->className()) +
                        QStringLiteral(" { background-color:@surface; } .QWidget { "
                                       "background-color:transparent; } ") +
                        extra;
  return ColorManager::Instance()->ResolveTokens(sheet);
}

ThemedWidget::ThemedWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_StyledBackground, true);
  // A virtual call through the subscription reaches the most-derived ApplyTheme.
  ColorManager::Subscribe(this, [this] { ApplyTheme(); }, false);
  WindowReveal::Install(this);
}

void ThemedWidget::SetThemedStyleSheet(const QString& extra) {
  setStyleSheet(ThemedStyleSheet(this, extra));
}

// show() and hide() both end up here; hiding builds nothing.
void LazyThemedWidget::setVisible(bool visible) {
  if (visible) EnsureBuilt();
  ThemedWidget::setVisible(visible);
}

void LazyThemedWidget::EnsureBuilt() const {
  if (built_) return;
  auto* self = const_cast<LazyThemedWidget*>(this);
  // Set before Build, so that accessors used while building return at once instead of starting it
  // again.
  self->built_ = true;
  self->Build();
}

ThemedDialog::ThemedDialog(QWidget* parent) : QDialog(parent) {
  setAttribute(Qt::WA_StyledBackground, true);
  ColorManager::Subscribe(this, [this] { ApplyTheme(); }, false);
  WindowReveal::Install(this);
}

void ThemedDialog::SetThemedStyleSheet(const QString& extra) {
  setStyleSheet(ThemedStyleSheet(this, extra));
}
