#include "gui/toolkit/lazy-page.h"

#include <utility>

#include <QChildEvent>
#include <QVBoxLayout>

LazyPage::LazyPage(Maker make, QWidget* parent) : QWidget(parent), make_(std::move(make)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

QWidget* LazyPage::Page() {
  // While the page is being made there is none yet: the maker is taken first, so a maker that
  // reaches its own page (asking for it, or having its stack show it) does not make it again.
  if (page_ || !make_) return page_;
  // What the maker holds goes with it.
  const Maker make = std::exchange(make_, nullptr);
  page_ = make(this);
  layout()->addWidget(page_);
  // A child made in a widget already on screen stays hidden until it is shown.
  if (isVisible()) page_->show();
  return page_;
}

QWidget* LazyPage::PageOf(QWidget* widget) {
  auto* holder = dynamic_cast<LazyPage*>(widget);
  return holder ? holder->Page() : widget;
}

void LazyPage::showEvent(QShowEvent* event) {
  Page();
  QWidget::showEvent(event);
}

void LazyPage::childEvent(QChildEvent* event) {
  // The page takes the holder's size as it is made, before it builds its children: laid out
  // first at a child's default size, it would be laid out twice.
  if (event->added() && event->child()->isWidgetType() && testAttribute(Qt::WA_Resized)) {
    static_cast<QWidget*>(event->child())->resize(size());
  }
  QWidget::childEvent(event);
}
