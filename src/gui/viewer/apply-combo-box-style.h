#pragma once

class QWidget;

// The themed combo-box style sheet, tokens resolved for the active scheme, on every QComboBox
// below the widget. Until the settings dialogs bring theirs: the plain themed box only.
void ApplyComboBoxStyle(QWidget* widget);
