#pragma once

#include <QFont>
#include <QString>

class LinkWidget;
class QLabel;
class QWidget;

// Pieces every menu page is built from.

// The "Back" link with its arrow, in the regular 15 px font; `text` is translated by the caller.
LinkWidget* MakeBackLink(const QString& text, QWidget* parent);
// A label in `font`, word-wrapped when `wrap`.
QLabel* MakeLabel(const QString& text, const QFont& font, QWidget* parent, bool wrap = false);
// The pages' common sheet: the page and its plain widgets on the surface, labels transparent in
// the primary text colour; tokens resolved for the active scheme.
QString MenuPageSheet(const char* class_name);
