#include "gui/toolkit/page-stack.h"

#include <QChildEvent>

PageStack::PageStack(QWidget* parent) : QStackedWidget(parent) {
  // Another page brings other sizes.
  connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
}

QSize PageStack::sizeHint() const {
  const QWidget* page = currentWidget();
  return page ? page->sizeHint() : QSize();
}

QSize PageStack::minimumSizeHint() const {
  const QWidget* page = currentWidget();
  if (!page) return QSize();
  return page->minimumSizeHint().expandedTo(page->minimumSize()).boundedTo(page->maximumSize());
}

void PageStack::childEvent(QChildEvent* event) {
  // A page made inside a stack that has its size takes that size at once: the stack shows its
  // first page as it joins, and a page shown at a child's default size would be laid out twice,
  // once at that size and once at its own.
  if (event->added() && event->child()->isWidgetType() && testAttribute(Qt::WA_Resized)) {
    static_cast<QWidget*>(event->child())->resize(size());
  }
  QStackedWidget::childEvent(event);
}
