/*
 * Makes the link, title and explanation without texts and turns a click on the link into
 * BackSignal; the derived constructor fills them in and calls Column.
 */
#include "gui/signin/headed-page.h"

#include <QVBoxLayout>

#include "gui/signin/page-helpers.h"

// ApplyTheme is not called here, because a virtual call from this constructor would not reach the
// derived override.
HeadedPage::HeadedPage(const char* className, QWidget* parent)
    : ThemedWidget(parent), className_(className) {
  back_ = MakeLink(QString(), QString(), true);
  title_ = MakeTitle(QString());
  explanation_ = MakeText(QString());
  connect(back_, &LinkWidget::Clicked, this, &HeadedPage::BackSignal);
}

QVBoxLayout* HeadedPage::Column(int explanationSpacing) {
  QVBoxLayout* layout = MakeColumn(this);
  AddRows(layout, {{back_, 28}, {title_, 24}, {explanation_, explanationSpacing}});
  return layout;
}

void HeadedPage::ApplyTheme() {
  SetPageSheet(this, className_);
  title_->setStyleSheet(PrimaryLabelSheet());
  explanation_->setStyleSheet(PrimaryLabelSheet());
}
