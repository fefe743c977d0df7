/*
 * Gives the combo boxes under a widget one style sheet with the current scheme's colours filled
 * in.
 */
#include "gui/toolkit/combo-box-style.h"

#include <QComboBox>
#include <QWidget>

#include "gui/toolkit/color-manager.h"

void ApplyComboBoxStyle(QWidget* root) {
  if (!root) return;
  const QString sheet = ColorManager::Instance()->ResolveTokens(QStringLiteral(
      "QComboBox { color:@textPrimary; background:@panel; border:1px solid @border; "
      "border-radius:4px; padding:2px 6px; } "
      "QComboBox QAbstractItemView { color:@textPrimary; background:@surface; "
      "border:1px solid @border; selection-background-color:@accent; "
      "selection-color:#ffffff; outline:none; }"));
  // Only boxes that exist now are reached, and the colours are fixed text: later boxes or schemes
  // need another call.
  for (QComboBox* box : root->findChildren<QComboBox*>()) box->setStyleSheet(sheet);
}
