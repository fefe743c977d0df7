#pragma once

#include <QRect>

#include "gui/toolkit/themed-widget.h"

class QLabel;

// The click-through "Screen N" label that the share menu shows near the top-left corner of the
// screen whose row the mouse rests on. Without a compositor its shape is cut to the label.
class ScreenHighlighter : public ThemedWidget {
  Q_OBJECT

 public:
  explicit ScreenHighlighter(QWidget* parent = nullptr);
  ~ScreenHighlighter() override;

  // `screen` in desktop pixels; the label sits at its top-left plus (10, 10).
  void ShowOnScreen(const QRect& screen, int number);
  QLabel* Label() const { return label_; }

 public slots:
  void ApplyTheme() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateShape();

  QLabel* label_ = nullptr;
};
