/*
 * Builds the pieces the menu pages share: the link at the top, the titled column, plain labels and
 * the style sheet. StartPageColumn makes its title with MakeLabel but takes a finished link, so a
 * page calls MakeBackLink first.
 */
#include "gui/menu/menu-page-parts.h"

#include <QLabel>
#include <QVBoxLayout>

#include "gui/toolkit/color-manager.h"
#include "gui/toolkit/font-manager.h"
#include "gui/toolkit/labels.h"

LinkWidget* MakeBackLink(const QString& text, QWidget* parent) {
  auto* link = new LinkWidget(parent);
  link->SetBackLink(text);
  link->setFont(FontManager::RegularFont(15));
  return link;
}

QVBoxLayout* StartPageColumn(QWidget* page, LinkWidget* back, const QString& title, int bottom) {
  auto* column = new QVBoxLayout(page);
  column->setAlignment(Qt::AlignTop);
  column->setContentsMargins(0, 0, 0, bottom);
  column->setSpacing(0);
  // The column is the layout of `page`, so the link becomes a child of `page` here, whatever
  // parent it was made with.
  column->addWidget(back, 0, Qt::AlignLeft);
  column->addSpacing(24);
  column->addWidget(MakeLabel(title, FontManager::SemiBoldFont(24), page), 0, Qt::AlignLeft);
  column->addSpacing(12);
  return column;
}

QLabel* MakeLabel(const QString& text, const QFont& font, QWidget* parent, bool wrap) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->setWordWrap(wrap);
  return label;
}

// The dot in ".QWidget" matches that exact class and no subclass, so buttons and fields keep their
// own backgrounds.
QString MenuPageSheet(const char* class_name) {
  return ColorManager::Instance()->ResolveTokens(
      QString("%1 { background-color:@surface; }.QWidget { background-color:@surface; }"
              ".QLabel { background-color:transparent; color:@textPrimary; }")
          .arg(QLatin1String(class_name)));
}
