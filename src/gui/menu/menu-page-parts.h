#pragma once

#include <QFont>
#include <QString>

class LinkWidget;
class QLabel;
class QVBoxLayout;
class QWidget;

// Pieces every menu page is built from.

// The "Back" link with its arrow pointing back, in the regular 15 px font; `text` is translated by the caller.
LinkWidget* MakeBackLink(const QString& text, QWidget* parent);
// The column of a page with a back link and a title: top-aligned, no spacing, `bottom` px below;
// it starts with the link, 24 px, the title in the semi-bold 24 px font and 12 px.
QVBoxLayout* StartPageColumn(QWidget* page, LinkWidget* back, const QString& title, int bottom);
// A label in `font`, word-wrapped when `wrap`.
QLabel* MakeLabel(const QString& text, const QFont& font, QWidget* parent, bool wrap = false);
// The pages' common sheet: the page and its plain widgets on the surface, labels transparent in
// the primary text colour; tokens resolved for the active scheme.
QString MenuPageSheet(const char* class_name);
