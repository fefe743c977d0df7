#pragma once

class QWidget;

// The themed combo-box style sheet, resolved once for the active scheme, set on every QComboBox
// below root at any depth. The settings pages and the viewer's statistics dialog run it from
// their ApplyTheme, so a scheme change re-styles their boxes.
void ApplyComboBoxStyle(QWidget* root);
