/*
 * Resolves one combo-box sheet against the active colours and sets it on the combo boxes found
 * below a widget at the time of the call.
 */
#include "gui/viewer/apply-combo-box-style.h"

#include <QComboBox>
#include <QWidget>

#include "gui/toolkit/color-manager.h"

void ApplyComboBoxStyle(QWidget* widget) {
  if (!widget) return;
  const QString sheet = ColorManager::Instance()->ResolveTokens(QStringLiteral(
      "QComboBox { color:@textPrimary; background:@controlBg; border:1px solid @border; "
      "border-radius:6px; padding:3px 8px; } "
      "QComboBox:hover { background:@controlBgHover; } "
      "QComboBox QAbstractItemView { color:@textPrimary; background:@panel; "
      "border:1px solid @border; selection-background-color:@neutralHoverBg; "
      "selection-color:@textPrimary; outline:none; }"));
  // Boxes added later, or a change of scheme, need another call.
  for (QComboBox* box : widget->findChildren<QComboBox*>()) box->setStyleSheet(sheet);
}
