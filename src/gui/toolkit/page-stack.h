#pragma once

#include <QStackedWidget>

// A stack of pages for a window of a fixed size, which gives every page the same area: the stack
// is as large as the page it shows and has no height for a width. Qt's stack asks every page,
// hidden ones too, and so lays out every word-wrapped text they hold on each layout pass.
class PageStack : public QStackedWidget {
 public:
  explicit PageStack(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // A layout that asked would measure every page through the stack's own layout.
  bool hasHeightForWidth() const override { return false; }

 protected:
  void childEvent(QChildEvent* event) override;
};
